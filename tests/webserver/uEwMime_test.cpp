#include "webserver/uEwMime.h"

#include <gtest/gtest.h>

#include "webserver/uEwBindStrings.h"

namespace zeb {
namespace {

TEST(MimeTable, TypesByExtension) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"script.JS", "text/jscript"},
      {"setup.cab", "application/x-cabinet-win32-x86"},
      {"/", "application/octet-stream"},
      {"emulator.cgi", "application/octet-stream"},
      {"a.b/c", "application/octet-stream"},
      {"a.b\\c", "application/octet-stream"},
      {"index.htm", "text/html"},
      {"INDEX.HTML", "text/html"},
      {"cfg.xsl", "text/xml"},
      {"images/sid1.gif", "image/gif"},
      {"x.jpeg", "image/jpeg"},
      {"favicon.ico", "image/x-icon"},
      {"font.woff2", "font/woff2"},
      {"data.json", "application/json"},
      {"noext", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"/dir.htm/", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeTypeOf(c.name), c.type) << c.name;
}

TEST(MimeTable, QueryIsNeverPartOfTheExtension) {
  TRequestHead head;
  head.method = "GET";
  head.target = "/a.gif?x=1";
  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(head, "u", vars), 0);
  EXPECT_EQ(MimeTypeOf(vars.Path()), "image/gif");
}

TEST(MimeTable, CharsetOnlyInTheHeader) {
  EXPECT_EQ(ContentTypeHeader("text/html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeHeader("text/jscript"), "text/jscript; charset=utf-8");
  EXPECT_EQ(ContentTypeHeader("application/json"), "application/json; charset=utf-8");
  EXPECT_EQ(ContentTypeHeader("image/png"), "image/png");
  EXPECT_EQ(MimeTypeOf("a.htm"), "text/html");  // the table itself stays bare
  EXPECT_TRUE(IsApplicationType("application/octet-stream"));
  EXPECT_TRUE(IsApplicationType("text/x-scriptlet"));
  EXPECT_FALSE(IsApplicationType("Application/Octet-Stream"));
}

}  // namespace
}  // namespace zeb
