// The form of the HTML emulation, built from screen copies.
#include "webapp/uISvrHtmlScreen.h"
#include "engine/uZebSessionCharset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {
namespace {

THtmlField Text(int row, int col, int len, std::string data, uint32_t color = 0xFF0000) {
  THtmlField f;
  f.name = "R" + std::to_string(row) + "C" + std::to_string(col);
  f.row = row;
  f.col = col;
  f.len = len;
  f.pos = (row - 1) * 80 + col;
  f.data = std::move(data);
  f.color = color;
  return f;
}

THtmlField Input(int row, int col, int len, std::string data, bool visible = true) {
  THtmlField f = Text(row, col, len, std::move(data), 0x8000);
  f.editable = true;
  f.visible = visible;
  return f;
}

THtmlSnapshot Screen(std::vector<THtmlField> fields, int cursor = 0) {
  THtmlSnapshot s;
  s.connected = true;
  s.state = 2;
  s.screenCount = 3;
  s.cursor = cursor;
  s.fields = std::move(fields);
  return s;
}

std::string Body(const std::string& form) {
  size_t b = form.find("<pre>"), e = form.find("</pre>");
  return b == std::string::npos ? std::string() : form.substr(b + 5, e - b - 5);
}

// The value of attribute name in tag ("" when it has none).
std::string Attribute(std::string_view tag, std::string_view name) {
  std::string key = " " + std::string(name) + "=";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  if (tag[at] == '"') return std::string(tag.substr(at + 1, tag.find('"', at + 1) - at - 1));
  return std::string(tag.substr(at, tag.find_first_of(" >", at) - at));
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    size_t end = text.find(';', i);
    std::string_view entity = text.substr(i, end - i + 1);
    out += entity == "&lt;"     ? '<'
           : entity == "&gt;"   ? '>'
           : entity == "&quot;" ? '"'
           : entity == "&#39;"  ? '\''
                                : '&';
    i = end;
  }
  return out;
}

// The screen as the page draws it, one string per row with one character per
// cell: tags dropped, entities decoded, each input box as its value padded to
// its SIZE, and every character outside ASCII as '*'.
std::vector<std::string> Cells(const std::string& form) {
  std::string body = Body(form);
  std::vector<std::string> rows(1);
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '<') {
      size_t end = body.find('>', i);
      std::string_view tag(body.data() + i, end - i + 1);
      if (tag.starts_with("<INPUT")) {
        std::string value = Unescaped(Attribute(tag, "VALUE"));
        value.resize(static_cast<size_t>(std::stoi(Attribute(tag, "SIZE"))), ' ');
        rows.back() += value;
      }
      i = end + 1;
    } else if (c == '&') {
      size_t end = body.find(';', i);
      rows.back() += Unescaped(body.substr(i, end - i + 1));
      i = end + 1;
    } else if (c == '\r' && body.compare(i, 2, "\r\n") == 0) {
      rows.emplace_back();
      i += 2;
    } else if (static_cast<uint8_t>(c) >= 0x80) {
      rows.back() += '*';
      for (++i; i < body.size() && (static_cast<uint8_t>(body[i]) & 0xC0) == 0x80;) ++i;
    } else {
      rows.back() += c;
      ++i;
    }
  }
  return rows;
}

// The screen input tags of a form, in order.
std::vector<std::string> InputTags(const std::string& form) {
  std::vector<std::string> tags;
  for (size_t at = form.find("<INPUT TYPE=\""); at != std::string::npos;
       at = form.find("<INPUT TYPE=\"", at + 1))
    tags.push_back(form.substr(at, form.find('>', at) - at + 1));
  return tags;
}

TEST(HtmlClassCode, LettersFollowProtectionIntensityHighlightAndColour) {
  struct Case {
    bool editable, high, reverse, underline;
    uint32_t color;
    const char* code;
  } cases[] = {
      {false, false, false, false, 0xFF0000, "PNNB"},
      {true, false, false, false, 0x8000, "UNNG"},
      {false, true, false, false, 0xFFFFFF, "PHNW"},
      {false, false, true, true, 0xFF, "PNRR"},
      {false, false, false, true, 0xFFFF, "PNUY"},
      {false, false, false, false, 0xFF00FF, "PNNP"},
      {false, false, false, false, 0xFFFF00, "PNNC"},
      {false, false, false, false, 0, "PNND"},
      {false, false, false, false, 0x123456, "PNN"},
  };
  for (const auto& c : cases) {
    THtmlField f;
    f.editable = c.editable;
    f.high = c.high;
    f.reverse = c.reverse;
    f.underline = c.underline;
    f.color = c.color;
    EXPECT_EQ(HtmlClassCode(f), c.code);
  }
}

TEST(HtmlEmuRenderScreen, HiddenFieldsInOrderWithStatus) {
  THtmlSnapshot s = Screen({Input(3, 8, 8, "")}, 168);
  s.locked = true;
  s.kind = "TN5250";
  s.notice = "Keyboard locked: key not sent";
  std::string form = HtmlEmuRenderScreen(s, 7);
  EXPECT_EQ(form.substr(0, form.find("<pre>")),
            "<FORM NAME=\"ZebForm\" ACTION=\"emulator.cgi\" METHOD=\"POST\" data-kind=\"TN5250\" "
            "data-rows=\"24\" data-cols=\"80\" data-cursor=\"168\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hAID\" VALUE=\"ENTER\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hKEYS\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hCSR\" VALUE=\"hR3C8\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hSID\" VALUE=\"3\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hCNXID\" VALUE=\"7\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hCNXSTATUS\" VALUE=\"IN SESSION\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hINPUTSTATUS\" VALUE=\"X-SYSTEM\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hMSG\" VALUE=\"Keyboard locked: key not sent\">\r\n");
  // The host's own message (a 5250 error) comes first, escaped.
  s.message = "CPF1107 <user>";
  EXPECT_NE(HtmlEmuRenderScreen(s, 7).find("NAME=\"hMSG\" VALUE=\"CPF1107 &lt;user&gt; - Keyboard "
                                           "locked: key not sent\">"),
            std::string::npos);
}

// The keyboard lock the page shows and the status number its status line
// polls: the host's work (X-SYSTEM, 5), or an operator error that holds the
// keyboard until Reset, such as a 5250 host's Write Error Code (X-LOCK, 6).
TEST(HtmlEmuRenderScreen, LockShowsWhetherTheHostWorksOrAnErrorWaitsForReset) {
  const struct Case {
    bool locked, operatorError;
    const char* input;
    int status;
  } cases[] = {{false, false, "", 4}, {true, false, "X-SYSTEM", 5}, {true, true, "X-LOCK", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    THtmlSnapshot s = Screen({Input(3, 8, 8, "")}, 168);
    s.locked = c.locked;
    s.operatorError = c.operatorError;
    EXPECT_NE(HtmlEmuRenderScreen(s, 7).find(std::string("NAME=\"hINPUTSTATUS\" VALUE=\"") +
                                             c.input + "\">"),
              std::string::npos);
    EXPECT_EQ(HtmlStatusNumber(true, 2, c.locked, c.operatorError), c.status);
  }
}

TEST(HtmlEmuRenderScreen, NoScreenWithoutSession) {
  struct Case {
    bool connected;
    int state;
    const char* status;
  } cases[] = {{false, 2, "DISCONNECTED"}, {true, 0, "ON-LINE"}};
  for (const auto& c : cases) {
    THtmlSnapshot s = Screen({Text(1, 2, 5, "HELLO")});
    s.connected = c.connected;
    s.state = c.state;
    std::string form = HtmlEmuRenderScreen(s, 1);
    EXPECT_NE(form.find(std::string("VALUE=\"") + c.status + "\""), std::string::npos);
    EXPECT_EQ(form.find("<pre>"), std::string::npos);
    EXPECT_TRUE(form.ends_with("</FORM>"));
  }
  THtmlSnapshot s = Screen({});
  s.state = 1;
  EXPECT_NE(HtmlEmuRenderScreen(s, 1).find("\"SSCP-LU\""), std::string::npos);
}

TEST(HtmlEmuRenderScreen, EveryCellStandsAtItsColumn) {
  const std::string b40(40, ' ');
  struct Case {
    const char* what;
    std::vector<THtmlField> fields;
    std::vector<std::string> rows;  // the first 40 cells of the first rows
  } cases[] = {
      {"one blank per attribute cell, also right after an input",
       {Text(1, 2, 5, "HELLO"), Text(1, 9, 3, "ABC"), Input(3, 8, 8, "XY"), Text(3, 17, 2, "ZZ")},
       {" HELLO  ABC", "", "       XY       ZZ"}},
      {"an input at column 1: its attribute cell ends the row before",
       {Text(1, 1, 79, "TOP"), Input(2, 1, 5, "ABCDE"), Text(2, 7, 3, "END")},
       {"TOP", "ABCDE END"}},
      {"an input wrapped onto the next row",
       {Text(1, 2, 68, "WRAPPED"), Input(1, 71, 10, "WRAPS ACRO"), Input(2, 1, 10, "SS ROWS"),
        Text(2, 12, 5, "AFTER")},
       {" WRAPPED", "SS ROWS    AFTER"}},
      {"runs of one field (no attribute cell between them)",
       {Text(1, 2, 6, "PLAIN "), Text(1, 8, 3, "RED"), Text(1, 11, 6, " PLAIN")},
       {" PLAIN RED PLAIN"}},
      {"empty first rows stay rows", {Text(3, 2, 2, "AB")}, {"", "", " AB"}},
      {"a hidden protected field is blanks",
       {Text(1, 2, 3, "ABC"), Text(1, 6, 2, "ZZ")},
       {" ABC ZZ"}},
  };
  cases[5].fields[0].visible = false;
  cases[5].rows = {"     ZZ"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> rows = Cells(HtmlEmuRenderScreen(Screen(c.fields), 1));
    ASSERT_EQ(rows.size(), 24u);
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].size(), 80u) << "row " << r + 1 << ": " << rows[r];
      std::string want = r < c.rows.size() ? c.rows[r] : "";
      want.resize(40, ' ');
      EXPECT_EQ(rows[r].substr(0, 40), want) << "row " << r + 1;
    }
  }
  // The wrapped input's second part: its 71st..80th cells on row 1.
  std::vector<std::string> rows = Cells(HtmlEmuRenderScreen(Screen(cases[2].fields), 1));
  EXPECT_EQ(rows[0].substr(70), "WRAPS ACRO");
  // The body starts with the first row's cells, never with a line break
  // (which a browser drops right after <pre>).
  EXPECT_EQ(Body(HtmlEmuRenderScreen(Screen({Text(3, 2, 2, "AB")}), 1)).substr(0, 80),
            std::string(80, ' '));
}

TEST(HtmlEmuRenderScreen, InputsNameTheirAddressWidthAndColours) {
  THtmlField signedField = Input(4, 10, 6, "123");
  signedField.signedNumeric = true;
  signedField.color = 0xFFFF;
  signedField.reverse = true;
  THtmlSnapshot s = Screen({Input(3, 8, 8, "XY"), signedField});
  s.charset = "windows-1252";
  std::vector<std::string> tags = InputTags(HtmlEmuRenderScreen(s, 1));
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0],
            "<INPUT TYPE=\"TEXT\" MAXLENGTH=\"8\" SIZE=\"8\" NAME=\"hR3C8\" class=UNNG "
            "data-pos=\"168\" style=\"width:8ch\" VALUE=\"XY\">");
  EXPECT_EQ(Attribute(tags[1], "data-pos"), "250");
  EXPECT_EQ(Attribute(tags[1], "style"), "width:6ch");
  EXPECT_EQ(Attribute(tags[1], "class"), "UNRY");
  EXPECT_NE(tags[1].find(" data-signed "), std::string::npos);
  EXPECT_EQ(tags[0].find("data-signed"), std::string::npos);
}

TEST(HtmlEmuRenderScreen, SymbolsStandInCellsOfTheirOwnAndNoCharacterHasNoWidth) {
  // windows-1252: bullet and euro sign (symbols a font may lack) each in a
  // cell of its own; e acute and Greek letters as they are; the soft hyphen
  // (from EBCDIC 0xCA) as a hyphen; a control as a blank.
  THtmlSnapshot s = Screen({Text(1, 2, 6, "\x95\x80\xE9\xAD\x01Z")});
  std::string form = HtmlEmuRenderScreen(s, 1);
  EXPECT_NE(form.find(">\xE2\x80\xA2</i><i>\xE2\x82\xAC</i>\xC3\xA9- Z</a>"), std::string::npos)
      << form;
  EXPECT_NE(form.find("<a id=R1C2 class=PNNB><i>"), std::string::npos);
  s.charset = "windows-1253";
  s.fields[0].data = "\xC1\xF9";
  EXPECT_NE(HtmlEmuRenderScreen(s, 1).find(">\xCE\x91\xCF\x89    </a>"), std::string::npos);
}

TEST(HtmlEmuRenderScreen, HostTextIsEscapedAndHiddenTextNeverSent) {
  THtmlSnapshot s = Screen({Text(1, 2, 6, "<b>\"&'"), Input(2, 2, 40, "\"><img src=x onerror=y>"),
                            Input(3, 2, 8, "SECRET", false)});
  std::string form = HtmlEmuRenderScreen(s, 1);
  EXPECT_NE(form.find(">&lt;b&gt;&quot;&amp;&#39;</a>"), std::string::npos);
  EXPECT_NE(form.find("VALUE=\"&quot;&gt;&lt;img src=x onerror=y&gt;\""), std::string::npos);
  EXPECT_EQ(form.find("SECRET"), std::string::npos);
  EXPECT_NE(
      form.find("<INPUT TYPE=\"PASSWORD\" MAXLENGTH=\"8\" SIZE=\"8\" NAME=\"hR3C2\" "
                "class=UNNG data-pos=\"162\" style=\"width:8ch\" VALUE=\"\" autocomplete=\"off\">"),
      std::string::npos);
  EXPECT_EQ(form.find("<b>"), std::string::npos);
}

// A byte is escaped the same wherever it stands in a long text (scanned
// sixteen bytes at a time) as on its own.
TEST(HtmlEmuRenderScreen, EveryByteIsEscapedAlikeAtEveryPlaceOfALongText) {
  auto text = [](const std::string& data) {
    const std::string form =
        HtmlEmuRenderScreen(Screen({Text(1, 2, static_cast<int>(data.size()), data)}), 1);
    const size_t open = form.find("<a id=R1C2 ");
    const size_t begin = form.find('>', open) + 1;
    return form.substr(begin, form.find("</a>", begin) - begin);
  };
  for (int b = 1; b < 256; ++b) {
    const std::string alone = text(std::string(1, static_cast<char>(b)));
    for (int k = 0; k < 34; ++k) {
      const std::string data = std::string(static_cast<size_t>(k), 'x') + static_cast<char>(b) +
                               std::string(static_cast<size_t>(39 - k), 'y');
      ASSERT_EQ(text(data), std::string(static_cast<size_t>(k), 'x') + alone +
                                std::string(static_cast<size_t>(39 - k), 'y'))
          << "byte " << b << " at " << k;
    }
  }
}

TEST(HtmlEmuRenderScreen, SkipsFieldsOutsideTheScreenAndPadsText) {
  THtmlSnapshot s =
      Screen({Text(1, 2, 4, "AB"), Text(30, 1, 4, "NO"), Text(2, 0, 4, "NO"), Text(2, 5, 0, "NO")});
  std::string form = HtmlEmuRenderScreen(s, 1);
  EXPECT_EQ(form.find("NO"), std::string::npos);
  EXPECT_NE(form.find("<a id=R1C2 class=PNNB>AB  </a>"), std::string::npos);
  std::vector<std::string> rows = Cells(form);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], " AB" + std::string(77, ' '));
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r], std::string(80, ' '));
}

TEST(HtmlEmuRenderScreen, NationalCharactersBecomeUtf8) {
  THtmlSnapshot s = Screen({Text(1, 2, 4, "\xE9\xFC\xA3\x80")});
  EXPECT_NE(HtmlEmuRenderScreen(s, 1).find(">\xC3\xA9\xC3\xBC\xC2\xA3<i>\xE2\x82\xAC</i></a>"),
            std::string::npos);
}

TEST(HtmlEmuRenderScreen, AplCellsDrawFromTheLineDrawingSet) {
  // The field text holds the ASCII likeness; the APL codes (CP310) say what
  // the cells show: box corners and lines, a brace, and a plain 'A'.
  THtmlField f = Text(1, 2, 6, "+--+{A");
  f.apl = std::string("\xC5\xA2\xA2\xD5\xC0\x00", 6);
  std::string form = HtmlEmuRenderScreen(Screen({f}), 1);
  EXPECT_NE(form.find("><i>┌</i><i>─</i><i>─</i><i>┐</i><i>{</i>A</a>"), std::string::npos) << form;
  EXPECT_EQ(Cells(form)[0].substr(0, 8), " ****{A ");  // one cell each
}

TEST(HtmlPostedToAnsi, AcceptsWhatTheCodePageHolds) {
  std::string bad;
  EXPECT_EQ(HtmlPostedToAnsi("TSO\xC3\xA9", bad), std::optional<std::string>("TSO\xE9"));
  EXPECT_EQ(HtmlPostedToAnsi("a?b", bad), std::optional<std::string>("a?b"));
  EXPECT_FALSE(HtmlPostedToAnsi("x\xE4\xB8\xAD", bad));
  EXPECT_EQ(bad, "\xE4\xB8\xAD");
  EXPECT_FALSE(HtmlPostedToAnsi("\xC3", bad));
  EXPECT_EQ(bad, "");
}

// One national character per code page, its byte there and its UTF-8.
struct CharsetCase {
  const char* charset;
  const char* ansi;
  const char* utf8;
};
const CharsetCase kCharsetCases[] = {
    {"windows-1252", "\xE9\x80\xA3", "\xC3\xA9\xE2\x82\xAC\xC2\xA3"},  // é € £
    {"", "\xFC\x9C", "\xC3\xBC\xC5\x93"},                              // ü œ
    {"windows-1250", "\xB9\xE8\x8A", "\xC4\x85\xC4\x8D\xC5\xA0"},      // ą č Š
    {"windows-1251", "\xC6\xFF\xA8", "\xD0\x96\xD1\x8F\xD0\x81"},      // Ж я Ё
    {"windows-1253", "\xC1\xF9\xA2", "\xCE\x91\xCF\x89\xCE\x86"},      // Α ω Ά
    {"IBM850", "\x82\x9D\xC9", "\xC3\xA9\xC3\x98\xE2\x95\x94"},        // é Ø ╔
    {"ibm850", "\x8E\xE1", "\xC3\x84\xC3\x9F"},                        // Ä ß
};

TEST(HtmlCharset, FieldTextAndPostsFollowTheSessionCodePage) {
  for (const auto& c : kCharsetCases) {
    SCOPED_TRACE(c.charset);
    THtmlSnapshot s = Screen({Text(1, 2, 8, std::string("<") + c.ansi), Input(2, 2, 8, c.ansi)});
    s.charset = c.charset;
    std::string form = HtmlEmuRenderScreen(s, 1);
    // The text without the boxes of symbols.
    std::string text = form;
    for (const char* box : {"<i>", "</i>"})
      for (size_t at; (at = text.find(box)) != std::string::npos;) text.erase(at, strlen(box));
    EXPECT_NE(text.find(std::string(">&lt;") + c.utf8), std::string::npos) << form;
    EXPECT_NE(form.find(std::string("VALUE=\"") + c.utf8 + "\""), std::string::npos) << form;
    std::string bad;
    EXPECT_EQ(HtmlPostedToAnsi(std::string("A") + c.utf8, bad, c.charset),
              std::optional<std::string>(std::string("A") + c.ansi));
  }
}

TEST(HtmlCharset, ACharacterTheCodePageLacksIsNamed) {
  struct Case {
    const char* charset;
    const char* posted;
    const char* bad;
  } cases[] = {
      {"windows-1252", "ok\xD0\x96", "\xD0\x96"},            // Cyrillic in Latin-1
      {"windows-1251", "\xC3\xA9", "\xC3\xA9"},              // é in Cyrillic
      {"windows-1253", "\xC2\xAA", "\xC2\xAA"},              // ª: a byte Greek leaves undefined
      {"windows-1250", "\xE2\x82\xAC\xC3\xBF", "\xC3\xBF"},  // € fits, ÿ does not
      {"IBM850", "\xE2\x82\xAC", "\xE2\x82\xAC"},            // no euro sign
      {"windows-1252", "\xC2\x81", "\xC2\x81"},              // an undefined byte's control
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    std::string bad;
    EXPECT_FALSE(HtmlPostedToAnsi(c.posted, bad, c.charset));
    EXPECT_EQ(bad, c.bad);
  }
  // Malformed UTF-8 is refused without naming a character.
  for (const char* text : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\x80", "\xF4\x90\x80\x80"}) {
    std::string bad = "x";
    EXPECT_FALSE(HtmlPostedToAnsi(text, bad, "windows-1251"));
    EXPECT_EQ(bad, "");
  }
}

TEST(HtmlCharset, UndefinedBytesAndControlsShowAsBlanks) {
  THtmlSnapshot s = Screen({Text(1, 2, 4, "\xAA\x01\x98Z")});
  s.charset = "windows-1253";
  EXPECT_NE(HtmlEmuRenderScreen(s, 1).find(">   Z</a>"), std::string::npos);
}

// Every byte of every code page shows as one character that takes a cell,
// and that character posted back is the byte as the page showed it, which
// the post treats as no change.
TEST(HtmlCharset, EveryByteShowsAsOneVisibleCellAndPostsBackAsShown) {
  for (const char* name :
       {"windows-1250", "windows-1251", "windows-1252", "windows-1253", "IBM850"}) {
    SCOPED_TRACE(name);
    const TSessionCharset& cs = TSessionCharset::Of(name);
    for (int b = 1; b < 256; ++b) {
      SCOPED_TRACE(b);
      auto byte = static_cast<uint8_t>(b);
      std::string shown = Unescaped(cs.Html(byte));
      std::string bad;
      auto posted = HtmlPostedToAnsi(shown, bad, name);
      ASSERT_TRUE(posted);
      ASSERT_EQ(posted->size(), 1u);
      EXPECT_EQ(static_cast<uint8_t>((*posted)[0]), cs.Shown(byte));
      EXPECT_EQ(HtmlShownText(std::string(1, static_cast<char>(b)), name), *posted);
      char32_t u = cs.ToUnicode(cs.Shown(byte));
      EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0) && u != 0xAD)
          << "no width: " << static_cast<uint32_t>(u);
    }
  }
  EXPECT_EQ(HtmlShownText("A\xAD\x01", "windows-1252"), "A- ");
}

TEST(HtmlEditLayout, NamesPositionsAndLengthsOfInputs) {
  THtmlSnapshot a = Screen({Text(1, 2, 4, "AB"), Input(3, 8, 8, "XY")});
  THtmlSnapshot b = Screen({Text(1, 2, 4, "CD"), Input(3, 8, 8, "ZZ")});
  THtmlSnapshot c = Screen({Input(3, 8, 9, "")});
  EXPECT_EQ(HtmlEditLayout(a), HtmlEditLayout(b));
  EXPECT_NE(HtmlEditLayout(a), HtmlEditLayout(c));
}

TEST(HtmlPostedLine, OnlyATrailingLineEndGoes) {
  struct Case {
    std::string_view posted, kept;
  } cases[] = {
      {"ab\n", "ab"}, {"ab\r\n", "ab"}, {"ab", "ab"},     {"\n", ""},         {"\r\n", ""},
      {"\r", "\r"},   {"ab\r", "ab\r"}, {"a\nb", "a\nb"}, {"ab\n\n", "ab\n"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlPostedLine(c.posted), c.kept) << c.posted;
}

}  // namespace
}  // namespace zeb
