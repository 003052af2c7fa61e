// The HTML emulation's view of one host screen: a copy taken on the
// session's strand, the form the browser gets for it, and the checks a
// posted form goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

struct THtmlField {
  std::string name;
  int pos = 0;  // 1-based screen address
  int row = 0, col = 0, len = 0;
  std::string data;  // ANSI text
  bool editable = false, skip = false, visible = true, high = false, reverse = false,
       underline = false;
  bool signedNumeric = false;  // a 5250 signed-numeric field: its last cell holds the sign
  // A 3270 field with APL or line-drawing characters: per byte of data, the
  // character's CP310 code, or 0 for a byte of data itself; else empty.
  std::string apl;
  uint32_t color = 0;
};

struct THtmlSnapshot {
  bool connected = false;
  int state = 0;  // 0 no session, 1 SSCP-LU, 2 LU-LU
  bool locked = false;
  // The keyboard is held by an operator error (the error state a 5250 host
  // sets with Write Error Code) until Reset, not by the host's work.
  bool operatorError = false;
  int screenCount = 0;
  int rows = 24, cols = 80;
  int cursor = 0;  // 1-based address of the cursor
  std::vector<THtmlField> fields;
  // The ANSI code page of the field text (a CodePageCharset name; empty is
  // Windows-1252).
  std::string charset;
  // The session's kind ("TN3270" or "TN5250"), so that the page shows the
  // keys of that kind of terminal.
  std::string kind;
  // What the host tells the operator apart from the screen (the error a
  // 5250 host writes with Write Error Code), in ANSI text; empty for none.
  std::string message;
  // Said to the user on the status line with this screen, such as why the
  // key just pressed was not sent; empty for nothing.
  std::string notice;
};

// The four-letter class of a text run (three letters when the colour has no
// code).
std::string HtmlClassCode(const THtmlField& field);

// The text that replaces the form tag of the emulator page.
std::string HtmlEmuRenderScreen(const THtmlSnapshot& screen, int cnxId);
// Appends the same text to out (kept for the benchmark's reuse of a buffer).
void HtmlEmuRenderScreen(const THtmlSnapshot& screen, int cnxId, std::string& out);

// The status number the status bar polls for: 1 not connected, 2 no
// session, 3 SSCP-LU, 4 LU-LU, 5 LU-LU with the keyboard locked by the host,
// 6 LU-LU with the keyboard held by an operator error until Reset.
constexpr int HtmlStatusNumber(bool connected, int state, bool locked, bool operatorError = false) {
  return !connected ? 1 : state == 0 ? 2 : state == 1 ? 3 : operatorError ? 6 : locked ? 5 : 4;
}

// The editable-field layout of a screen: names, positions and lengths.
std::string HtmlEditLayout(const THtmlSnapshot& screen);
// Appends one input field's part of that layout (the session builds the
// layout of the screen it holds with it, without a copy of the screen).
void HtmlAppendEditLayout(std::string& layout, std::string_view name, int pos, int len);

// A posted text box's value without the line end a browser may add: exactly
// one trailing CR LF or LF goes; a lone CR and everything before stay.
std::string_view HtmlPostedLine(std::string_view value);

// ANSI text as the page shows it: every byte the page shows as another
// character is that character (a control character or a byte the code page
// leaves undefined is a blank, a soft hyphen is a hyphen).
std::string HtmlShownText(std::string_view ansi, std::string_view charset = {});

// A posted text in UTF-8 as text of the session's ANSI code page (a
// CodePageCharset name; empty is Windows-1252); the first character it
// cannot hold is put in bad (as UTF-8) and nothing is returned. Malformed
// UTF-8 also gives nothing, with bad empty.
std::optional<std::string> HtmlPostedToAnsi(std::string_view utf8, std::string& bad,
                                            std::string_view charset = {});

}  // namespace zeb
