// TZebCanvas: a drawing surface that draws nothing. It keeps a brush colour,
// a font colour and style and a pen colour like a device context, and every
// drawing call records one display-list op; the browser widget replays the
// ops on its own canvas. The recorded ops are written as a JSON array.
//
// Op forms (the JSON array of each op):
//   ["B", colour]                        fill the whole canvas
//   ["R", x, y, w, h, colour]            fill a rectangle
//   ["T", row, col, text, fg, bg, style] one run of cells: the widget fills
//                                        the run's cells with bg and draws
//                                        each character centred in its cell
//   ["S", x, y, step, n, colour]         n single pixels, step apart
//   ["E", x, y, w, h, kind]              a soft 3-D edge, "raised" or "sunken"
// Pixel values are CSS pixels of the canvas; rows and columns of T ops are
// 0-based cells of the shown grid. Colours are 0xRRGGBB integers. Text is
// UTF-8. Style bits: kTextBold, kTextItalic, kTextUnderline, kTextBlink.
//
// A canvas belongs to whoever draws on it; it has no locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

inline constexpr uint8_t kTextBold = 1, kTextItalic = 2, kTextUnderline = 4, kTextBlink = 8;

enum class TEdgeKind : uint8_t { Raised, Sunken };

// One recorded op. Only the members of its kind are meaningful.
struct TCanvasOp {
  char Kind = 'B';                     // 'B', 'R', 'T', 'S' or 'E'
  int32_t X = 0, Y = 0, W = 0, H = 0;  // R, E; S: x, y, step (W), count (H)
  int32_t Row = 0, Col = 0;            // T
  uint32_t Colour = 0;                 // B, R, S
  uint32_t Fg = 0, Bg = 0;             // T
  uint8_t Style = 0;                   // T
  TEdgeKind Edge = TEdgeKind::Raised;  // E
  std::string Text;                    // T, UTF-8

  bool operator==(const TCanvasOp&) const = default;
  // This op as its JSON array.
  std::string Json() const;
};

class TZebCanvas {
 public:
  // Drawing state, as a device context keeps it.
  uint32_t BrushColor = 0;
  uint32_t FontColor = 0;
  uint8_t FontStyle = 0;
  uint32_t PenColor = 0;

  // B with the brush colour.
  void Clear();
  // R with the brush colour. Empty or negative sizes record nothing.
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
  // T with the brush colour as background, the font colour and style.
  void DrawCellText(int32_t row, int32_t col, std::string utf8);
  // S with the pen colour. A count below 1 records nothing.
  void Pixels(int32_t x, int32_t y, int32_t step, int32_t count);
  // E. Empty or negative sizes record nothing.
  void DrawEdge(int32_t x, int32_t y, int32_t w, int32_t h, TEdgeKind kind);

  const std::vector<TCanvasOp>& Ops() const { return ops_; }
  bool Empty() const { return ops_.empty(); }
  // Forgets the recorded ops; the drawing state stays.
  void Reset() { ops_.clear(); }
  // The ops as one JSON array: "[[...],[...]]".
  std::string Json() const;
  // Appends the JSON array of the ops to out.
  void AppendJson(std::string& out) const;

 private:
  std::vector<TCanvasOp> ops_;
};

// Appends s to out as a JSON string literal (quotes included). Bytes are
// taken as UTF-8; control characters, quotes and backslashes are escaped,
// and so are U+2028 and U+2029.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace zeb
