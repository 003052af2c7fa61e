// The transfer tool of a session form (not built yet).
#include "controls/uVxFormTool.h"

namespace zeb {

std::unique_ptr<IFormTool> MakeTransferTool(THalvernForm&) {
  return nullptr;
}

}  // namespace zeb
