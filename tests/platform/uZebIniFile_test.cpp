#include "platform/uZebIniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using zeb::TZebIniFile;

namespace {

// Mixed line endings, comments, odd spacing and repeated names.
constexpr std::string_view kSample =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[WEB]\r\n"
    "  LogLevel =  6  \r\n"
    "LogDir=\t/var/log/zeb\t\n"
    ";LogLevel=9\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Semi=a;b\r\n"
    "loglevel=7\r\n"
    "no equals sign here\r\n"
    "Empty=\r\n"
    "\r\n"
    "[ Ebcdic-To-Ascii ]\n"
    "c1 = 41\n"
    "[web]\n"
    "Other=from the second WEB section\n"
    "[Tail";

TEST(IniFile, ReadsLikeWindowsProfiles) {
  const TZebIniFile ini = TZebIniFile::FromText(kSample);
  struct Case {
    std::string_view section, key, expected;
  } cases[] = {
      {"WEB", "LogLevel", "6"},           // trimmed; the first of two spellings wins
      {"web", "LOGLEVEL", "6"},           // case-insensitive section and key
      {"WEB", "LogDir", "/var/log/zeb"},  // tabs trimmed, LF ending
      {"WEB", "Quoted", "  spaced  "},    // matching quotes removed, inner blanks kept
      {"WEB", "Single", "x"},
      {"WEB", "Half", "\"open"},  // unmatched quote stays
      {"WEB", "Semi", "a;b"},     // ';' inside a value is not a comment
      {"WEB", "Empty", ""},
      {"EBCDIC-TO-ASCII", "C1", "41"},    // blanks inside the brackets
      {"WEB", "Other", "<default>"},      // only the first WEB section counts
      {"WEB", "orphan", "<default>"},     // keys before any section belong to none
      {"WEB", ";LogLevel", "<default>"},  // comment lines are no keys
      {"WEB", "no equals sign here", "<default>"},
      {"Missing", "LogLevel", "<default>"},
      {"Tail", "x", "<default>"},  // header without ']' and without ending
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
        << c.section << "/" << c.key;
  EXPECT_EQ(ini.Text(), kSample);

  // A whole section in file order, repeated keys included, values as read.
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ini.ReadSection("web"), (Entries{{"LogLevel", "6"},
                                             {"LogDir", "/var/log/zeb"},
                                             {"Quoted", "  spaced  "},
                                             {"Single", "x"},
                                             {"Half", "\"open"},
                                             {"Semi", "a;b"},
                                             {"loglevel", "7"},
                                             {"Empty", ""}}));
  EXPECT_EQ(ini.ReadSection("ebcdic-to-ascii"), (Entries{{"c1", "41"}}));
  EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST(IniFile, ReadsIntegers) {
  struct Case {
    std::string_view value;
    int expected;
  } cases[] = {
      {"6", 6},
      {" -12 ", -12},
      {"+3", 3},
      {"0x1F", 31},
      {"$ff", 255},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", -1},
      {"12abc", -1},
      {"abc", -1},
      {"", -1},
      {"0x", -1},
      {"-", -1},
      {"99999999999999999999999", -1},
  };
  for (const Case& c : cases) {
    TZebIniFile ini = TZebIniFile::FromText("[S]\nk=" + std::string(c.value) + "\n");
    EXPECT_EQ(ini.ReadInteger("s", "K", -1), c.expected) << "'" << c.value << "'";
  }
  EXPECT_EQ(TZebIniFile().ReadInteger("S", "k", 42), 42);
}

TEST(IniFile, WritesInPlaceKeepingEverythingElse) {
  struct Case {
    std::string_view name, before, section, key, value, after;
  } cases[] = {
      {"replace keeps key spelling and other lines",
       "; c\r\n[WEB]\r\nLogLevel = 1 \r\n\r\n; keep\r\nx=y\n",  //
       "web", "LOGLEVEL", "9", "; c\r\n[WEB]\r\nLogLevel=9\r\n\r\n; keep\r\nx=y\n"},
      {"new key after the last key, before trailing blanks",
       "[A]\r\nk1=1\r\n\r\n[B]\r\nk=2\r\n",  //
       "a", "k2", "two", "[A]\r\nk1=1\r\nk2=two\r\n\r\n[B]\r\nk=2\r\n"},
      {"new key in a section without keys", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
      {"new section with a separating blank line, LF kept", "[A]\nk=1\n", "B", "k", "v",
       "[A]\nk=1\n\n[B]\nk=v\n"},
      {"last line without ending gets one", "[A]\r\nk=1", "A", "j", "2", "[A]\r\nk=1\r\nj=2\r\n"},
      {"empty text gets CR LF", "", "Ebcdic-To-Ascii", "00", "00",
       "[Ebcdic-To-Ascii]\r\n00=00\r\n"},
      {"only the first of two sections changes", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "3",
       "[A]\nk=3\n[a]\nk=2\n"},
  };
  for (const Case& c : cases) {
    TZebIniFile ini = TZebIniFile::FromText(c.before);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ini.Text(), c.after) << c.name;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "?"), c.value) << c.name;
  }
}

TEST(IniFile, RefusesWritesThatWouldBreakLines) {
  struct Case {
    std::string_view section, key, value;
  } cases[] = {
      {"A", "k", "v\r\n[Evil]"}, {"A", "k", "v\nx=1"}, {"A", "k=1", "v"},
      {"A]", "k", "v"},          {"A", "", "v"},       {" ", "k", "v"},
      {"A", ";k", "v"},          {"A", "[k", "v"},     {"A", "k", std::string_view("v\0", 2)},
  };
  const std::string before = "[A]\nk=1\n";
  for (const Case& c : cases) {
    TZebIniFile ini = TZebIniFile::FromText(before);
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument)
        << c.section << "/" << c.key;
    EXPECT_EQ(ini.Text(), before);
  }
}

TEST(IniFile, LoadsAndSavesFiles) {
  char tmpl[] = "/tmp/zebini.XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path file = dir / "Telnet.ini";
  EXPECT_EQ(TZebIniFile::Load(file).Text(), "");  // missing file: empty

  TZebIniFile ini = TZebIniFile::Load(file);
  ini.WriteString("WEB", "LogLevel", "6");
  ini.Save(file);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TZebIniFile back = TZebIniFile::Load(file);
  EXPECT_EQ(back.Text(), ini.Text());
  EXPECT_EQ(back.ReadInteger("web", "loglevel", 0), 6);
  EXPECT_THROW(ini.Save(dir / "missing" / "x.ini"), std::system_error);
  EXPECT_FALSE(back.LoadFailed());

  // Something there that cannot be read as a file is never saved over.
  const fs::path folder = dir / "folder.ini", fifo = dir / "fifo.ini";
  fs::create_directory(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& odd : {folder, fifo}) {
    TZebIniFile failed = TZebIniFile::Load(odd);
    EXPECT_TRUE(failed.LoadFailed()) << odd;
    EXPECT_EQ(failed.ReadInteger("WEB", "LogLevel", -1), -1);
    failed.WriteString("WEB", "LogLevel", "1");
    EXPECT_THROW(failed.Save(odd), std::system_error) << odd;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove_all(dir);
}

}  // namespace
