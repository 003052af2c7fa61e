#include "view/uZebPanel.h"

#include <algorithm>
#include <cmath>

namespace zeb {

int TZebFontScaler::PointsToPixels(int points) {
  // Multiply, then divide, rounding halves away from zero.
  const long long n = static_cast<long long>(points) * kDpi;
  const long long q = (2 * std::llabs(n) + 72) / 144;
  return static_cast<int>(n < 0 ? -q : q);
}

bool TZebFontScaler::FitToClient(int height, int width) {
  clientHeight_ = height;
  clientWidth_ = width;
  if (suspended_) return false;
  if (width == 799) width = 800;
  const int rows = std::max(rows_, 1), cols = std::max(columns_, 1);
  return FitFont(height / rows, width / cols);
}

void TZebFontScaler::SetRows(int n) {
  rows_ = n;
  FitToClient(clientHeight_, clientWidth_);
}

void TZebFontScaler::SetColumns(int n) {
  columns_ = n;
  FitToClient(clientHeight_, clientWidth_);
}

bool TZebFontScaler::FitFont(int cellHeight, int cellWidth) {
  const int h = std::max(cellHeight, 0), w = std::max(cellWidth, 0);
  fontHeight_ = h;
  glyphWidth_ = w;
  cellWidth_ = w;
  cellHeight_ = h;
  const double em = metrics_.Asc + metrics_.Desc > 0 ? metrics_.Asc + metrics_.Desc : 100;
  const double adv = metrics_.AdvX > 0 ? metrics_.AdvX : 60;
  if (autoSize_) {
    // The largest standard height that fits; H itself when none does.
    int chosen = h;
    for (auto it = kPointSizes.rbegin(); it != kPointSizes.rend(); ++it) {
      const int px = PointsToPixels(*it);
      if (px <= h) {
        chosen = px;
        break;
      }
    }
    fontHeight_ = chosen;
    cellHeight_ = std::max(cellHeight_, fontHeight_);
    cssPx_ = fontHeight_ * 100.0 / em;
    const double natural = adv * cssPx_ / 100.0;
    scaleX_ = natural > 0 ? w / natural : 1;
    return true;
  }
  // Auto-size off: the font keeps its size and the cell grows to its "X".
  fontHeight_ = PointsToPixels(points_);
  cssPx_ = fontHeight_ * 100.0 / em;
  glyphWidth_ = static_cast<int>(std::ceil(adv * cssPx_ / 100.0 - 1e-9));
  scaleX_ = 1;
  cellHeight_ = std::max(h, fontHeight_);
  cellWidth_ = std::max(w, glyphWidth_);
  return false;
}

}  // namespace zeb
