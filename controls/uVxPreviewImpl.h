// The preview window's state without any drawing: which zoom mode is chosen
// and the scale it gives, the sheet's size and place in the scrolling area,
// the zoom tool's click (in or out, recentred on the point clicked), the hand
// tool's pan, and page navigation with its enable rules. The page in the
// browser (web/scripts/preview.js) follows the same rules; this model is what
// the rules are tested on.
//
// Lengths on the screen are CSS pixels, 96 to the inch; the page's size is
// its real size in points (72 to the inch), whatever the paper.
#pragma once

#include <string>

namespace zeb {

// The twelve zoom modes, in menu order. Fit To Page is the first mode.
enum class TPreviewZoomMode {
  FitToPage = 0,
  FitToWidth = 1,
  Custom = 2,
  Percent25 = 3,
  Percent50,
  Percent75,
  Percent100,
  Percent125,
  Percent150,
  Percent200,
  Percent300,
  Percent400,
};

inline constexpr int kPreviewZoomModeCount = 12;
inline constexpr double kPreviewMinZoom = 0.15;
inline constexpr double kPreviewMaxZoom = 20.0;
inline constexpr double kPreviewPixelsPerInch = 96.0;
// Room kept around the sheet in the scrolling area, in pixels.
inline constexpr int kPreviewSheetGap = 20;

// The menu text of a mode ("Fit To Page", "25%", ...), without accelerators.
const char* PreviewZoomModeText(TPreviewZoomMode mode);
// The fixed factor of modes Percent25..Percent400; 0 for the others.
double PreviewZoomFactor(TPreviewZoomMode mode);
// zoom × 100 as a whole number with en-US thousands separators, then "%":
// 6.0 → "600%", 20.0 → "2,000%". Halves round away from zero.
std::string PreviewZoomLabel(double zoom);

// Where the sheet goes: its size, the container around it (the scrolled
// content) and the sheet's offset in the container.
struct TPreviewSheet {
  int width = 0;
  int height = 0;
  int containerWidth = 0;
  int containerHeight = 0;
  int left = 0;
  int top = 0;
};

struct TPreviewScroll {
  int x = 0;
  int y = 0;
};

// Which navigation buttons are enabled.
struct TPreviewNavigation {
  bool first = false;
  bool prev = false;
  bool next = false;
  bool last = false;
  bool goTo = false;
};

class TPrevFormX {
 public:
  // The page's real size in points; both must be positive to give a sheet.
  void SetPageSize(double widthPt, double heightPt);
  // The scrolling area's client size in pixels (without its scroll bars).
  void SetViewport(int clientWidth, int clientHeight);
  // The number of pages; the current page is kept when it still exists,
  // else it becomes the first.
  void SetPageCount(int count);

  // Checks a mode and applies the zoom. A mode outside the twelve is refused
  // (false) and nothing changes.
  bool ChooseZoom(int mode);
  // Works the zoom out again for the checked mode (after a resize).
  void ApplyZoom();
  // The zoom tool's click at a point of the sheet (sheet pixels): ×1.5 with
  // the left button, ÷1.5 with the right one, mode Custom, and the scroll
  // position that puts the point, on the resized sheet, in the middle of the
  // scrolling area. The scroll position is not clamped: the scrolling area
  // limits it.
  TPreviewScroll ZoomClick(bool leftButton, double x, double y);

  TPreviewZoomMode ZoomMode() const { return mode_; }
  double Zoom() const { return zoom_; }
  std::string ZoomLabel() const { return PreviewZoomLabel(zoom_); }
  const TPreviewSheet& Sheet() const { return sheet_; }

  // Hand tool: pressed at a point with the area scrolled to scroll; each
  // move gives the scroll position that keeps the point pressed under the
  // pointer (the scroll at the press plus the distance moved back), release
  // ends the drag. Points are in screen pixels (fractions allowed).
  void HandDown(double x, double y, TPreviewScroll scroll);
  // The scroll position for the pointer at x, y; scroll itself when no drag
  // is going on.
  TPreviewScroll HandMove(double x, double y, TPreviewScroll scroll) const;
  void HandUp() { dragging_ = false; }
  bool Dragging() const { return dragging_; }

  // Page navigation (index from 0). ShowPage takes any index: one outside
  // the pages shows the label and no page.
  void ShowPage(int index) { current_ = index; }
  void FirstPage() { ShowPage(0); }
  void PrevPage();
  void NextPage();
  void LastPage() { ShowPage(count_ - 1); }
  // The go-to dialog's number, counted from 1; refused (false) outside
  // 1..count.
  bool GoToPage(int number);
  int CurrentPage() const { return current_; }
  int PageCount() const { return count_; }
  // True when the current page is one of the pages and can be drawn.
  bool PageVisible() const { return current_ >= 0 && current_ < count_; }
  // "Page %d of %d".
  std::string PageLabel() const;
  TPreviewNavigation Navigation() const;

 private:
  double ModeZoom() const;
  void Place();

  double widthIn_ = 0;
  double heightIn_ = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  TPreviewZoomMode mode_ = TPreviewZoomMode::FitToPage;
  double zoom_ = 1.0;
  TPreviewSheet sheet_;
  int count_ = 0;
  int current_ = 0;
  bool dragging_ = false;
  double dragX_ = 0;
  double dragY_ = 0;
  TPreviewScroll dragScroll_;
};

}  // namespace zeb
