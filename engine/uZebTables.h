// EBCDIC translation tables of the engine.
//
// A session holds a pair of tables: EBCDIC to "ANSI" (byte i is the display
// charset byte of EBCDIC code i) and ANSI to EBCDIC. The pair comes from one
// of the 29 built-in code pages or from a conversion-table file of the
// user's own. Conversion-table files live in the tables folder
// ($XDG_DATA_HOME/zebsrv/tables) and are named by a bare file name only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

using TCodeTable = std::array<uint8_t, 256>;

// Raised by the table loaders that report a missing table.
class EZebTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The code page list entry chosen when none is configured.
inline constexpr std::string_view kDefaultCodePage = "United States [CP037/2]";

// The 44 entries users choose from, "<country> [CP<number>]", in list order.
const std::vector<std::string>& CodePageList();

// The built-in table name a code page choice stands for: "CP037" means
// "CP037/2", a list entry means the text between "[" and its last character,
// anything else is taken as it is.
std::string CodePageTableName(std::string_view name);

// The charset the EBCDIC-to-ANSI bytes of a code page are in ("windows-1252",
// "IBM850", "windows-1250", "windows-1251" or "windows-1253"), or an empty
// view for an unknown name. Names resolve as in LoadCodePage.
std::string_view CodePageCharset(std::string_view name);

// Fills the pair from a code page choice. An unknown name leaves both tables
// unchanged and writes one level-1 log line.
void LoadCodePage(std::string_view name, TCodeTable& ansiToEbcdic, TCodeTable& ebcdicToAnsi);

// The EBCDIC-to-ANSI half of the built-in table of exactly that name.
// Throws EZebTableError("Invalid table") for an unknown name; the table is
// then unchanged.
void LoadEbcdicToAnsiTable(std::string_view name, TCodeTable& table);
// The ANSI-to-EBCDIC half of a built-in table (blanks in the name read as
// '_'). Tables without a stored half get the inverse of their first half,
// with '?' (0x6F) for characters no code gives. Throws like the above.
void LoadAnsiToEbcdicTable(std::string_view name, TCodeTable& table);

// Reads a conversion-table file (sections "Ascii-To-Ebcdic" and
// "Ebcdic-To-Ascii", keys and values two hexadecimal digits) from the
// tables folder into the pair. Returns false and leaves the tables unchanged
// for an empty name or a missing file, and, with one level-1 log line, for a
// name that is not a bare file name of at most 64 bytes or a file that is not
// a regular file under 64 KiB.
bool LoadConversionTables(std::string_view fileName, TCodeTable& ansiToEbcdic,
                          TCodeTable& ebcdicToAnsi);

// The pair from the text of a conversion-table file: every entry starts as
// the identity, a value of exactly two hexadecimal digits replaces it, and
// ANSI 0 always goes to EBCDIC 0.
void ConversionTablesFromText(std::string_view text, TCodeTable& ansiToEbcdic,
                              TCodeTable& ebcdicToAnsi);

// Writes the 256 bytes of the table as the whole file in the tables folder,
// atomically. Throws std::invalid_argument for a name that is not a bare file
// name, std::system_error when the file cannot be written.
void SaveEbcdicTableBinary(std::string_view fileName, const TCodeTable& ebcdicToAnsi);
// Sets section "Ebcdic-To-Ascii" of the file in the tables folder (other
// sections and lines stay) and replaces the file atomically. An empty name
// writes nothing; otherwise throws as SaveEbcdicTableBinary.
void SaveEbcdicTableIni(std::string_view fileName, const TCodeTable& ebcdicToAnsi);
// The ini text SaveEbcdicTableIni writes into a new file, for a download.
std::string EbcdicTableIniText(const TCodeTable& ebcdicToAnsi);

// Two hexadecimal digits (either case) to one byte. Anything else returns
// false and leaves value unchanged.
bool HexToBytes(std::string_view text, uint8_t& value);

// $XDG_DATA_HOME/zebsrv/tables.
std::filesystem::path TablesDir();

}  // namespace zeb
