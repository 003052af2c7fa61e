// TZebFontScaler: decides the cell grid of a terminal screen from the size of
// its canvas and picks the font size that fits the cell.
//
// The font itself lives in the browser: the widget measures the configured
// face at 100 CSS pixels (ascent, descent, advance of "X", whether a bold
// face exists) and the scaler turns the cell size into a CSS font size and a
// horizontal scale, with the TrueType rule at 96 dots per inch:
//   W = width div columns, H = height div rows (a width of 799 counts as 800);
//   the font height is the largest standard height round(pt x 96 / 72) of
//   the 20 standard point sizes that is at most H, else H itself;
//   CSS size = height x 100 / (ascent + descent);
//   scaleX = W / (advance x CSS size / 100).
// With FontAutoSize off the font keeps its point size, the cell only grows
// to fit its "X", scaleX is 1 and FitFont reports false.
//
// Runs on the strand of the screen that owns it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zeb {

// The configured face measured by the widget at 100 CSS pixels.
struct TFontMetrics {
  std::string Family;  // face name as the widget used it
  double Asc = 80;     // fontBoundingBoxAscent
  double Desc = 20;    // fontBoundingBoxDescent
  double AdvX = 60;    // width of "X"
  bool Bold = true;    // a bold face is available
  bool operator==(const TFontMetrics&) const = default;
};

class TZebFontScaler {
 public:
  // The standard point sizes of a scalable face.
  static constexpr std::array<int, 20> kPointSizes = {4,  5,  6,  7,  8,  9,  10, 11, 12, 14,
                                                      16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
  static constexpr int kDpi = 96;

  TZebFontScaler() = default;

  // round(points x 96 / 72), rounding halves away from zero.
  static int PointsToPixels(int points);

  // The measured face. Until the widget reports, a face of ascent 80,
  // descent 20 and advance 60 with bold is assumed.
  void SetMetrics(const TFontMetrics& metrics) { metrics_ = metrics; }
  const TFontMetrics& Metrics() const { return metrics_; }

  // The configured face and point size (used with auto-size off) and
  // whether auto-size is on.
  void SetFont(std::string face, int points) {
    face_ = std::move(face);
    points_ = points;
  }
  void SetAutoSize(bool on) { autoSize_ = on; }
  bool AutoSize() const { return autoSize_; }

  // Remembers the canvas size and fits (height div rows, width div
  // columns); a width of 799 counts as 800. False while suspended.
  bool FitToClient(int height, int width);
  // Store the count and fit again to the remembered size.
  void SetRows(int n);
  void SetColumns(int n);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  // Fits the font to a cell H pixels high and W wide (rules above). True
  // when a font size was chosen (auto-size on).
  bool FitFont(int cellHeight, int cellWidth);

  // While suspended FitToClient and the row/column setters do not fit.
  void SetSuspended(bool value) { suspended_ = value; }
  bool Suspended() const { return suspended_; }

  // Results of the last fit.
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  int FontHeight() const { return fontHeight_; }  // pixels
  int GlyphWidth() const { return glyphWidth_; }  // pixels
  double CssPx() const { return cssPx_; }         // CSS font size
  double ScaleX() const { return scaleX_; }       // horizontal scale
  bool BoldAvailable() const { return metrics_.Bold; }
  int ClientWidth() const { return clientWidth_; }  // as given to FitToClient
  int ClientHeight() const { return clientHeight_; }
  const std::string& Face() const { return face_; }
  int Points() const { return points_; }

  // Sets the cell size directly (a written ColWidth or RowHeight); the next
  // fit replaces it.
  void SetCellWidth(int w) { cellWidth_ = w; }
  void SetCellHeight(int h) { cellHeight_ = h; }

 private:
  TFontMetrics metrics_;
  std::string face_ = "Halvern";
  int points_ = 10;
  bool autoSize_ = true;
  bool suspended_ = false;
  int rows_ = 24, columns_ = 80;
  int clientWidth_ = 0, clientHeight_ = 0;
  int cellWidth_ = 7, cellHeight_ = 14;
  int fontHeight_ = 13, glyphWidth_ = 7;
  double cssPx_ = 13, scaleX_ = 1;
};

}  // namespace zeb
