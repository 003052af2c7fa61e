#include "uISvrHtmlScreen.h"

#include <cstdio>

#include "engine/uZebAnsiCharset.h"

namespace zeb {

namespace {

// ANSI host text to UTF-8, escaped for HTML text and attribute values.
void AppendEscaped(std::string& out, std::string_view ansi) {
  for (char ch : ansi) {
    auto byte = static_cast<uint8_t>(ch);
    switch (ch) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      default:
        break;
    }
    if (byte < 0x80) {
      // Control characters cannot stand in a page; the screen shows a blank.
      out += byte < 0x20 || byte == 0x7F ? ' ' : ch;
      continue;
    }
    char32_t u = AnsiToUnicode(byte);
    if (u < 0xA0) {
      out += ' ';
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
}

void Hidden(std::string& out, const char* name, std::string_view value) {
  out += "<INPUT TYPE=HIDDEN NAME=\"";
  out += name;
  out += "\" VALUE=\"";
  AppendEscaped(out, value);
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
  std::string code;
  code += f.editable ? 'U' : 'P';
  code += f.high ? 'H' : 'N';
  code += f.reverse ? 'R' : (f.underline ? 'U' : 'N');
  switch (f.color) {
    case 0:
      code += 'D';
      break;
    case 0x8000:
      code += 'G';
      break;
    case 0xFF0000:
      code += 'B';
      break;
    case 0xFFFF00:
      code += 'C';
      break;
    case 0xFF:
      code += 'R';
      break;
    case 0xFFFF:
      code += 'Y';
      break;
    case 0xFF00FF:
      code += 'P';
      break;
    case 0xFFFFFF:
      code += 'W';
      break;
    default:
      break;
  }
  return code;
}

std::string HtmlEmuRenderScreen(const THtmlSnapshot& screen, int cnxId) {
  std::string out;
  HtmlEmuRenderScreen(screen, cnxId, out);
  return out;
}

void HtmlEmuRenderScreen(const THtmlSnapshot& s, int cnxId, std::string& out) {
  std::string cursorName;
  for (const auto& f : s.fields) {
    if (f.editable && !f.skip && f.pos <= s.cursor && f.pos + f.len >= s.cursor) {
      cursorName = "h" + f.name;
      break;
    }
  }
  out += "<FORM NAME=\"ZebForm\" ACTION=\"emulator.cgi\" METHOD=\"POST\">\r\n";
  Hidden(out, "hAID", "ENTER");
  out += "<INPUT TYPE=HIDDEN NAME=\"hKEYS\">\r\n";
  Hidden(out, "hCSR", cursorName);
  Hidden(out, "hSID", std::to_string(s.screenCount));
  Hidden(out, "hCNXID", std::to_string(cnxId));
  Hidden(out, "hCNXSTATUS", StatusText(s));
  Hidden(out, "hINPUTSTATUS", s.locked ? "X-SYSTEM" : "");
  if (!s.connected || s.state == 0) {
    out += "</FORM>";
    return;
  }
  out += "<pre>";
  int prevRow = 0, prevCol = 0, prevLen = 0;
  bool first = true, noSeparator = false;
  char number[64];
  for (const auto& f : s.fields) {
    if (f.len <= 0 || f.col < 1 || f.col > s.cols || f.row < 1 || f.row > s.rows) continue;
    int gap;
    if (!first && f.row == prevRow) {
      gap = f.col - (prevCol + prevLen + 1);
      if (gap < 0) noSeparator = true;
    } else {
      gap = f.col - 1;
      for (int r = first ? 1 : prevRow; r < f.row; ++r) out += "\r\n";
      noSeparator = true;
    }
    first = false;
    Blanks(out, gap);
    bool input = f.editable && !f.skip;
    if (!input) {
      if (!noSeparator) out += ' ';
      if (f.visible) {
        out += "<a id=";
        AppendEscaped(out, f.name);
        out += " class=";
        out += HtmlClassCode(f);
        out += '>';
        std::string_view text(f.data);
        if (text.size() > static_cast<size_t>(f.len)) text = text.substr(0, f.len);
        AppendEscaped(out, text);
        Blanks(out, f.len - static_cast<int>(text.size()));
        out += "</a>";
      } else {
        Blanks(out, f.len);
      }
      noSeparator = false;
    } else {
      if (!noSeparator) out += ' ';
      out += "<INPUT TYPE=\"";
      out += f.visible ? "TEXT" : "PASSWORD";
      std::snprintf(number, sizeof number, "\" MAXLENGTH=\"%d\" SIZE=\"%d\" NAME=\"h", f.len,
                    f.len);
      out += number;
      AppendEscaped(out, f.name);
      out += "\" VALUE=\"";
      // A non-display field's text never goes to the browser.
      if (f.visible)
        AppendEscaped(out, f.data);
      else
        out += "\" autocomplete=\"off";
      out += "\">";
      noSeparator = true;
    }
    prevRow = f.row;
    prevCol = f.col;
    prevLen = f.len;
  }
  out += "</pre></form>";
}

std::string HtmlEditLayout(const THtmlSnapshot& s) {
  std::string layout;
  for (const auto& f : s.fields) {
    if (!f.editable || f.skip) continue;
    layout += f.name;
    layout += ':';
    layout += std::to_string(f.pos);
    layout += ':';
    layout += std::to_string(f.len);
    layout += ';';
  }
  return layout;
}

std::optional<std::string> HtmlPostedToAnsi(std::string_view utf8, std::string& bad) {
  bad.clear();
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<uint8_t>(utf8[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > utf8.size()) return std::nullopt;
    std::string_view one = utf8.substr(i, n);
    auto ansi = Utf8ToAnsi(one);
    if (!ansi) return std::nullopt;
    if (ansi->size() != 1) return std::nullopt;
    // Utf8ToAnsi puts '?' for a character the set lacks.
    if ((*ansi)[0] == '?' && one != "?") {
      bad = std::string(one);
      return std::nullopt;
    }
    out += (*ansi)[0];
    i += n;
  }
  return out;
}

}  // namespace zeb
