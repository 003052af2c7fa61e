// The keyboard map editor's part of the item editor page.
#include "uISvrItemEditor.h"

namespace zeb {

TItemEditorHooks KeyboardMapHooks() {
  return {};
}

}  // namespace zeb
