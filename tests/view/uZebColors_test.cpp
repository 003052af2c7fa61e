#include "view/uZebColors.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(Colors, ToRgbSwapsChannelsAndResolvesSystemColours) {
  struct Case {
    TColor in;
    uint32_t rgb;
  } cases[] = {
      {clRed, 0xFF0000},       {clBlue, 0x0000FF},    {clNavy, 0x000080},
      {clMaroon, 0x800000},    {clOlive, 0x808000},   {0x00123456, 0x563412},
      {clBtnFace, 0xF0F0F0},   {clWindow, 0xFFFFFF},  {clWindowText, 0x000000},
      {clHighlight, 0x0078D7}, {clInfoBk, 0xFFFFE1},  {0xFF0000FF, 0x000000},  // unknown index
      {clNone, 0x000000},      {clDefault, 0x000000},
  };
  for (const Case& c : cases) EXPECT_EQ(ToRgb(c.in), c.rgb) << std::hex << c.in;
}

TEST(Colors, NamesWithAndWithoutPrefixInAnyCase) {
  struct Case {
    const char* name;
    std::optional<TColor> color;
  } cases[] = {
      {"clRed", clRed},
      {"red", clRed},
      {"CLBTNFACE", clBtnFace},
      {"BtnFace", clBtnFace},
      {"MoneyGreen", clMoneyGreen},
      {"clSkyBlue", clSkyBlue},
      {"Cream", clCream},
      {"MedGray", clMedGray},
      {"CaptionText", clCaptionText},
      {"cl3DDkShadow", cl3DDkShadow},
      {"None", clNone},
      {"cl", std::nullopt},
      {"", std::nullopt},
      {"Redd", std::nullopt},
      {"clclRed", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorFromName(c.name), c.color) << c.name;
}

TEST(Colors, ColorToNameGivesTheStandardNameFirst) {
  EXPECT_EQ(ColorToName(clSilver), "clSilver");  // also clLtGray
  EXPECT_EQ(ColorToName(clGray), "clGray");      // also clDkGray
  EXPECT_EQ(ColorToName(clBtnFace), "clBtnFace");
  EXPECT_EQ(ColorToName(0x123456), std::nullopt);
  // Every name reads back to its colour.
  for (TColor c : {clBlack, clAqua, clCream, clMenuBar, clHotLight, clNone})
    EXPECT_EQ(ColorFromName(*ColorToName(c)), c);
}

}  // namespace
}  // namespace zeb
