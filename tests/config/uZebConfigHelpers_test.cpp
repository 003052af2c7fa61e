// Helpers of the configuration pages: identifiers, item names, margins,
// fixed-pitch fonts, refresh pages and URL locations.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "config/uZebConfig2.h"
#include "config/uZebPageHelpers.h"

namespace zeb {
namespace {

TEST(HelpersTest, GuidsAreBracedUpperCaseVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string g = NewGuidString();
    ASSERT_EQ(g.size(), 38u);
    ASSERT_EQ(g.front(), '{');
    ASSERT_EQ(g.back(), '}');
    for (size_t k : {9u, 14u, 19u, 24u}) ASSERT_EQ(g[k], '-') << g;
    for (char c : g) ASSERT_FALSE(c >= 'a' && c <= 'z') << g;
    ASSERT_EQ(g[15], '4') << g;
    ASSERT_NE(std::string("89AB").find(g[20]), std::string::npos) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(HelpersTest, InvalidNameCharacterPositions) {
  struct Case {
    const char* name;
    int position;
  } cases[] = {
      {"", 0},
      {"Main printer (1)", 0},
      {"A-z 0.9:_;()", 0},
      {"Main/Test", 5},
      {"a,b", 2},
      {"a\xC3\xA9t\xC3\xA9", 2},  // accented second letter
      {"\xE3\x82\xB4x", 1},
      {"ab\\", 3},
      {"ab\"", 3},
      {"x&y", 2},
      {"tab\there", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(FindInvalidNameChar(c.name), c.position) << c.name;
}

TEST(HelpersTest, MarginsReadEitherSeparatorAndWriteAPoint) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1,5", 1.5},
               {"1.5", 1.5},
               {"0", 0.0},
               {"-0,25", -0.25},
               {"2.", 2.0},
               {",5", 0.5},
               {"", std::nullopt},
               {"1,5,0", std::nullopt},
               {"1.5cm", std::nullopt},
               {"abc", std::nullopt},
               {"1 000", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseMargin(c.text), c.value) << c.text;
  EXPECT_EQ(FormatMargin(1.5), "1.5");
  EXPECT_EQ(FormatMargin(2), "2");
  EXPECT_EQ(FormatMargin(0.1 + 0.2), "0.3");
  EXPECT_EQ(FormatMargin(-0.00001), "0");
}

// The number format of the machine's locale changes nothing. The locale is
// made with localedef into the tests' build folder when the tools are there.
TEST(HelpersTest, MarginsIgnoreTheProcessLocale) {
  std::filesystem::path dir = std::filesystem::path(ZEB_TEST_WORK_DIR) / "zeb-locale";
  std::filesystem::create_directories(dir);
  std::string cmd =
      "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  if (!std::filesystem::exists(dir / "de_DE.UTF-8") && std::system(cmd.c_str()) != 0)
    GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1,5");  // the locale is in force
  EXPECT_EQ(FormatMargin(1.5), "1.5");
  EXPECT_EQ(ParseMargin("1.5"), 1.5);
  EXPECT_EQ(ParseMargin("1,5"), 1.5);
  TXMLPrinterLayout layout = NewPrinterLayout();
  layout.Margins().Left().Set(FormatMargin(*ParseMargin("1,5")));
  EXPECT_EQ(layout.Margins().Left().Get(), "1.5");
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

std::set<std::string> FcListFamilies(const char* spacing) {
  std::set<std::string> out;
  std::string cmd = std::string("fc-list :spacing=") + spacing + " family 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // fc-list joins the names of one family with ',' and escapes '-', ',',
    // ':' and '\' with a backslash.
    std::string name;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        name += s[++i];
      } else if (s[i] == ',') {
        out.insert(name);
        name.clear();
      } else {
        name += s[i];
      }
    }
    if (!name.empty()) out.insert(name);
  }
  pclose(p);
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

TEST(HelpersTest, FixedPitchFontsAreTheMonoAndCharCellFamilies) {
  std::set<std::string> expected;
  for (const char* spacing : {"mono", "charcell"})
    for (const std::string& f : FcListFamilies(spacing)) expected.insert(Lower(f));
  std::vector<TFixedPitchFont> fonts = GetFixedPitchFonts();
  std::set<std::string> got;
  for (const TFixedPitchFont& f : fonts) {
    EXPECT_TRUE(got.insert(Lower(f.face)).second) << "listed twice: " << f.face;
    ASSERT_EQ(f.scripts.size(), 2u);
    EXPECT_EQ(f.scripts[0].name, "");
    EXPECT_TRUE(f.scripts[0].value == 0 || f.scripts[0].value == 1);
    EXPECT_EQ(f.scripts[1].name, "Western");
    EXPECT_EQ(f.scripts[1].value, 0);
  }
  EXPECT_EQ(got, expected);
  for (size_t i = 1; i < fonts.size(); ++i)
    EXPECT_LE(Lower(fonts[i - 1].face), Lower(fonts[i].face));
}

TEST(HelpersTest, RefreshPageAcceptsOnlyRelativeAddressesAndEscapesThem) {
  EXPECT_EQ(SameOriginRefreshPage("emulation.cgi"),
            "<html><head><meta http-equiv=\"REFRESH\" content=\"0;URL=emulation.cgi\"></head>"
            "</html>");
  EXPECT_EQ(SameOriginRefreshPage("x\"><script>alert(1)</script>"),
            "<html><head><meta http-equiv=\"REFRESH\" content=\"0;URL=x&quot;&gt;&lt;script&gt;"
            "alert(1)&lt;/script&gt;\"></head></html>");
  EXPECT_NO_THROW(SameOriginRefreshPage("editdoclist.cgi?CnxId=3&a=b:c"));
  for (const char* bad : {"http://evil/", "javascript:alert(1)", "//evil/x", "/\\evil/x", "x\ny",
                          "JavaScript:x", "data:text/html,x"})
    EXPECT_THROW(SameOriginRefreshPage(bad), std::invalid_argument) << bad;
}

TEST(HelpersTest, UrlLocationsAndLowerCaseBooleans) {
  struct Case {
    const char* text;
    bool url;
  } cases[] = {{"Http://host/x.xml", true}, {"file://x", true},     {"HTTPS://h", true},
               {"http://", false},          {"https:/", false},     {"C:\\x.xml", false},
               {"screens.xml", false},      {"ftp://host/x", false}};
  for (const Case& c : cases) EXPECT_EQ(IsUrlLocation(c.text), c.url) << c.text;
  TXMLGlobals g = NewGlobals();
  SetBoolAttribute(g.ConnPrefs().Node(), "ShowSplash", true);
  EXPECT_EQ(g.ConnPrefs().Node().AttributeText("ShowSplash"), "true");
  EXPECT_TRUE(g.ConnPrefs().ShowSplash().Get());
  SetBoolAttribute(g.ConnPrefs().Node(), "ShowSplash", false);
  EXPECT_EQ(g.ConnPrefs().Node().AttributeText("ShowSplash"), "false");
}

}  // namespace
}  // namespace zeb
