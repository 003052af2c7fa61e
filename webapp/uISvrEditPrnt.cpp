// The printer layout editor's part of the item editor page.
#include "uISvrItemEditor.h"

namespace zeb {

TItemEditorHooks PrinterLayoutHooks() {
  return {};
}

void InstallPrinterLayoutActions(TWebDispatcher&, std::shared_ptr<TWebAppModule>) {}

}  // namespace zeb
