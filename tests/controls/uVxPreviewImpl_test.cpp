// The preview window's model: zoom modes and limits, the zoom label, the
// sheet's place, the zoom tool's click and recentring, the hand tool, and
// page navigation with its enable rules.
#include "controls/uVxPreviewImpl.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

constexpr double kA4W = 595, kA4H = 842;  // points

TEST(PreviewZoom, LabelIsWholePercentWithThousandsSeparators) {
  const struct {
    double zoom;
    const char* label;
  } cases[] = {
      {0.15, "15%"},    {1.0, "100%"},        {6.0, "600%"},
      {20.0, "2,000%"}, {10.125, "1,013%"},  // 1012.5: a half rounds away from zero
      {0.4789, "48%"},  {123.456, "12,346%"}, {1000.0, "100,000%"},
  };
  for (const auto& c : cases) EXPECT_EQ(PreviewZoomLabel(c.zoom), c.label) << c.zoom;
}

TEST(PreviewZoom, ModesGiveTheirScaleWithinLimits) {
  TPrevFormX m;
  m.SetPageSize(842, 595);  // A4 landscape
  m.SetViewport(500, 400);
  // Checked at start: Fit To Page, the whole sheet within the area but 20:
  // a wide page by its width, a tall one by its height.
  EXPECT_EQ(m.ZoomMode(), TPreviewZoomMode::FitToPage);
  EXPECT_NEAR(m.Zoom(), (500 - 20) / 96.0 / (842 / 72.0), 1e-12);
  EXPECT_EQ(m.ZoomLabel(), "43%");
  EXPECT_GE(m.Sheet().width, 479);
  EXPECT_LE(m.Sheet().width, 480);
  EXPECT_LE(m.Sheet().height, 380);
  m.SetViewport(900, 400);
  EXPECT_NEAR(m.Zoom(), (400 - 20) / 96.0 / (595 / 72.0), 1e-12);
  EXPECT_GE(m.Sheet().height, 379);
  EXPECT_LE(m.Sheet().height, 380);
  m.SetViewport(500, 400);

  const struct {
    int mode;
    double zoom;
  } cases[] = {
      {1, (500 - 20) / 96.0 / (842 / 72.0)},
      {3, 0.25},
      {4, 0.5},
      {5, 0.75},
      {6, 1.0},
      {7, 1.25},
      {8, 1.5},
      {9, 2.0},
      {10, 3.0},
      {11, 4.0},
      {2, 4.0},  // Custom keeps the zoom it finds
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(m.ChooseZoom(c.mode));
    EXPECT_EQ(static_cast<int>(m.ZoomMode()), c.mode);
    EXPECT_NEAR(m.Zoom(), c.zoom, 1e-12) << PreviewZoomModeText(m.ZoomMode());
  }
  // A mode outside the menu changes nothing.
  EXPECT_FALSE(m.ChooseZoom(12));
  EXPECT_FALSE(m.ChooseZoom(-1));
  EXPECT_EQ(m.ZoomMode(), TPreviewZoomMode::Custom);

  // Limits: a tiny area gives 0.15, a huge one 20.
  m.ChooseZoom(0);
  m.SetViewport(10, 10);
  EXPECT_DOUBLE_EQ(m.Zoom(), kPreviewMinZoom);
  m.ChooseZoom(1);
  m.SetViewport(100000, 100000);
  EXPECT_DOUBLE_EQ(m.Zoom(), kPreviewMaxZoom);
}

TEST(PreviewZoom, SheetSizeFollowsThePagesRealSize) {
  // At 100 % a page is its real size at 96 px per inch, cut to whole pixels,
  // whatever the paper (no fixed 8.15 x 10.75 in frame).
  const struct {
    double w, h;
    int sheetW, sheetH;
  } cases[] = {
      {kA4W, kA4H, 793, 1122},  // A4 portrait
      {842, 595, 1122, 793},    // A4 landscape
      {792, 612, 1056, 816},    // Letter landscape
  };
  for (const auto& c : cases) {
    TPrevFormX m;
    m.SetViewport(500, 400);
    m.SetPageSize(c.w, c.h);
    m.ChooseZoom(static_cast<int>(TPreviewZoomMode::Percent100));
    EXPECT_EQ(m.Sheet().width, c.sheetW);
    EXPECT_EQ(m.Sheet().height, c.sheetH);
  }
}

TEST(PreviewZoom, SheetIsCentredWhenSmallerElseTenPixelsIn) {
  TPrevFormX m;
  m.SetPageSize(kA4W, kA4H);
  m.SetViewport(900, 400);
  m.ChooseZoom(static_cast<int>(TPreviewZoomMode::Percent50));  // 396 x 561
  const TPreviewSheet& s = m.Sheet();
  EXPECT_EQ(s.width, 396);
  EXPECT_EQ(s.height, 561);
  // Wider area: the container is the area less one, the sheet centred.
  EXPECT_EQ(s.containerWidth, 899);
  EXPECT_EQ(s.left, (899 - 396) / 2);
  // Taller sheet: the container is the sheet plus 20, the sheet 10 in.
  EXPECT_EQ(s.containerHeight, 581);
  EXPECT_EQ(s.top, 10);
}

TEST(PreviewZoom, ClickZoomsInAndOutAsCustomWithinLimits) {
  TPrevFormX m;
  m.SetPageSize(kA4W, kA4H);
  m.SetViewport(500, 400);
  m.ChooseZoom(static_cast<int>(TPreviewZoomMode::Percent400));
  m.ZoomClick(true, 10, 10);
  EXPECT_EQ(m.ZoomMode(), TPreviewZoomMode::Custom);
  EXPECT_EQ(m.ZoomLabel(), "600%");
  m.ZoomClick(false, 10, 10);
  EXPECT_EQ(m.ZoomLabel(), "400%");

  m.ChooseZoom(2);
  for (int i = 0; i < 12; ++i) m.ZoomClick(true, 0, 0);
  EXPECT_DOUBLE_EQ(m.Zoom(), 20.0);
  m.ZoomClick(true, 0, 0);
  EXPECT_EQ(m.ZoomLabel(), "2,000%");

  for (int i = 0; i < 20; ++i) m.ZoomClick(false, 0, 0);
  EXPECT_DOUBLE_EQ(m.Zoom(), 0.15);
}

TEST(PreviewZoom, ClickRecentresOnThePointClicked) {
  TPrevFormX m;
  m.SetPageSize(kA4W, kA4H);
  m.SetViewport(500, 400);
  m.ChooseZoom(static_cast<int>(TPreviewZoomMode::Percent100));  // 793 x 1122
  // The point (100, 200) lands at (100*1190/793, 200*1684/1122) on the 150 %
  // sheet, and that goes to the middle of the 500 x 400 area.
  const TPreviewScroll s = m.ZoomClick(true, 100, 200);
  EXPECT_EQ(m.Sheet().width, 1190);
  EXPECT_EQ(m.Sheet().height, 1684);
  EXPECT_EQ(s.x, -100);  // 150.06 - 250: the area clamps it to 0
  EXPECT_EQ(s.y, 100);   // 300.18 - 200
}

TEST(PreviewHand, DragScrollsByTheDistanceMovedFromThePress) {
  TPrevFormX m;
  EXPECT_EQ(m.HandMove(0, 0, {30, 40}).x, 30);  // not pressed: nothing
  m.HandDown(200, 200, {30, 40});
  TPreviewScroll s = m.HandMove(150, 180, {0, 0});
  EXPECT_EQ(s.x, 80);
  EXPECT_EQ(s.y, 60);
  // Moves by fractions of a pixel (as pointer events give) do not add up
  // rounding errors: 100 px to the left in thirds scrolls exactly 100 px.
  for (int i = 1; i <= 30; ++i) s = m.HandMove(200 - i * 10 / 3.0, 200, s);
  EXPECT_EQ(s.x, 130);
  EXPECT_EQ(s.y, 40);
  m.HandUp();
  EXPECT_FALSE(m.Dragging());
  EXPECT_EQ(m.HandMove(0, 0, s).x, 130);
}

TEST(PreviewPages, NavigationEnablesFollowThePage) {
  const struct {
    int count, page;
    bool first, prev, next, last, goTo;
    const char* label;
  } cases[] = {
      {1, 0, false, false, false, false, false, "Page 1 of 1"},
      {3, 0, false, false, true, true, true, "Page 1 of 3"},
      {3, 1, true, true, true, true, true, "Page 2 of 3"},
      {3, 2, true, true, false, false, true, "Page 3 of 3"},
      {0, 0, false, false, false, false, false, "Page 1 of 0"},
  };
  for (const auto& c : cases) {
    TPrevFormX m;
    m.SetPageCount(c.count);
    m.ShowPage(c.page);
    const TPreviewNavigation n = m.Navigation();
    EXPECT_EQ(n.first, c.first) << c.label;
    EXPECT_EQ(n.prev, c.prev) << c.label;
    EXPECT_EQ(n.next, c.next) << c.label;
    EXPECT_EQ(n.last, c.last) << c.label;
    EXPECT_EQ(n.goTo, c.goTo) << c.label;
    EXPECT_EQ(m.PageLabel(), c.label);
  }
}

TEST(PreviewPages, CommandsMoveWithinThePagesAndGoToChecksTheNumber) {
  TPrevFormX m;
  m.SetPageCount(3);
  m.LastPage();
  EXPECT_EQ(m.PageLabel(), "Page 3 of 3");
  m.NextPage();  // no further
  EXPECT_EQ(m.CurrentPage(), 2);
  m.PrevPage();
  EXPECT_EQ(m.CurrentPage(), 1);
  m.FirstPage();
  m.PrevPage();
  EXPECT_EQ(m.CurrentPage(), 0);

  for (int bad : {0, 4, -1}) EXPECT_FALSE(m.GoToPage(bad)) << bad;
  EXPECT_TRUE(m.GoToPage(2));
  EXPECT_EQ(m.PageLabel(), "Page 2 of 3");

  // Fewer pages after a new layout: a page that is gone gives the first.
  m.SetPageCount(1);
  EXPECT_EQ(m.CurrentPage(), 0);
  EXPECT_TRUE(m.PageVisible());
  m.ShowPage(5);
  EXPECT_FALSE(m.PageVisible());
  EXPECT_EQ(m.PageLabel(), "Page 6 of 1");
}

}  // namespace
}  // namespace zeb
