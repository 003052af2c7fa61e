#include "uISvrHtmlScreen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/uZebBasFld.h"
#include "engine/uZebCp310.h"
#include "engine/uZebSessionCharset.h"
#include "platform/uZebText.h"

namespace zeb {

namespace {

// Bytes that stand in a page as they are: printable ASCII but & < > " '.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> out{};
  for (int b = 0x20; b < 0x7F; ++b)
    out[b] = b != '&' && b != '<' && b != '>' && b != '"' && b != '\'';
  return out;
}();
constexpr bool Plain(uint8_t b) {
  return kPlain[b];
}

// How many bytes from `from` on are plain (kPlain), sixteen at a time.
size_t PlainUntil(std::string_view text, size_t from) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), amp = _mm_set1_epi8('&'),
                lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), quot = _mm_set1_epi8('"'),
                apos = _mm_set1_epi8('\'');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Printable: above 0x1F as a signed byte (so below 0x80), and not 0x7F.
    __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, amp));
    odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)));
    odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(v, quot), _mm_cmpeq_epi8(v, apos)));
    const unsigned stop =
        static_cast<unsigned>(_mm_movemask_epi8(odd)) |
        (~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, low))) & 0xFFFF);
    if (stop != 0) return i + static_cast<size_t>(__builtin_ctz(stop));
  }
#endif
  while (i < text.size() && Plain(static_cast<uint8_t>(text[i]))) ++i;
  return i;
}

// ANSI host text to UTF-8, escaped for HTML text and attribute values. As
// screen cells (`cells`), every character the page draws in a cell of its own
// (TSessionCharset::OwnCell) goes in an element one cell wide, so that a glyph
// the screen's font lacks (drawn from another font) cannot move the cells
// after it.
void AppendEscaped(std::string& out, std::string_view ansi, const TSessionCharset& cs,
                   bool cells = false) {
  const size_t n = ansi.size();
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    i = PlainUntil(ansi, i);
    out.append(ansi.data() + start, i - start);
    if (i == n) break;
    auto byte = static_cast<uint8_t>(ansi[i++]);
    bool own = cells && cs.OwnCell(byte);
    if (own) out += "<i>";
    out += cs.Html(byte);
    if (own) out += "</i>";
  }
}

void Hidden(std::string& out, const char* name, std::string_view value, const TSessionCharset& cs) {
  out += "<INPUT TYPE=HIDDEN NAME=\"";
  out += name;
  out += "\" VALUE=\"";
  AppendEscaped(out, value, cs);
  out += "\">\r\n";
}

void Blanks(std::string& out, int count) {
  if (count > 0) out.append(static_cast<size_t>(count), ' ');
}

const char* StatusText(const THtmlSnapshot& s) {
  if (!s.connected) return "DISCONNECTED";
  switch (s.state) {
    case 1:
      return "SSCP-LU";
    case 2:
      return "IN SESSION";
    default:
      return "ON-LINE";
  }
}

}  // namespace

std::string HtmlClassCode(const THtmlField& f) {
  // The colour's letter; a colour outside the host's eight has none.
  static constexpr std::pair<uint32_t, char> kColorLetters[] = {
      {kColorBlack, 'D'}, {kColorGreen, 'G'},  {kColorBlue, 'B'}, {kColorTurquoise, 'C'},
      {kColorRed, 'R'},   {kColorYellow, 'Y'}, {kColorPink, 'P'}, {kColorWhite, 'W'}};
  std::string code{f.editable ? 'U' : 'P', f.high ? 'H' : 'N',
                   f.reverse ? 'R' : (f.underline ? 'U' : 'N')};
  for (const auto& [color, letter] : kColorLetters)
    if (f.color == color) code += letter;
  return code;
}

std::string HtmlEmuRenderScreen(const THtmlSnapshot& screen, int cnxId) {
  std::string out;
  HtmlEmuRenderScreen(screen, cnxId, out);
  return out;
}

void HtmlEmuRenderScreen(const THtmlSnapshot& s, int cnxId, std::string& out) {
  const TSessionCharset& cs = TSessionCharset::Of(s.charset);
  std::string cursorName;
  for (const auto& f : s.fields) {
    if (f.editable && !f.skip && f.pos <= s.cursor && f.pos + f.len >= s.cursor) {
      cursorName = "h" + f.name;
      break;
    }
  }
  // The page's scripts read the screen's size, the host's cursor and the
  // session's kind here.
  out += "<FORM NAME=\"ZebForm\" ACTION=\"emulator.cgi\" METHOD=\"POST\" data-kind=\"";
  AppendEscaped(out, s.kind, cs);
  out += "\" data-rows=\"";
  AppendDecimal(out, s.rows);
  out += "\" data-cols=\"";
  AppendDecimal(out, s.cols);
  out += "\" data-cursor=\"";
  AppendDecimal(out, s.cursor);
  out += "\">\r\n";
  Hidden(out, "hAID", "ENTER", cs);
  out += "<INPUT TYPE=HIDDEN NAME=\"hKEYS\">\r\n";
  Hidden(out, "hCSR", cursorName, cs);
  Hidden(out, "hSID", std::to_string(s.screenCount), cs);
  Hidden(out, "hCNXID", std::to_string(cnxId), cs);
  Hidden(out, "hCNXSTATUS", StatusText(s), cs);
  Hidden(out, "hINPUTSTATUS", s.operatorError ? "X-LOCK" : s.locked ? "X-SYSTEM" : "", cs);
  // The status line's message: the host's, then why a key was not sent.
  std::string message = s.message;
  if (!message.empty() && !s.notice.empty()) message += " - ";
  Hidden(out, "hMSG", message + s.notice, cs);
  if (!s.connected || s.state == 0) {
    out += "</FORM>";
    return;
  }
  // A grid of rows x cols cells: each row is written in full, every cell
  // that no field covers (a field's attribute cell) as a blank, so that
  // every character stands at its column.
  out += "<pre>";
  int row = 1, col = 1;  // the next cell to write
  auto endRowsBefore = [&](int until) {
    for (; row < until; ++row, col = 1) {
      Blanks(out, s.cols - col + 1);
      out += "\r\n";
    }
  };
  for (const auto& f : s.fields) {
    if (f.len <= 0 || f.col < 1 || f.col > s.cols || f.row < 1 || f.row > s.rows) continue;
    if (f.row < row) continue;
    endRowsBefore(f.row);
    // A field never reaches past its row or back over cells already written.
    int skip = col > f.col ? col - f.col : 0;
    int len = std::min(f.len, s.cols - f.col + 1) - skip;
    if (len <= 0) continue;
    Blanks(out, f.col - col);
    col = f.col + skip + len;
    // An input box only for a field whose first cell is free: the box must
    // post back the field from its start.
    if (!f.editable || f.skip || skip > 0) {
      if (!f.visible) {
        Blanks(out, len);
        continue;
      }
      out += "<a id=";
      AppendEscaped(out, f.name, cs);
      out += " class=";
      out += HtmlClassCode(f);
      out += '>';
      std::string_view text(f.data);
      text = text.substr(std::min(text.size(), static_cast<size_t>(skip)));
      if (text.size() > static_cast<size_t>(len)) text = text.substr(0, len);
      if (f.apl.empty()) {
        AppendEscaped(out, text, cs, true);
      } else {  // APL cells drawn from CP310, each a cell of its own
        for (size_t k = 0; k < text.size(); ++k) {
          const size_t at = k + static_cast<size_t>(skip);
          const auto code = at < f.apl.size() ? static_cast<uint8_t>(f.apl[at]) : uint8_t{0};
          if (!code) {
            AppendEscaped(out, text.substr(k, 1), cs, true);
            continue;
          }
          // The set's ASCII characters go through the escaping; the others
          // need none.
          const std::string ch = Cp310ToUtf8(code);
          out += "<i>";
          if (ch.size() == 1)
            AppendEscaped(out, ch, cs);
          else
            out += ch;
          out += "</i>";
        }
      }
      Blanks(out, len - static_cast<int>(text.size()));
      out += "</a>";
      continue;
    }
    out += "<INPUT TYPE=\"";
    out += f.visible ? "TEXT" : "PASSWORD";
    out += "\" MAXLENGTH=\"";
    AppendDecimal(out, len);
    out += "\" SIZE=\"";
    AppendDecimal(out, len);
    out += "\" NAME=\"h";
    AppendEscaped(out, f.name, cs);
    out += "\" class=";
    out += HtmlClassCode(f);
    out += " data-pos=\"";
    AppendDecimal(out, f.pos + skip);
    out += "\" style=\"width:";
    AppendDecimal(out, len);
    out += "ch\"";
    if (f.signedNumeric) out += " data-signed";
    out += " VALUE=\"";
    // A non-display field's text never goes to the browser.
    if (f.visible)
      AppendEscaped(out, f.data, cs);
    else
      out += "\" autocomplete=\"off";
    out += "\">";
  }
  endRowsBefore(s.rows);
  Blanks(out, s.cols - col + 1);
  out += "</pre></form>";
}

void HtmlAppendEditLayout(std::string& layout, std::string_view name, int pos, int len) {
  layout += name;
  layout += ':';
  AppendDecimal(layout, pos);
  layout += ':';
  AppendDecimal(layout, len);
  layout += ';';
}

std::string HtmlEditLayout(const THtmlSnapshot& s) {
  std::string layout;
  for (const auto& f : s.fields)
    if (f.editable && !f.skip) HtmlAppendEditLayout(layout, f.name, f.pos, f.len);
  return layout;
}

std::string_view HtmlPostedLine(std::string_view value) {
  if (value.ends_with('\n')) value.remove_suffix(value.ends_with("\r\n") ? 2 : 1);
  return value;
}

std::string HtmlShownText(std::string_view ansi, std::string_view charset) {
  const TSessionCharset& cs = TSessionCharset::Of(charset);
  std::string shown(ansi);
  for (char& c : shown) c = static_cast<char>(cs.Shown(static_cast<uint8_t>(c)));
  return shown;
}

std::optional<std::string> HtmlPostedToAnsi(std::string_view utf8, std::string& bad,
                                            std::string_view charset) {
  const TSessionCharset& cs = TSessionCharset::Of(charset);
  bad.clear();
  std::string out;
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    if (static_cast<uint8_t>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    char32_t ch;
    const size_t len = DecodeUtf8(utf8, i, ch);
    if (len == 0) return std::nullopt;
    auto byte = cs.FromUnicode(ch);
    if (!byte) {
      bad = std::string(utf8.substr(i, len));
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
    i += len;
  }
  return out;
}

}  // namespace zeb
