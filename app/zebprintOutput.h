// What zebprint does with a document besides writing its text: render it as
// a PDF by a printing layout, or print it on a destination.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

struct TZebprintOutput {
  // A PrinterLayout XML file; empty for the built-in layout.
  std::string layoutFile;
  // Folder for doc-<n>.pdf; empty for none.
  std::string pdfDir;
  // Destination to print on; empty for none.
  std::string printer;

  bool Wanted() const { return !pdfDir.empty() || !printer.empty(); }
};

// Renders document number `number` (text in `charset`) and writes or prints
// it as `output` asks, under the job title `title`. Returns an error text,
// empty on success.
std::string WriteDocumentOutput(const TZebprintOutput& output, int number, std::string_view text,
                                std::string_view charset, std::string_view title);

}  // namespace zeb
