#include "platform/uZebCanvas.h"

#include <charconv>
#include <utility>

namespace zeb {

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F && c != 0xE2) continue;
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        break;
    }
    if (c == 0xE2) {
      // U+2028 and U+2029 (E2 80 A8/A9) end lines in some readers.
      if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
           static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
        out.append(s.data() + plain, i - plain);
        out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 2;
        plain = i + 1;
      }
      continue;
    }
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    if (escape) {
      out += escape;
    } else {
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, sizeof u);
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

namespace {

// The integers of an op, each after a comma, gathered on the stack and
// appended at once.
class TNumbers {
 public:
  TNumbers& operator<<(int64_t v) {
    *end_++ = ',';
    end_ = std::to_chars(end_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }
  void AppendTo(std::string& out) const { out.append(buf_, static_cast<size_t>(end_ - buf_)); }

 private:
  char buf_[5 * 21];  // five numbers of up to 20 characters with their commas
  char* end_ = buf_;
};

// Appends one op's JSON array to out.
void AppendOp(std::string& out, const TCanvasOp& op) {
  const char head[] = {'[', '"', op.Kind, '"'};
  out.append(head, sizeof head);
  TNumbers n;
  switch (op.Kind) {
    case 'B':
      n << op.Colour;
      break;
    case 'R':
    case 'S':
      n << op.X << op.Y << op.W << op.H << op.Colour;
      break;
    case 'T': {
      n << op.Row << op.Col;
      n.AppendTo(out);
      out += ',';
      AppendJsonString(out, op.Text);
      TNumbers tail;
      tail << op.Fg << op.Bg << op.Style;
      tail.AppendTo(out);
      out += ']';
      return;
    }
    case 'E':
      n << op.X << op.Y << op.W << op.H;
      n.AppendTo(out);
      out += op.Edge == TEdgeKind::Raised ? ",\"raised\"]" : ",\"sunken\"]";
      return;
    default:
      break;
  }
  n.AppendTo(out);
  out += ']';
}

}  // namespace

std::string TCanvasOp::Json() const {
  std::string out;
  AppendOp(out, *this);
  return out;
}

void TZebCanvas::Clear() {
  TCanvasOp op;
  op.Kind = 'B';
  op.Colour = BrushColor;
  ops_.push_back(std::move(op));
}

void TZebCanvas::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  TCanvasOp op;
  op.Kind = 'R';
  op.X = x, op.Y = y, op.W = w, op.H = h;
  op.Colour = BrushColor;
  ops_.push_back(std::move(op));
}

void TZebCanvas::DrawCellText(int32_t row, int32_t col, std::string utf8) {
  TCanvasOp op;
  op.Kind = 'T';
  op.Row = row, op.Col = col;
  op.Text = std::move(utf8);
  op.Fg = FontColor;
  op.Bg = BrushColor;
  op.Style = FontStyle;
  ops_.push_back(std::move(op));
}

void TZebCanvas::Pixels(int32_t x, int32_t y, int32_t step, int32_t count) {
  if (count < 1) return;
  TCanvasOp op;
  op.Kind = 'S';
  op.X = x, op.Y = y, op.W = step, op.H = count;
  op.Colour = PenColor;
  ops_.push_back(std::move(op));
}

void TZebCanvas::DrawEdge(int32_t x, int32_t y, int32_t w, int32_t h, TEdgeKind kind) {
  if (w <= 0 || h <= 0) return;
  TCanvasOp op;
  op.Kind = 'E';
  op.X = x, op.Y = y, op.W = w, op.H = h;
  op.Edge = kind;
  ops_.push_back(std::move(op));
}

void TZebCanvas::AppendJson(std::string& out) const {
  // About 40 bytes an op besides its text; one growth at most.
  size_t size = out.size() + 2 + ops_.size() * 40;
  for (const TCanvasOp& op : ops_) size += op.Text.size();
  out.reserve(size);
  out += '[';
  bool first = true;
  for (const TCanvasOp& op : ops_) {
    if (!first) out += ',';
    first = false;
    AppendOp(out, op);
  }
  out += ']';
}

std::string TZebCanvas::Json() const {
  std::string out;
  AppendJson(out);
  return out;
}

}  // namespace zeb
