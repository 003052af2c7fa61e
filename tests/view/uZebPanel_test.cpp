#include "view/uZebPanel.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(FontScaler, StandardHeightsAt96Dpi) {
  const int expected[] = {5,  7,  8,  9,  11, 12, 13, 15, 16, 19,
                          21, 24, 27, 29, 32, 35, 37, 48, 64, 96};
  for (size_t i = 0; i < TZebFontScaler::kPointSizes.size(); ++i)
    EXPECT_EQ(TZebFontScaler::PointsToPixels(TZebFontScaler::kPointSizes[i]), expected[i]);
}

TEST(FontScaler, FitFontTakesTheLargestStandardHeightThatFits) {
  struct Case {
    int h, w;
    int fontHeight;  // chosen height
  } cases[] = {
      {17, 9, 16},    // 12 pt
      {16, 9, 16},    // exactly 12 pt
      {15, 9, 15},    // 11 pt
      {25, 12, 24},   // 18 pt
      {200, 40, 96},  // 72 pt is the largest
      {4, 3, 4},      // below 4 pt: the cell height itself
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    TZebFontScaler s;
    s.SetMetrics({"Halvern", 76, 24, 60, true});
    EXPECT_TRUE(s.FitFont(c.h, c.w));
    EXPECT_EQ(s.FontHeight(), c.fontHeight) << c.h;
    EXPECT_EQ(s.CellHeight(), c.h);
    EXPECT_EQ(s.CellWidth(), c.w);
    EXPECT_DOUBLE_EQ(s.CssPx(), c.fontHeight * 100.0 / 100.0);
  }
}

TEST(FontScaler, CssSizeAndHorizontalScaleFollowTheMetrics) {
  TZebFontScaler s;
  s.SetMetrics({"Halvern", 92.8, 23.6, 60.2, false});
  ASSERT_TRUE(s.FitFont(25, 12));
  EXPECT_EQ(s.FontHeight(), 24);
  const double css = 24 * 100.0 / (92.8 + 23.6);
  EXPECT_DOUBLE_EQ(s.CssPx(), css);
  EXPECT_DOUBLE_EQ(s.ScaleX(), 12 / (60.2 * css / 100));
  EXPECT_FALSE(s.BoldAvailable());
}

TEST(FontScaler, FitToClientDividesTheCanvasAndCounts799As800) {
  struct Case {
    int w, h, rows, cols;
    int cw, ch;
  } cases[] = {
      {1000, 600, 24, 80, 12, 25},  {799, 408, 24, 80, 10, 17}, {798, 408, 24, 80, 9, 17},
      {1320, 540, 27, 132, 10, 20}, {0, 0, 24, 80, 0, 0},
  };
  for (const Case& c : cases) {
    TZebFontScaler s;
    s.SetRows(c.rows);
    s.SetColumns(c.cols);
    s.FitToClient(c.h, c.w);
    EXPECT_EQ(s.CellWidth(), c.cw) << c.w;
    EXPECT_EQ(s.CellHeight(), c.ch) << c.h;
  }
}

TEST(FontScaler, AutoSizeOffKeepsThePointSizeAndGrowsTheCell) {
  TZebFontScaler s;
  s.SetMetrics({"Halvern", 80, 20, 60, true});
  s.SetAutoSize(false);
  s.SetFont("Halvern", 18);  // 24 px, "X" 14.4 px wide
  EXPECT_FALSE(s.FitFont(10, 8));
  EXPECT_EQ(s.FontHeight(), 24);
  EXPECT_EQ(s.CellHeight(), 24);
  EXPECT_EQ(s.CellWidth(), 15);
  EXPECT_DOUBLE_EQ(s.ScaleX(), 1);
  EXPECT_FALSE(s.FitFont(30, 20));  // a larger cell stays as it is
  EXPECT_EQ(s.CellHeight(), 30);
  EXPECT_EQ(s.CellWidth(), 20);
}

TEST(FontScaler, SuspendedDoesNotFitButRemembersTheSize) {
  TZebFontScaler s;
  s.SetSuspended(true);
  EXPECT_FALSE(s.FitToClient(600, 1000));
  EXPECT_EQ(s.CellWidth(), 7);
  s.SetSuspended(false);
  s.SetColumns(80);  // refits to the remembered size
  EXPECT_EQ(s.CellWidth(), 12);
  EXPECT_EQ(s.CellHeight(), 25);
}

}  // namespace
}  // namespace zeb
