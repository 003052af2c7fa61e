// The trace tool of a session form (not built yet).
#include "controls/uVxFormTool.h"

namespace zeb {

std::unique_ptr<IFormTool> MakeTraceTool(THalvernForm&) {
  return nullptr;
}

}  // namespace zeb
