#include "engine/uZebTables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "LogCapture.h"

namespace fs = std::filesystem;
using zeb::TCodeTable;

namespace {

const char* const kAllTables[] = {"CP037",  "CP037/2", "CP1047",   "CP273",  "CP277",  "CP278",
                                  "CP280",  "CP284",   "CP285",    "CP297",  "CP500",  "CP871",
                                  "CP1140", "CP1141",  "CP1142",   "CP1143", "CP1144", "CP1145",
                                  "CP1146", "CP1147",  "CP1148",   "CP1149", "CP850",  "CP2975",
                                  "CP2978", "CP2979",  "CP2979/2", "CP423",  "CP875"};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The code point of each byte of a single-byte charset as uconv or iconv
// sees it, -1 where the charset defines no character. Each byte is followed
// by a separator that maps to U+0020 and undefined bytes are skipped, so the
// output shows which bytes are defined.
std::vector<int> Decode(const std::string& tool, const std::string& charset, bool ebcdic) {
  const uint8_t sep = ebcdic ? 0x40 : 0x20;
  char path[] = "/tmp/zebcp.XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string input;
  for (int b = 0; b < 256; ++b) {
    input.push_back(static_cast<char>(b));
    input.push_back(static_cast<char>(sep));
  }
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  const std::string cmd = tool == "uconv"
                              ? "uconv --from-callback skip -f " + charset + " -t UTF-32BE " + path
                              : "iconv -c -f " + charset + " -t UTF-32BE " + path;
  FILE* pipe = popen(cmd.c_str(), "r");
  std::vector<int> cps;
  uint8_t unit[4];
  while (pipe && fread(unit, 1, 4, pipe) == 4)
    cps.push_back(unit[0] << 24 | unit[1] << 16 | unit[2] << 8 | unit[3]);
  if (pipe) pclose(pipe);
  unlink(path);
  std::vector<int> table;
  size_t p = 0;
  for (int b = 0; b < 256 && p < cps.size(); ++b) {
    if (b == sep) {
      table.push_back(0x20);
      p += 2;
    } else if (cps[p] == 0x20) {
      table.push_back(-1);
      p += 1;
    } else {
      table.push_back(cps[p]);
      p += 2;
    }
  }
  EXPECT_EQ(table.size(), 256u) << cmd;
  EXPECT_EQ(p, cps.size()) << cmd;
  return table;
}

TCodeTable EbcdicToAnsi(const char* name) {
  TCodeTable table{};
  zeb::LoadEbcdicToAnsiTable(name, table);
  return table;
}

// Every cell of every table follows the source code page through Unicode
// into the display charset, except the cells listed; and a code that shows
// as printable ASCII is that character in the source, so a typed ASCII
// character never turns into another code.
TEST(codepages, TablesFollowIcuExceptTheirListedCells) {
  if (!HaveTool("uconv") || !HaveTool("iconv")) GTEST_SKIP() << "uconv or iconv missing";
  struct Case {
    const char* name;
    const char* tool;
    const char* source;
    const char* target;  // nullptr: ISO-8859-1, the code point is the byte
    std::map<int, int> cells;
  };
  const std::map<int, int> euro9F = {{0x9F, 0x80}, {0x20, 0xA4}};
  auto with = [](std::map<int, int> a, const std::map<int, int>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"CP037", "uconv", "ibm-37_P100-1995", nullptr, {}},
      {"CP037/2",
       "uconv",
       "ibm-37_P100-1995",
       nullptr,
       {{0xAD, 0x5B}, {0xBA, 0xDD}, {0xBB, 0xA8}, {0xBD, 0x5D}}},
      {"CP1047", "uconv", "ibm-1047_P100-1995", nullptr, {}},
      {"CP273", "uconv", "ibm-273_P100-1995", nullptr, {{0xBC, 0xAF}}},
      {"CP277", "uconv", "ibm-277_P100-1995", nullptr, {}},
      {"CP278", "uconv", "ibm-278_P100-1995", nullptr, {{0x71, 0x5C}, {0xE0, 0xC9}}},
      {"CP280", "uconv", "ibm-280_P100-1995", nullptr, {}},
      {"CP284", "uconv", "ibm-284_P100-1995", nullptr, {}},
      {"CP285", "uconv", "ibm-285_P100-1995", nullptr, {{0xA1, 0xAF}}},
      {"CP297", "uconv", "ibm-297_P100-1995", nullptr, {}},
      {"CP500", "uconv", "ibm-500_P100-1995", nullptr, {}},
      {"CP871", "uconv", "ibm-871_P100-1995", nullptr, {{0x4A, 0xDE}, {0xC0, 0xFE}}},
      {"CP1140", "uconv", "ibm-1140_P100-1997", nullptr, euro9F},
      {"CP1141", "uconv", "ibm-1141_P100-1997", nullptr, with(euro9F, {{0xBC, 0xAF}})},
      {"CP1142", "uconv", "ibm-1142_P100-1997", nullptr, {{0x5A, 0x80}, {0x20, 0xA4}}},
      {"CP1143",
       "uconv",
       "ibm-1143_P100-1997",
       nullptr,
       {{0x5A, 0x80}, {0x20, 0xA4}, {0x71, 0x5C}, {0xE0, 0xC9}}},
      {"CP1144", "uconv", "ibm-1144_P100-1997", nullptr, euro9F},
      {"CP1145", "uconv", "ibm-1145_P100-1997", nullptr, euro9F},
      {"CP1146", "uconv", "ibm-1146_P100-1997", nullptr, with(euro9F, {{0xA1, 0xAF}})},
      {"CP1147", "uconv", "ibm-1147_P100-1997", nullptr, euro9F},
      {"CP1148", "uconv", "ibm-1148_P100-1997", nullptr, euro9F},
      {"CP1149", "uconv", "ibm-1149_P100-1997", nullptr,
       with(euro9F, {{0x4A, 0xDE}, {0xC0, 0xFE}})},
      {"CP850", "uconv", "ibm-37_P100-1995", "ibm-850_P100-1995", {}},
      // Czech: t with cedilla and r with acute exchanged.
      {"CP2975", "uconv", "ibm-870_P100-1995", "windows-1250", {{0x44, 0xE0}, {0xCD, 0xFE}}},
      {"CP2978", "uconv", "ibm-870_P100-1995", "windows-1250", {}},
      // Russian: short u and dje exchanged.
      {"CP2979", "uconv", "ibm-1025_P100-1995", "windows-1251", {{0x42, 0xA2}, {0x55, 0x90}}},
      {"CP2979/2", "uconv", "ibm-1025_P100-1995", "windows-1251", {}},
      {"CP423", "iconv", "IBM423", "windows-1253", {}},
      {"CP875", "uconv", "ibm-875_P100-1995", "windows-1253", {}},
  };
  ASSERT_EQ(std::size(cases), std::size(kAllTables));
  std::map<std::string, std::vector<int>> decoded;
  auto decode = [&](const std::string& tool, const std::string& cs, bool ebcdic) {
    auto& slot = decoded[tool + ":" + cs];
    if (slot.empty()) slot = Decode(tool, cs, ebcdic);
    return slot;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCodeTable table = EbcdicToAnsi(c.name);
    const std::vector<int> source = decode(c.tool, c.source, true);
    std::map<int, int> byteOf;  // code point -> display charset byte
    if (c.target) {
      const std::vector<int> target = decode("uconv", c.target, false);
      for (int b = 255; b >= 0; --b)
        if (target[b] >= 0) byteOf[target[b]] = b;
    } else {
      for (int b = 0; b < 256; ++b) byteOf[b] = b;
    }
    for (int code = 0; code < 256; ++code) {
      auto cell = c.cells.find(code);
      if (cell != c.cells.end()) {
        EXPECT_EQ(table[code], cell->second) << "listed cell " << code;
        continue;
      }
      auto mapped = byteOf.find(source[code]);
      if (mapped != byteOf.end()) {
        EXPECT_EQ(table[code], mapped->second) << "code " << code;
      }
      if (table[code] >= 0x20 && table[code] < 0x7F) {
        EXPECT_EQ(source[code], table[code]) << "code " << code << " shows as ASCII";
      }
    }
  }
}

TEST(codepages, PermutationsFixedAndTellingRows) {
  for (const char* name : kAllTables) {
    SCOPED_TRACE(name);
    const TCodeTable t = EbcdicToAnsi(name);
    const std::string n = name;
    if (n != "CP2978" && n != "CP423" && n != "CP875") {
      std::set<uint8_t> values(t.begin(), t.end());
      EXPECT_EQ(values.size(), 256u) << "not a permutation";
    }
    EXPECT_EQ(t[0x40], ' ');
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(t[0x81 + i], 'a' + i);
      EXPECT_EQ(t[0xC1 + i], 'A' + i);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[0xF0 + i], '0' + i);
  }
  struct Row {
    const char* name;
    int first;
    std::vector<uint8_t> ansi;
  } rows[] = {
      {"CP850", 0x42, {0x83, 0x84, 0x85, 0xA0, 0xC6, 0x86, 0x87, 0xA4}},  // â ä à á ã å ç ñ
      {"CP2975", 0x42, {0xE2}},                                           // â
      {"CP2975", 0x44, {0xE0, 0xE1}},                                     // ŕ á
      {"CP2979", 0x42, {0xA2}},                                           // ў
      {"CP2979", 0x8A, {0xE4}},                                           // д
      {"CP875", 0x41, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}},  // Α to Ι
      {"CP875", 0x8A, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6}},                    // α to ζ
      {"CP1140", 0x9F, {0x80}},                                                 // the euro
      {"CP1142", 0x5A, {0x80}},
  };
  for (const Row& row : rows) {
    const TCodeTable t = EbcdicToAnsi(row.name);
    for (size_t i = 0; i < row.ansi.size(); ++i)
      EXPECT_EQ(t[row.first + i], row.ansi[i]) << row.name << " code " << row.first + i;
  }
}

TEST(codepages, LoadCodePageResolvesNamesAndInverts) {
  struct Case {
    const char* name;
    const char* table;
  } cases[] = {
      {"CP037", "CP037/2"},  // the short name means the bracket variant
      {"United States [CP037/2]", "CP037/2"},
      {"Canada [CP037]", "CP037"},
      {"Greece [CP875]", "CP875"},
      {"cp1047", "CP1047"},
  };
  for (const Case& c : cases) {
    TCodeTable a2e{}, e2a{};
    zeb::LoadCodePage(c.name, a2e, e2a);
    EXPECT_EQ(e2a, EbcdicToAnsi(c.table)) << c.name;
  }
  EXPECT_EQ(zeb::CodePageTableName("Poland [CP2978]"), "CP2978");

  TCodeTable a2e{}, e2a{};
  zeb::LoadCodePage("CP500", a2e, e2a);
  EXPECT_EQ(a2e['['], 0x4A);
  EXPECT_EQ(e2a[0x4A], '[');

  // Every table: each character a code gives goes back to a code giving it
  // (the higher one when two do); characters no code gives go to '?'.
  for (const char* name : kAllTables) {
    TCodeTable ansiToEbcdic, ebcdicToAnsi;
    ansiToEbcdic.fill(0x11);
    zeb::LoadCodePage(name, ansiToEbcdic, ebcdicToAnsi);
    for (int a = 0; a < 256; ++a) {
      int highest = -1;
      for (int code = 0; code < 256; ++code)
        if (ebcdicToAnsi[code] == a) highest = code;
      EXPECT_EQ(ansiToEbcdic[a], highest >= 0 ? highest : 0x6F) << name << " ANSI " << a;
    }
    TCodeTable stored;
    zeb::LoadAnsiToEbcdicTable(zeb::CodePageTableName(name), stored);
    EXPECT_EQ(stored, ansiToEbcdic) << name;
  }
}

TEST(codepages, UnknownNamesChangeNothing) {
  zebtest::LogCapture log(1);
  TCodeTable a2e, e2a;
  a2e.fill(1);
  e2a.fill(2);
  const TCodeTable a2eBefore = a2e, e2aBefore = e2a;
  zeb::LoadCodePage("Atlantis [CP999]", a2e, e2a);
  EXPECT_EQ(a2e, a2eBefore);
  EXPECT_EQ(e2a, e2aBefore);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("CP999"), std::string::npos) << lines[0];

  EXPECT_THROW(zeb::LoadEbcdicToAnsiTable("CP999", e2a), zeb::EZebTableError);
  EXPECT_THROW(zeb::LoadAnsiToEbcdicTable("United States [CP037/2]", a2e), zeb::EZebTableError);
  EXPECT_EQ(a2e, a2eBefore);
  EXPECT_EQ(e2a, e2aBefore);
  EXPECT_EQ(zeb::CodePageCharset("CP999"), "");
}

TEST(codepages, ListAndDisplayCharsets) {
  const auto& list = zeb::CodePageList();
  ASSERT_EQ(list.size(), 44u);
  EXPECT_EQ(list.front(), "Australia [CP037]");
  EXPECT_EQ(list.back(), "United States [CP1140]");
  EXPECT_NE(std::find(list.begin(), list.end(), zeb::kDefaultCodePage), list.end());
  std::set<std::string> named;
  for (const std::string& entry : list) {
    EXPECT_FALSE(zeb::CodePageCharset(entry).empty()) << entry;
    named.insert(zeb::CodePageTableName(entry));
  }
  EXPECT_EQ(named.size(), 28u);  // every table but CP2979/2
  EXPECT_EQ(named.count("CP2979/2"), 0u);
  const std::pair<const char*, const char*> charsets[] = {{"CP037", "windows-1252"},
                                                          {"Canada [CP1140]", "windows-1252"},
                                                          {"International [CP850]", "IBM850"},
                                                          {"CP2975", "windows-1250"},
                                                          {"CP2978", "windows-1250"},
                                                          {"Russian [CP2979]", "windows-1251"},
                                                          {"CP2979/2", "windows-1251"},
                                                          {"Greece [CP423]", "windows-1253"},
                                                          {"CP875", "windows-1253"}};
  for (const auto& [name, charset] : charsets) EXPECT_EQ(zeb::CodePageCharset(name), charset);
}

TEST(codepages, HexToBytes) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t value;
  } cases[] = {{"00", true, 0x00},  {"c1", true, 0xC1}, {"Ff", true, 0xFF},   {"9A", true, 0x9A},
               {"G1", false, 0x55}, {"1", false, 0x55}, {"123", false, 0x55}, {"", false, 0x55},
               {" 1", false, 0x55}, {"1/", false, 0x55}};
  for (const Case& c : cases) {
    uint8_t value = 0x55;
    EXPECT_EQ(zeb::HexToBytes(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Conversion-table files, with XDG_DATA_HOME pointing at a fresh folder.
class ConversionTables : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebtables.XXXXXX";
    home_ = mkdtemp(tmpl);
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) oldHome_ = old;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    tables_ = zeb::TablesDir();
    fs::create_directories(tables_);
  }
  void TearDown() override {
    if (oldHome_.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", oldHome_.c_str(), 1);
    fs::remove_all(home_);
  }
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(tables_ / name, std::ios::binary) << text;
  }
  static TCodeTable Identity() {
    TCodeTable t;
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
  }

  fs::path home_, tables_;
  std::string oldHome_;
};

TEST_F(ConversionTables, PythonAndWindowsFormsLoadAlike) {
  fs::copy(fs::path(ZEB_TEST_DATA_DIR) / "convtable_configparser.ini", tables_ / "py.ini");
  fs::copy(fs::path(ZEB_TEST_DATA_DIR) / "convtable_windows.ini", tables_ / "win.ini");
  TCodeTable pyA2e{}, pyE2a{}, winA2e{}, winE2a{};
  ASSERT_TRUE(zeb::LoadConversionTables("py.ini", pyA2e, pyE2a));
  ASSERT_TRUE(zeb::LoadConversionTables("win.ini", winA2e, winE2a));
  EXPECT_EQ(pyA2e, winA2e);
  EXPECT_EQ(pyE2a, winE2a);
  // The files hold CP037 with '[' and ']' exchanged with the cent and the
  // exclamation mark.
  TCodeTable cp037 = EbcdicToAnsi("CP037");
  std::swap(cp037[0x4A], cp037[0xBA]);
  std::swap(cp037[0x5A], cp037[0xBB]);
  EXPECT_EQ(pyE2a, cp037);
  EXPECT_EQ(pyA2e['['], 0x4A);
  EXPECT_EQ(pyA2e['A'], 0xC1);
}

TEST_F(ConversionTables, MissingKeysAndBadValuesKeepTheIdentity) {
  Put("one.ini",
      "[Ascii-To-Ebcdic]\n41=C1\n00=05\n42=G1\n43=1\n44=123\n41=C2\n"
      "[Ebcdic-To-Ascii]\nC1=\"41\"\n");
  TCodeTable a2e, e2a;
  a2e.fill(0x99);
  e2a.fill(0x99);
  ASSERT_TRUE(zeb::LoadConversionTables("one.ini", a2e, e2a));
  TCodeTable expectA2e = Identity(), expectE2a = Identity();
  expectA2e['A'] = 0xC1;  // the first line of a key counts; ANSI 0 stays 0
  expectE2a[0xC1] = 'A';  // quotes around a value are dropped
  EXPECT_EQ(a2e, expectA2e);
  EXPECT_EQ(e2a, expectE2a);
}

TEST_F(ConversionTables, SaveThenLoadGivesTheSameTable) {
  const TCodeTable cp273 = EbcdicToAnsi("CP273");
  // An existing file keeps its other sections and comments.
  Put("mine.ini", "; my table\r\n[Ascii-To-Ebcdic]\r\n41=C1\r\n");
  zeb::SaveEbcdicTableIni("mine.ini", cp273);
  zeb::SaveEbcdicTableIni("new.ini", cp273);
  zeb::SaveEbcdicTableBinary("mine.bin", cp273);
  zeb::SaveEbcdicTableIni("", cp273);  // an empty name writes nothing

  TCodeTable a2e{}, e2a{};
  ASSERT_TRUE(zeb::LoadConversionTables("mine.ini", a2e, e2a));
  EXPECT_EQ(e2a, cp273);
  EXPECT_EQ(a2e['A'], 0xC1);
  const std::string mine = ReadAll(tables_ / "mine.ini");
  EXPECT_EQ(mine.rfind("; my table\r\n[Ascii-To-Ebcdic]\r\n41=C1\r\n", 0), 0u);
  EXPECT_NE(mine.find("[Ebcdic-To-Ascii]\r\n00=00\r\n"), std::string::npos);

  ASSERT_TRUE(zeb::LoadConversionTables("new.ini", a2e, e2a));
  EXPECT_EQ(e2a, cp273);
  EXPECT_EQ(ReadAll(tables_ / "new.ini"), zeb::EbcdicTableIniText(cp273));

  const std::string bin = ReadAll(tables_ / "mine.bin");
  EXPECT_EQ(bin, std::string(cp273.begin(), cp273.end()));
  struct stat st {};
  ASSERT_EQ(stat((tables_ / "mine.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(tables_), fs::directory_iterator()), 3);
}

TEST_F(ConversionTables, NamesOutsideTheFolderAndOddFilesAreRefused) {
  zebtest::LogCapture log(1);
  Put("real.ini", "[Ebcdic-To-Ascii]\nC1=00\n");
  ASSERT_EQ(mkfifo((tables_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(tables_ / "real.ini", tables_ / "link.ini");
  fs::create_directory(tables_ / "dir");
  Put("big.ini", "[Ebcdic-To-Ascii]\n" + std::string(64 * 1024, ';'));
  const std::string refused[] = {
      "../../etc/passwd", "/etc/passwd",       "fifo", "link.ini", "dir", "big.ini",
      "..\\real.ini",     std::string(65, 'a')};
  size_t before = 0;
  for (const std::string& name : refused) {
    TCodeTable a2e, e2a;
    a2e.fill(7);
    e2a.fill(8);
    EXPECT_FALSE(zeb::LoadConversionTables(name, a2e, e2a)) << name;
    EXPECT_EQ(a2e[0xC1], 7) << name;
    EXPECT_EQ(e2a[0xC1], 8) << name;
    const auto lines = log.Lines();
    EXPECT_EQ(lines.size(), before + 1) << name;
    before = lines.size();
  }
  // A missing file or an empty name is no error: nothing changes, nothing logged.
  TCodeTable a2e, e2a;
  e2a.fill(8);
  EXPECT_FALSE(zeb::LoadConversionTables("absent.ini", a2e, e2a));
  EXPECT_FALSE(zeb::LoadConversionTables("", a2e, e2a));
  EXPECT_EQ(e2a[0xC1], 8);
  EXPECT_EQ(log.Lines().size(), before);

  for (const char* name : {"../x.ini", "/tmp/x.ini", "a\\b", ".."}) {
    EXPECT_THROW(zeb::SaveEbcdicTableBinary(name, e2a), std::invalid_argument) << name;
    EXPECT_THROW(zeb::SaveEbcdicTableIni(name, e2a), std::invalid_argument) << name;
  }
  EXPECT_THROW(zeb::SaveEbcdicTableIni("fifo", e2a), std::invalid_argument);
  EXPECT_FALSE(fs::exists(home_ / "zebsrv" / "x.ini"));
}

}  // namespace
