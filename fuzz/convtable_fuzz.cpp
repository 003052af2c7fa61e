// Conversion-table files come from users and from uploads: any text must
// parse, and a table written back must read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/uZebTables.h"
#include "platform/uZebIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zeb::TCodeTable ansiToEbcdic, ebcdicToAnsi;
  zeb::ConversionTablesFromText(text, ansiToEbcdic, ebcdicToAnsi);
  if (ansiToEbcdic[0] != 0) std::abort();

  zeb::TCodeTable backA2e, backE2a;
  zeb::ConversionTablesFromText(zeb::EbcdicTableIniText(ebcdicToAnsi), backA2e, backE2a);
  if (backE2a != ebcdicToAnsi) std::abort();

  // Updating the section in place keeps the file readable and gives the new values.
  zeb::TZebIniFile ini = zeb::TZebIniFile::FromText(text);
  if (ini.Text() != text) std::abort();
  ini.WriteString("Ebcdic-To-Ascii", "C1", "41");
  if (ini.ReadString("ebcdic-to-ascii", "c1", "") != "41") std::abort();
  return 0;
}
