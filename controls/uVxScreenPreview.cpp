#include "uVxScreenPreview.h"

#include <charconv>
#include <memory>

#include "platform/uZebAscii.h"
#include "platform/uZebCanvas.h"
#include "uVxScreenStyles.h"
#include "uVxWidgetProtocol.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

namespace {

constexpr TZEBFieldAttribute kProt =
    AttrSet({attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
constexpr TZEBFieldAttribute kProtHigh =
    AttrSet({attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
constexpr TZEBFieldAttribute kInput =
    AttrSet({attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
constexpr TZEBFieldAttribute kInputHigh =
    AttrSet({attUnProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
constexpr uint8_t kReverse = 0x80;

struct TSampleField {
  int row, col, len;  // 1-based
  TZEBFieldAttribute attr;
  const char* text;
  uint8_t eab;
};

constexpr uint8_t Colour(int code) {
  return static_cast<uint8_t>(code << 3);
}

// Rows 1-2 protected text, 4-5 the inputs, 6-9 the host colours (two per
// row: the colour, then the same in reverse video).
constexpr TSampleField kSample[] = {
    {1, 2, 16, kProt, "Protected normal", 0},
    {2, 2, 14, kProtHigh, "Protected high", 0},
    {4, 2, 18, kInput, "Input normal", 0},
    {5, 2, 18, kInputHigh, "Input high", 0},
    {6, 2, 8, kProt, "Blue", Colour(kHostBlue)},
    {6, 11, 8, kProt, "Blue", Colour(kHostBlue) | kReverse},
    {6, 22, 8, kProt, "Red", Colour(kHostRed)},
    {6, 31, 8, kProt, "Red", Colour(kHostRed) | kReverse},
    {7, 2, 8, kProt, "Fuchsia", Colour(kHostPink)},
    {7, 11, 8, kProt, "Fuchsia", Colour(kHostPink) | kReverse},
    {7, 22, 8, kProt, "Lime", Colour(kHostGreen)},
    {7, 31, 8, kProt, "Lime", Colour(kHostGreen) | kReverse},
    {8, 2, 8, kProt, "Aqua", Colour(kHostTurquoise)},
    {8, 11, 8, kProt, "Aqua", Colour(kHostTurquoise) | kReverse},
    {8, 22, 8, kProt, "Yellow", Colour(kHostYellow)},
    {8, 31, 8, kProt, "Yellow", Colour(kHostYellow) | kReverse},
    {9, 2, 8, kProt, "White", Colour(kHostWhite)},
    {9, 11, 8, kProt, "White", Colour(kHostWhite) | kReverse},
};

// A field whose attribute set is taken as given.
class TSampleFieldObject : public TZebField {
 public:
  TSampleFieldObject(const TSampleField& s)
      : TZebField(TScreenPreview::kCols, TScreenPreview::kRows) {
    SetRow(static_cast<int16_t>(s.row));
    SetCol(static_cast<int16_t>(s.col));
    SetLen(static_cast<int16_t>(s.len));
    StoreData(s.text);
    v_.Attr = s.attr;
    SetEab(s.eab);
  }
};

class TSampleScreen : public TZebScreen {
 public:
  explicit TSampleScreen(const TScreenProps& props) {
    SetSessionKind("TN3270");
    props_.Assign(props);
    SetRows(TScreenPreview::kRows);
    SetCols(TScreenPreview::kCols);
    TZEBFields& fields = OwnFields();
    fields.StartScreen(TScreenPreview::kRows, TScreenPreview::kCols);
    for (const TSampleField& s : kSample) fields.Add(std::make_unique<TSampleFieldObject>(s));
    RefreshScreen();
  }
};

double Number(const TFormFields& fields, const char* name, double low, double high) {
  std::string_view text = fields.Value(name);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(v >= low) ||
      !(v <= high))
    throw EFormRefused(std::string(name) + ": not a usable number");
  return v;
}

}  // namespace

TPreviewCanvas TScreenPreview::ReadCanvas(const TFormFields& fields) {
  TPreviewCanvas c;
  c.w = static_cast<int>(Number(fields, "w", 1, 4096));
  c.h = static_cast<int>(Number(fields, "h", 1, 4096));
  c.dpr = Number(fields, "dpr", 0.25, 8);
  std::string_view family = fields.Value("family");
  if (family.size() > 128) throw EFormRefused("family: too long");
  c.metrics.Family = std::string(family);
  c.metrics.Asc = Number(fields, "asc", 0, 1000);
  c.metrics.Desc = Number(fields, "desc", 0, 1000);
  c.metrics.AdvX = Number(fields, "advX", 0, 1000);
  if (c.metrics.Asc + c.metrics.Desc <= 0 || c.metrics.AdvX <= 0)
    throw EFormRefused("The face metrics are empty");
  std::string_view bold = fields.Value("bold");
  c.metrics.Bold = EqualsNoCase(bold, "true") || bold == "1";
  return c;
}

std::string TScreenPreview::Answer(const TScreenProps& props, const TPreviewCanvas& canvas) {
  TSampleScreen screen(props);
  screen.SetFontMetrics(canvas.metrics);
  screen.SetBounds(canvas.w, canvas.h);
  const std::string layout = EncodeLayout(screen.Layout());
  TZebCanvas ops;
  screen.PaintFull(ops);
  // The caret on the first input's first cell, as the emulator places it.
  const TSampleField& input = kSample[2];
  const TRect cell = screen.CellRect(input.col - 1, input.row - 1);
  const bool ibeam = props.CursorKind == 1;
  const int32_t cw = ibeam ? 1 : screen.ColWidth();
  const int32_t ch = ibeam ? screen.RowHeight() - 4 : screen.RowHeight();
  const int32_t top = cell.Top + (ibeam ? 2 : 0);
  TWidgetCaret caret{{cell.Left, top, cw, std::max(ch, 0)}, true};
  std::string out = "{\"layout\":";
  out += layout;
  out += ",\"frame\":";
  out += EncodeFrame(1, true, ops.Json());
  out += ",\"caret\":";
  out += EncodeCaret(caret);
  out += '}';
  return out;
}

}  // namespace zeb
