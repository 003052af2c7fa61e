// The screen styles editor's part of the item editor page.
#include "uISvrItemEditor.h"

namespace zeb {

TItemEditorHooks ScreenStylesHooks() {
  return {};
}

void InstallScreenStylesActions(TWebDispatcher&, std::shared_ptr<TWebAppModule>) {}

}  // namespace zeb
