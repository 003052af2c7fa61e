// The font catalogue: faces, their flags, scripts and sizes as fontconfig
// reports them, built once per process.
#include "config/uZebFontCatalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/uZebConfig2.h"

namespace zeb {
namespace {

std::vector<std::string> ScriptNames(const TCatalogFace& f) {
  std::vector<std::string> out;
  for (const TCatalogScript& s : f.scripts) out.push_back(s.name);
  return out;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(FontCatalog, DejaVuFacesHaveTheirFlagsScriptsAndSizes) {
  const TFontCatalog& c = TFontCatalog::Get();
  const TCatalogFace* mono = c.Find("dejavu sans MONO");
  const TCatalogFace* sans = c.Find("DejaVu Sans");
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(sans, nullptr);
  EXPECT_EQ(mono->name, "DejaVu Sans Mono");
  EXPECT_TRUE(mono->fixed);
  EXPECT_TRUE(mono->scalable);
  EXPECT_FALSE(sans->fixed);
  EXPECT_EQ(mono->sizes, std::vector<int>(std::begin(kScalableSizes), std::end(kScalableSizes)));
  const auto scripts = ScriptNames(*mono);
  for (const char* s :
       {"Western", "Central European", "Cyrillic", "Greek", "Turkish", "Baltic", "Vietnamese"})
    EXPECT_TRUE(Has(scripts, s)) << s;
  // DejaVu Sans Mono has no Thai, Hebrew letters or ideographs.
  for (const char* s : {"Thai", "Japanese", "CHINESE_BIG5"}) EXPECT_FALSE(Has(scripts, s)) << s;
  for (const TCatalogScript& s : mono->scripts)
    if (s.name == "Cyrillic") {
      EXPECT_EQ(s.charset, 204);
    }
  // Sorted without regard to case, each face once.
  for (size_t i = 1; i < c.Faces().size(); ++i) {
    std::string a = c.Faces()[i - 1].name, b = c.Faces()[i].name;
    for (auto* s : {&a, &b})
      for (char& ch : *s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_LT(a, b);
  }
}

TEST(FontCatalog, WarmCallsBuildNothingAndFixedPitchListComesFromIt) {
  TFontCatalog::Get();
  const int builds = TFontCatalog::BuildCount();
  for (int i = 0; i < 3; ++i) TFontCatalog::Get();
  const std::vector<TFixedPitchFont> fixed = GetFixedPitchFonts();
  EXPECT_EQ(TFontCatalog::BuildCount(), builds);
  size_t expected = 0;
  for (const TCatalogFace& f : TFontCatalog::Get().Faces()) expected += f.fixed ? 1 : 0;
  EXPECT_EQ(fixed.size(), expected);
}

TEST(FontCatalog, BitmapStrikesBecomePointSizesAt96Dpi) {
  struct Case {
    std::vector<double> pixels;
    std::vector<int> points;
  };
  const Case cases[] = {
      {{}, {}},
      {{16}, {12}},
      {{13, 16, 13, 20, 10}, {8, 10, 12, 15}},  // 9.75 rounds to 10; duplicates go
      {{14, 15}, {11}},                         // 10.5 and 11.25 both round to 11
      {{0, -3, 1e9}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PointSizesOfPixels(c.pixels), c.points);
}

}  // namespace
}  // namespace zeb
