// The form of the HTML emulation, built from screen copies.
#include "webapp/uISvrHtmlScreen.h"
#include "webapp/uISvrHtmlCharset.h"

#include <gtest/gtest.h>

#include <string>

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
  std::string form = HtmlEmuRenderScreen(s, 7);
  EXPECT_EQ(form.substr(0, form.find("<pre>")),
            "<FORM NAME=\"ZebForm\" ACTION=\"emulator.cgi\" METHOD=\"POST\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hAID\" VALUE=\"ENTER\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hKEYS\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hCSR\" VALUE=\"hR3C8\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hSID\" VALUE=\"3\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hCNXID\" VALUE=\"7\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hCNXSTATUS\" VALUE=\"IN SESSION\">\r\n"
            "<INPUT TYPE=HIDDEN NAME=\"hINPUTSTATUS\" VALUE=\"X-SYSTEM\">\r\n");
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

TEST(HtmlEmuRenderScreen, OneBlankPerAttributeNoneAfterAnInput) {
  // Row 1: text at column 2 (attribute at 1), text at 9 (attribute at 8).
  // Row 3: input at 8, text right after it at 17 (its attribute at 16).
  THtmlSnapshot s = Screen(
      {Text(1, 2, 5, "HELLO"), Text(1, 9, 3, "ABC"), Input(3, 8, 8, "XY"), Text(3, 17, 2, "ZZ")});
  EXPECT_EQ(Body(HtmlEmuRenderScreen(s, 1)),
            " <a id=R1C2 class=PNNB>HELLO</a>  <a id=R1C9 class=PNNB>ABC</a>\r\n\r\n"
            "       <INPUT TYPE=\"TEXT\" MAXLENGTH=\"8\" SIZE=\"8\" NAME=\"hR3C8\" VALUE=\"XY\">"
            "<a id=R3C17 class=PNNB>ZZ</a>");
}

TEST(HtmlEmuRenderScreen, EmptyFirstRowsSurviveTheLineBreakBrowsersDropAfterPre) {
  // The parser ignores one line break right after <pre>; rows 1 and 2 are
  // empty here and must still be there.
  EXPECT_EQ(Body(HtmlEmuRenderScreen(Screen({Text(3, 2, 2, "AB")}), 1)),
            "\r\n\r\n\r\n <a id=R3C2 class=PNNB>AB</a>");
  EXPECT_EQ(Body(HtmlEmuRenderScreen(Screen({Text(1, 2, 2, "AB")}), 1)),
            " <a id=R1C2 class=PNNB>AB</a>");
}

TEST(HtmlEmuRenderScreen, HostTextIsEscapedAndHiddenTextNeverSent) {
  THtmlSnapshot s = Screen({Text(1, 2, 6, "<b>\"&'"), Input(2, 2, 40, "\"><img src=x onerror=y>"),
                            Input(3, 2, 8, "SECRET", false)});
  std::string form = HtmlEmuRenderScreen(s, 1);
  EXPECT_NE(form.find(">&lt;b&gt;&quot;&amp;&#39;</a>"), std::string::npos);
  EXPECT_NE(form.find("VALUE=\"&quot;&gt;&lt;img src=x onerror=y&gt;\""), std::string::npos);
  EXPECT_EQ(form.find("SECRET"), std::string::npos);
  EXPECT_NE(form.find("<INPUT TYPE=\"PASSWORD\" MAXLENGTH=\"8\" SIZE=\"8\" NAME=\"hR3C2\" "
                      "VALUE=\"\" autocomplete=\"off\">"),
            std::string::npos);
  EXPECT_EQ(form.find("<b>"), std::string::npos);
}

TEST(HtmlEmuRenderScreen, SkipsFieldsOutsideTheScreenAndPadsText) {
  THtmlSnapshot s =
      Screen({Text(1, 2, 4, "AB"), Text(30, 1, 4, "NO"), Text(2, 0, 4, "NO"), Text(2, 5, 0, "NO")});
  std::string body = Body(HtmlEmuRenderScreen(s, 1));
  EXPECT_EQ(body, " <a id=R1C2 class=PNNB>AB  </a>");
}

TEST(HtmlEmuRenderScreen, NationalCharactersBecomeUtf8) {
  THtmlSnapshot s = Screen({Text(1, 2, 4, "\xE9\xFC\xA3\x80")});
  EXPECT_NE(HtmlEmuRenderScreen(s, 1).find(">\xC3\xA9\xC3\xBC\xC2\xA3\xE2\x82\xAC</a>"),
            std::string::npos);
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
    EXPECT_NE(form.find(std::string(">&lt;") + c.utf8), std::string::npos) << form;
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

TEST(HtmlCharset, EveryDefinedByteComesBackFromItsCharacter) {
  for (const char* name :
       {"windows-1250", "windows-1251", "windows-1252", "windows-1253", "IBM850"}) {
    SCOPED_TRACE(name);
    const THtmlCharset& cs = THtmlCharset::Of(name);
    EXPECT_EQ(cs.Name(), name);
    int defined = 0;
    for (int b = 0; b < 256; ++b) {
      char32_t u = cs.ToUnicode(static_cast<uint8_t>(b));
      if (u == 0 && b != 0) continue;
      ++defined;
      EXPECT_EQ(cs.FromUnicode(u), std::optional<uint8_t>(b)) << b;
    }
    EXPECT_GE(defined, 239);
  }
  EXPECT_EQ(THtmlCharset::Of("no-such-set").Name(), "windows-1252");
}

TEST(HtmlCharset, UndefinedBytesAndControlsShowAsBlanks) {
  THtmlSnapshot s = Screen({Text(1, 2, 4, "\xAA\x01\x98Z")});
  s.charset = "windows-1253";
  EXPECT_NE(HtmlEmuRenderScreen(s, 1).find(">   Z</a>"), std::string::npos);
}

TEST(HtmlEditLayout, NamesPositionsAndLengthsOfInputs) {
  THtmlSnapshot a = Screen({Text(1, 2, 4, "AB"), Input(3, 8, 8, "XY")});
  THtmlSnapshot b = Screen({Text(1, 2, 4, "CD"), Input(3, 8, 8, "ZZ")});
  THtmlSnapshot c = Screen({Input(3, 8, 9, "")});
  EXPECT_EQ(HtmlEditLayout(a), HtmlEditLayout(b));
  EXPECT_NE(HtmlEditLayout(a), HtmlEditLayout(c));
}

}  // namespace
}  // namespace zeb
