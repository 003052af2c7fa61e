#include "webserver/uEwEscape.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "webserver/uEwHttpDate.h"

namespace zeb {
namespace {

TEST(Escapers, EachContext) {
  EXPECT_EQ(HtmlText("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  EXPECT_EQ(HtmlAttr("x\"><script>"), "x&quot;&gt;&lt;script&gt;");
  EXPECT_EQ(JsString("a\"b\\c</script>&\n"), "\"a\\\"b\\\\c\\u003c/script\\u003e\\u0026\\n\"");
  EXPECT_EQ(JsString("\xe2\x80\xa8|\xe2\x80\xa9|\xc3\xa9"), "\"\\u2028|\\u2029|\xc3\xa9\"");
  EXPECT_EQ(JsString("\xff"), "\"\\ufffd\"");
  EXPECT_EQ(JsString(std::string("\x01", 1)), "\"\\u0001\"");
  EXPECT_EQ(UrlComponent("a b/c?d=é~"), "a%20b%2Fc%3Fd%3D%C3%A9~");
  // White space as references, so a reader's normalisation keeps it; the
  // apostrophe needs none between double quotes.
  EXPECT_EQ(XmlAttr("<a&\"b'>\t\n\r\xc3\xa9"), "&lt;a&amp;&quot;b'&gt;&#9;&#10;&#13;\xc3\xa9");
  std::string out = "x=\"";
  AppendXmlAttr(out, "1 < 2");
  EXPECT_EQ(out, "x=\"1 &lt; 2");
}

TEST(Escapers, JsonForAScriptBlockCannotEndItOrStartMarkup) {
  struct Case {
    boost::json::value value;
    std::string expected;
  };
  const Case cases[] = {
      {boost::json::value_from(std::vector<std::string>{"a", "b"}), R"(["a","b"])"},
      {boost::json::parse(R"({"names":["</script><b>x&y"],"sel":"z"})"),
       R"({"names":["\u003c/script\u003e\u003cb\u003ex\u0026y"],"sel":"z"})"},
      {boost::json::string("\xe2\x80\xa8|\xe2\x80\xa9|\xc3\xa9\""),
       "\"\\u2028|\\u2029|\xc3\xa9\\\"\""},
      {boost::json::parse(R"({"display":true,"socks":false})"),
       R"({"display":true,"socks":false})"},
      {boost::json::string("<!--"), R"("\u003c!--")"},
  };
  for (const Case& c : cases) {
    std::string out = JsonForScript(c.value);
    EXPECT_EQ(out, c.expected);
    // The escapes read back as the same value.
    EXPECT_EQ(boost::json::parse(out), c.value) << out;
  }
}

TEST(Escapers, HeaderAndCookieChecks) {
  EXPECT_TRUE(IsSafeHeaderValue("/x/a.htm?x=1"));
  EXPECT_FALSE(IsSafeHeaderValue("a\r\nSet-Cookie: x=1"));
  EXPECT_FALSE(IsSafeHeaderValue(std::string("a\0b", 3)));
  EXPECT_FALSE(IsSafeHeaderValue("a\x7f"));
  EXPECT_TRUE(IsHttpToken("zeb_sid"));
  EXPECT_FALSE(IsHttpToken("a b"));
  EXPECT_FALSE(IsHttpToken(""));
  EXPECT_FALSE(IsHttpToken("a=b"));
  EXPECT_TRUE(IsCookieValue("Abc-_09"));
  EXPECT_FALSE(IsCookieValue("a;b"));
  EXPECT_FALSE(IsCookieValue("a b"));
  EXPECT_FALSE(IsCookieValue("a\"b"));
}

TEST(Escapers, UriCharsArePercentEncoded) {
  EXPECT_EQ(EncodeUriChars("/x\"><script>"), "/x%22%3E%3Cscript%3E");
  EXPECT_EQ(EncodeUriChars("/a b/%41/%zz/é"), "/a%20b/%41/%25zz/%C3%A9");
  EXPECT_EQ(EncodeUriChars("/a\\b"), "/a%5Cb");
  EXPECT_EQ(EncodeUriChars("/ok?x=1&y=[2]"), "/ok?x=1&y=[2]");
}

TEST(Escapers, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  const char* bad[] = {"\xc0\xaf",         "\xe0\x80\xaf", "\xed\xa0\x80",
                       "\xf4\x90\x80\x80", "\xc3",         "\x80"};
  for (const char* text : bad) EXPECT_FALSE(IsValidUtf8(text)) << text;
}

TEST(HttpDates, WrittenAsImfFixdateAndReadInAllThreeForms) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(1039207276), "Fri, 06 Dec 2002 20:41:16 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  const char* bad[] = {"",
                       "yesterday",
                       "Sun, 06 Nov 1994 08:49:37 CET",
                       "Sun, 32 Nov 1994 08:49:37 GMT",
                       "Sun, 06 Foo 1994 08:49:37 GMT",
                       "Sun, 06 Nov 1994 25:49:37 GMT"};
  for (const char* text : bad) EXPECT_EQ(ParseHttpDate(text), -1) << text;
}

}  // namespace
}  // namespace zeb
