#include "controls/uVxPreviewImpl.h"

#include <algorithm>
#include <cmath>

namespace zeb {

namespace {

struct TModeInfo {
  const char* text;
  double factor;
};

constexpr TModeInfo kModes[kPreviewZoomModeCount] = {
    {"Fit To Page", 0}, {"Fit To Width", 0}, {"Custom", 0}, {"25%", 0.25},
    {"50%", 0.5},       {"75%", 0.75},       {"100%", 1.0}, {"125%", 1.25},
    {"150%", 1.5},      {"200%", 2.0},       {"300%", 3.0}, {"400%", 4.0},
};

double Limit(double zoom) {
  if (!(zoom >= kPreviewMinZoom)) return kPreviewMinZoom;  // NaN too
  return std::min(zoom, kPreviewMaxZoom);
}

}  // namespace

const char* PreviewZoomModeText(TPreviewZoomMode mode) {
  const int i = static_cast<int>(mode);
  return i >= 0 && i < kPreviewZoomModeCount ? kModes[i].text : "";
}

double PreviewZoomFactor(TPreviewZoomMode mode) {
  const int i = static_cast<int>(mode);
  return i >= 0 && i < kPreviewZoomModeCount ? kModes[i].factor : 0;
}

std::string PreviewZoomLabel(double zoom) {
  const double percent = std::round(zoom * 100);  // halves away from zero
  std::string digits = std::to_string(static_cast<long long>(std::fabs(percent)));
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (percent < 0) out.insert(out.begin(), '-');
  return out + "%";
}

void TPrevFormX::SetPageSize(double widthPt, double heightPt) {
  widthIn_ = widthPt > 0 ? widthPt / 72.0 : 0;
  heightIn_ = heightPt > 0 ? heightPt / 72.0 : 0;
  ApplyZoom();
}

void TPrevFormX::SetViewport(int clientWidth, int clientHeight) {
  clientWidth_ = std::max(0, clientWidth);
  clientHeight_ = std::max(0, clientHeight);
  ApplyZoom();
}

void TPrevFormX::SetPageCount(int count) {
  count_ = std::max(0, count);
  if (!PageVisible()) current_ = 0;
}

double TPrevFormX::ModeZoom() const {
  switch (mode_) {
    case TPreviewZoomMode::FitToPage: {
      // The whole sheet: a landscape page is fitted by its width as well.
      if (heightIn_ <= 0) return zoom_;
      double zoom = (clientHeight_ - kPreviewSheetGap) / kPreviewPixelsPerInch / heightIn_;
      if (widthIn_ > 0)
        zoom = std::min(zoom, (clientWidth_ - kPreviewSheetGap) / kPreviewPixelsPerInch / widthIn_);
      return zoom;
    }
    case TPreviewZoomMode::FitToWidth:
      if (widthIn_ <= 0) return zoom_;
      return (clientWidth_ - kPreviewSheetGap) / kPreviewPixelsPerInch / widthIn_;
    case TPreviewZoomMode::Custom:
      return zoom_;
    default:
      return PreviewZoomFactor(mode_);
  }
}

void TPrevFormX::Place() {
  auto axis = [](double inches, double zoom, int client, int& sheet, int& container, int& offset) {
    sheet = static_cast<int>(kPreviewPixelsPerInch * zoom * inches);  // cut to whole pixels
    container = std::max(sheet + kPreviewSheetGap, client - 1);
    offset = sheet + kPreviewSheetGap < container ? (container - sheet) / 2 : kPreviewSheetGap / 2;
  };
  axis(widthIn_, zoom_, clientWidth_, sheet_.width, sheet_.containerWidth, sheet_.left);
  axis(heightIn_, zoom_, clientHeight_, sheet_.height, sheet_.containerHeight, sheet_.top);
}

void TPrevFormX::ApplyZoom() {
  zoom_ = Limit(ModeZoom());
  Place();
}

bool TPrevFormX::ChooseZoom(int mode) {
  if (mode < 0 || mode >= kPreviewZoomModeCount) return false;
  mode_ = static_cast<TPreviewZoomMode>(mode);
  ApplyZoom();
  return true;
}

TPreviewScroll TPrevFormX::ZoomClick(bool leftButton, double x, double y) {
  const TPreviewSheet before = sheet_;
  zoom_ = leftButton ? zoom_ * 1.5 : zoom_ / 1.5;
  mode_ = TPreviewZoomMode::Custom;
  ApplyZoom();
  auto scaled = [](double v, int now, int was) { return was > 0 ? v * now / was : v; };
  TPreviewScroll s;
  s.x = static_cast<int>(std::lround(scaled(x, sheet_.width, before.width) - clientWidth_ / 2.0));
  s.y =
      static_cast<int>(std::lround(scaled(y, sheet_.height, before.height) - clientHeight_ / 2.0));
  return s;
}

void TPrevFormX::HandDown(double x, double y, TPreviewScroll scroll) {
  dragging_ = true;
  dragX_ = x;
  dragY_ = y;
  dragScroll_ = scroll;
}

TPreviewScroll TPrevFormX::HandMove(double x, double y, TPreviewScroll scroll) const {
  if (!dragging_) return scroll;
  // From the press, not move by move: fractions of a pixel do not add up.
  return {dragScroll_.x + static_cast<int>(std::lround(dragX_ - x)),
          dragScroll_.y + static_cast<int>(std::lround(dragY_ - y))};
}

void TPrevFormX::PrevPage() {
  if (current_ > 0) ShowPage(current_ - 1);
}

void TPrevFormX::NextPage() {
  if (current_ + 1 < count_) ShowPage(current_ + 1);
}

bool TPrevFormX::GoToPage(int number) {
  if (number < 1 || number > count_) return false;
  ShowPage(number - 1);
  return true;
}

std::string TPrevFormX::PageLabel() const {
  return "Page " + std::to_string(current_ + 1) + " of " + std::to_string(count_);
}

TPreviewNavigation TPrevFormX::Navigation() const {
  TPreviewNavigation n;
  n.next = n.last = current_ + 1 < count_;
  n.prev = n.first = current_ > 0;
  n.goTo = count_ > 1;
  return n;
}

}  // namespace zeb
