// The list of a session form's tools.
#include "controls/uVxConnDlgTool.h"
#include "controls/uVxFormTool.h"
#include "controls/uVxHostSizeTool.h"
#include "controls/uVxPrintTool.h"

namespace zeb {

std::vector<std::unique_ptr<IFormTool>> MakeFormTools(THalvernForm& form) {
  std::vector<std::unique_ptr<IFormTool>> tools;
  // The trace first, so that it records what the others do.
  for (auto make : {MakeTraceTool, MakeTransferTool, MakeMacroTool, MakeHostSizeTool,
                    MakeConnDlgTool, MakePrintTool})
    if (auto tool = make(form)) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace zeb
