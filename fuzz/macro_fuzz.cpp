// Fuzzes the macro stream reader. Any input either reads as a macro or
// raises and leaves the macro as it was; a macro that reads is written again
// and must read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "view/uZebMacro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::TTMMacro macro("keep");
  macro.Created = "x";
  const std::vector<uint8_t> before = macro.SaveToStream();
  try {
    macro.LoadFromStream(std::span(data, size));
  } catch (const std::exception&) {
    if (macro.SaveToStream() != before) std::abort();
    return 0;
  }
  if (macro.Count() > zeb::TTMMacro::kMaxActions) std::abort();
  const std::vector<uint8_t> written = macro.SaveToStream();
  zeb::TTMMacro again;
  again.LoadFromStream(written);
  if (again.SaveToStream() != written) std::abort();
  return 0;
}
