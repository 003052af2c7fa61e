#include "uZebTables.h"
#include "platform/uZebAscii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/uZebIniFile.h"
#include "platform/uZebPaths.h"
#include "platform/uZebText.h"
#include "uZebIntfLogg.h"

namespace zeb {
namespace {

struct TBuiltinCodePage {
  const char* name;
  const char* charset;
  const TCodeTable* ebcdicToAnsi;
  const TCodeTable* ansiToEbcdic;  // nullptr when the table stores no second half
};

#include "uZebCodePages.inc"

constexpr size_t kMaxTableFileName = 64;
constexpr off_t kMaxTableFileSize = 64 * 1024;
constexpr std::string_view kAsciiToEbcdic = "Ascii-To-Ebcdic";
constexpr std::string_view kEbcdicToAscii = "Ebcdic-To-Ascii";

const TBuiltinCodePage* FindBuiltin(std::string_view tableName) {
  for (const TBuiltinCodePage& cp : kBuiltinCodePages)
    if (EqualsNoCase(cp.name, tableName)) return &cp;
  return nullptr;
}

// The inverse of a first half; characters that no code gives keep the value
// already in table, and the higher code wins when two give the same byte.
void Invert(const TCodeTable& ebcdicToAnsi, TCodeTable& table) {
  for (int i = 0; i < 256; ++i) table[ebcdicToAnsi[i]] = static_cast<uint8_t>(i);
}

std::string Hex2(unsigned value) {
  std::string out;
  AppendHex(out, static_cast<uint8_t>(value), THexCase::Upper);
  return out;
}

enum class TFileRead { Read, Missing, Refused };

// Reads a table file from the tables folder. The name must be a bare file
// name, and the file a regular file under 64 KiB: a symbolic link, a FIFO or
// a device is refused without blocking.
TFileRead ReadTableFile(std::string_view name, std::string& text, std::string& why) {
  if (!IsBareFileName(name, kMaxTableFileName)) {
    why = "not a plain file name of at most 64 bytes";
    return TFileRead::Refused;
  }
  int fd = OpenBeneath(TablesDir(), name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return TFileRead::Missing;
    why = std::strerror(errno);
    return TFileRead::Refused;
  }
  struct stat st {};
  TFileRead result = TFileRead::Refused;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size >= kMaxTableFileSize) {
    why = "file of 64 KiB or more";
  } else {
    text.clear();
    char buffer[4096];
    result = TFileRead::Read;
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        result = TFileRead::Refused;
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() >= static_cast<size_t>(kMaxTableFileSize)) {
        why = "file of 64 KiB or more";
        result = TFileRead::Refused;
        break;
      }
    }
  }
  close(fd);
  return result;
}

void CheckSaveName(std::string_view fileName) {
  if (!IsBareFileName(fileName, kMaxTableFileName))
    throw std::invalid_argument("table file name is not a plain file name of at most 64 bytes");
}

std::filesystem::path PrepareSave(std::string_view fileName) {
  CheckSaveName(fileName);
  const std::filesystem::path dir = TablesDir();
  if (!EnsureDir(dir, 0700))
    throw std::system_error(errno, std::generic_category(), "cannot create " + dir.string());
  return dir / std::string(fileName);
}

void SetEbcdicSection(TZebIniFile& ini, const TCodeTable& ebcdicToAnsi) {
  for (unsigned i = 0; i < 256; ++i)
    ini.WriteString(kEbcdicToAscii, Hex2(i), Hex2(ebcdicToAnsi[i]));
}

struct TListGroup {
  const char* country;
  std::initializer_list<const char*> numbers;
};

}  // namespace

const std::vector<std::string>& CodePageList() {
  static const std::vector<std::string> list = [] {
    static const TListGroup kGroups[] = {
        {"Australia", {"037"}},
        {"Austria", {"273", "1141"}},
        {"Belgium", {"500", "1148"}},
        {"Canada", {"037", "1047", "1140"}},
        {"Czech", {"2975"}},
        {"Denmark", {"277", "1142"}},
        {"Finland", {"278", "1143"}},
        {"France", {"297", "1147"}},
        {"Germany", {"273", "1141"}},
        {"Greece", {"423", "875"}},
        {"International", {"850"}},
        {"Iceland", {"871", "1149"}},
        {"Italy", {"280", "1144"}},
        {"Latin America", {"284", "1145"}},
        {"Netherlands", {"037"}},
        {"Norway", {"277", "1142"}},
        {"Poland", {"2978"}},
        {"Portugal", {"037"}},
        {"Russian", {"2979"}},
        {"Spain", {"284", "1145"}},
        {"Sweden", {"278", "1143"}},
        {"Switzerland", {"500", "1148"}},
        {"United Kingdom", {"285", "1146"}},
        {"United States", {"037", "037/2", "1047", "1140"}},
    };
    std::vector<std::string> entries;
    for (const TListGroup& group : kGroups)
      for (const char* number : group.numbers)
        entries.push_back(std::string(group.country) + " [CP" + number + "]");
    return entries;
  }();
  return list;
}

std::string CodePageTableName(std::string_view name) {
  if (name == "CP037") return "CP037/2";
  size_t open = name.find('[');
  if (open == std::string_view::npos) return std::string(name);
  std::string_view inner = name.substr(open + 1);
  if (!inner.empty()) inner.remove_suffix(1);
  return std::string(inner);
}

std::string_view CodePageCharset(std::string_view name) {
  const TBuiltinCodePage* cp = FindBuiltin(CodePageTableName(name));
  return cp ? std::string_view(cp->charset) : std::string_view();
}

void LoadCodePage(std::string_view name, TCodeTable& ansiToEbcdic, TCodeTable& ebcdicToAnsi) {
  const TBuiltinCodePage* cp = FindBuiltin(CodePageTableName(name));
  if (!cp) {
    LogPrintf(1, "LoadCodePage: unknown code page \"%.*s\"", static_cast<int>(name.size()),
              name.data());
    return;
  }
  TCodeTable toEbcdic;
  if (cp->ansiToEbcdic)
    toEbcdic = *cp->ansiToEbcdic;
  else
    toEbcdic.fill(0x6F);
  Invert(*cp->ebcdicToAnsi, toEbcdic);
  ebcdicToAnsi = *cp->ebcdicToAnsi;
  ansiToEbcdic = toEbcdic;
}

void LoadEbcdicToAnsiTable(std::string_view name, TCodeTable& table) {
  const TBuiltinCodePage* cp = FindBuiltin(name);
  if (!cp) throw EZebTableError("Invalid table");
  table = *cp->ebcdicToAnsi;
}

void LoadAnsiToEbcdicTable(std::string_view name, TCodeTable& table) {
  std::string resource(name);
  for (char& c : resource)
    if (c == ' ') c = '_';
  const TBuiltinCodePage* cp = FindBuiltin(resource);
  if (!cp) throw EZebTableError("Invalid table");
  if (cp->ansiToEbcdic) {
    table = *cp->ansiToEbcdic;
    return;
  }
  TCodeTable derived;
  derived.fill(0x6F);
  Invert(*cp->ebcdicToAnsi, derived);
  table = derived;
}

bool LoadConversionTables(std::string_view fileName, TCodeTable& ansiToEbcdic,
                          TCodeTable& ebcdicToAnsi) {
  if (fileName.empty()) return false;
  std::string text, why;
  switch (ReadTableFile(fileName, text, why)) {
    case TFileRead::Missing:
      return false;
    case TFileRead::Refused:
      LogPrintf(1, "LoadConversionTables: \"%.*s\" refused: %s", static_cast<int>(fileName.size()),
                fileName.data(), why.c_str());
      return false;
    case TFileRead::Read:
      break;
  }
  ConversionTablesFromText(text, ansiToEbcdic, ebcdicToAnsi);
  return true;
}

namespace {

// Fills table from one section: a key of two hexadecimal digits (either
// case) names the entry, and the first line of a key counts, as a key lookup
// would find it.
void ReadTableSection(const TZebIniFile& ini, std::string_view section, TCodeTable& table) {
  std::array<bool, 256> seen{};
  for (const auto& [key, value] : ini.ReadSection(section)) {
    uint8_t index;
    if (!HexToBytes(key, index) || seen[index]) continue;
    seen[index] = true;
    if (value.size() == 2) HexToBytes(value, table[index]);
  }
}

}  // namespace

void ConversionTablesFromText(std::string_view text, TCodeTable& ansiToEbcdic,
                              TCodeTable& ebcdicToAnsi) {
  const TZebIniFile ini = TZebIniFile::FromText(text);
  for (unsigned i = 0; i < 256; ++i) {
    ansiToEbcdic[i] = static_cast<uint8_t>(i);
    ebcdicToAnsi[i] = static_cast<uint8_t>(i);
  }
  ReadTableSection(ini, kAsciiToEbcdic, ansiToEbcdic);
  ReadTableSection(ini, kEbcdicToAscii, ebcdicToAnsi);
  ansiToEbcdic[0] = 0;
}

void SaveEbcdicTableBinary(std::string_view fileName, const TCodeTable& ebcdicToAnsi) {
  AtomicWriteFile(PrepareSave(fileName), ebcdicToAnsi);
}

void SaveEbcdicTableIni(std::string_view fileName, const TCodeTable& ebcdicToAnsi) {
  if (fileName.empty()) return;
  CheckSaveName(fileName);
  std::string text, why;
  if (ReadTableFile(fileName, text, why) == TFileRead::Refused)
    throw std::invalid_argument("table file cannot be updated: " + why);
  TZebIniFile ini = TZebIniFile::FromText(text);
  SetEbcdicSection(ini, ebcdicToAnsi);
  ini.Save(PrepareSave(fileName));
}

std::string EbcdicTableIniText(const TCodeTable& ebcdicToAnsi) {
  std::string text = "[" + std::string(kEbcdicToAscii) + "]\r\n";
  for (unsigned i = 0; i < 256; ++i) text += Hex2(i) + "=" + Hex2(ebcdicToAnsi[i]) + "\r\n";
  return text;
}

bool HexToBytes(std::string_view text, uint8_t& value) {
  if (text.size() != 2) return false;
  int digits[2];
  for (int i = 0; i < 2; ++i) {
    char c = text[static_cast<size_t>(i)];
    if (c >= '0' && c <= '9')
      digits[i] = c - '0';
    else if (c >= 'a' && c <= 'f')
      digits[i] = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digits[i] = c - 'A' + 10;
    else
      return false;
  }
  value = static_cast<uint8_t>(digits[0] * 16 + digits[1]);
  return true;
}

std::filesystem::path TablesDir() {
  return DataHome() / "tables";
}

}  // namespace zeb
