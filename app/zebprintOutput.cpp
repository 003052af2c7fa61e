#include "zebprintOutput.h"

namespace zeb {

std::string WriteDocumentOutput(const TZebprintOutput&, int, std::string_view, std::string_view,
                                std::string_view) {
  return "PDF output is not built yet";
}

}  // namespace zeb
