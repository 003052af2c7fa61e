// The answers the configuration pages share: the frame page of a store
// request, and the check of posted free text.
#include "webapp/uISvrConfigPages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/TestWebStore.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {
namespace {

// The value of attribute name in the page's body tag; "-" when absent.
std::string BodyAttribute(const std::string& page, const std::string& name) {
  size_t body = page.find("<body");
  size_t end = page.find('>', body);
  std::string tag = page.substr(body, end - body);
  size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "-";
  at += name.size() + 3;
  return tag.substr(at, tag.find('"', at) - at);
}

TEST(ConfigPages, FrameAnswerCarriesAnEscapedMessageAndASameSiteTarget) {
  auto store = testing::WebStore();
  struct Case {
    std::string message, target;
    std::string dataMessage, dataNavigate;
  };
  const Case cases[] = {
      {"", "ListCnxs", "-", "ListCnxs"},
      {"Saved.", "", "Saved.", "-"},
      {std::string(kReloaded), "listcnxs?x=1&y=2", kReloaded, "listcnxs?x=1&amp;y=2"},
      // The two-character mark is a line break; markup stays text.
      {"A\\nB \"<img src=x>\" & 'c'", "", "A\nB &quot;&lt;img src=x&gt;&quot; &amp; &#39;c&#39;",
       "-"},
      {"", "", "-", "-"},
  };
  for (const Case& c : cases) {
    TWebResponse response;
    SendFrameAnswer(*store, response, c.message, c.target);
    EXPECT_EQ(response.contentType, "text/html");
    EXPECT_EQ(BodyAttribute(response.content, "data-message"), c.dataMessage) << c.message;
    EXPECT_EQ(BodyAttribute(response.content, "data-navigate"), c.dataNavigate) << c.target;
    EXPECT_NE(response.content.find("scripts/frameanswer.js"), std::string::npos);
    EXPECT_EQ(response.content.find("<#"), std::string::npos);
  }
  for (const char* target :
       {"https://evil.example/", "//evil.example/x", "javascript:alert(1)", "a\\b", "list\ncnxs"}) {
    TWebResponse response;
    EXPECT_THROW(SendFrameAnswer(*store, response, "x", target), std::invalid_argument) << target;
  }
}

TEST(ConfigPages, PostedTextTheStoreMayKeep) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"host.example.com", true},
      {"J\xc3\xbcrgen \xe2\x82\xac", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {std::string(127, 'a') + "\xc3\xa9" + std::string(126, 'a'), true},   // 255 bytes
      {std::string(128, 'a') + "\xc3\xa9" + std::string(126, 'a'), false},  // 256 bytes
      {"a\tb", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"a\xc2\x85", false},  // C1 control
      {"\xff", false},
      {"\xc3", false},
      {"\xed\xa0\x80", false},  // a surrogate
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(PostedTextOk(text), ok) << text;
}

}  // namespace
}  // namespace zeb
