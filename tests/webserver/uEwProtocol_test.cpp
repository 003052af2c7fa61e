#include "webserver/uEwProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "webserver/uEwHeaders.h"

namespace zeb {
namespace {

class FakeProducer : public IEwProducer {
 public:
  FakeProducer(std::string name, std::function<TAnswer(const TBindStrings&)> fn)
      : name_(std::move(name)), fn_(std::move(fn)) {}
  std::string_view ServerName() const override { return name_; }
  TAnswer Produce(const TBindStrings& vars) override { return fn_(vars); }

 private:
  std::string name_;
  std::function<TAnswer(const TBindStrings&)> fn_;
};

TAnswer Text(std::string body, int status = 200) {
  TAnswer a;
  a.status = status;
  a.contentType = "text/html";
  a.SetBody(std::move(body));
  return a;
}

TBindStrings Vars(const std::string& target) {
  TRequestHead head;
  head.method = "GET";
  head.target = target;
  TBindStrings vars;
  EXPECT_EQ(BuildBindStrings(head, "u", vars), 0);
  return vars;
}

TEST(RequestRoad, StaticTypesGoToTheFirstStoreOfTheDefaultName) {
  TEwProtocolBase registry;
  std::string seenTranslated;
  auto first =
      registry.AddBasic(std::make_shared<FakeProducer>("HALVERN3", [&](const TBindStrings& v) {
        seenTranslated = v.PathTranslated();
        return Text("first");
      }));
  auto second = registry.AddBasic(std::make_shared<FakeProducer>(
      "halvern3", [](const TBindStrings&) { return Text("second"); }));
  auto app = registry.AddApplication(
      std::make_shared<FakeProducer>("localhost", [](const TBindStrings&) { return Text("app"); }));
  TBindStrings vars = Vars("/images/x.gif?ignored=1");
  EXPECT_EQ(*ProcessRequest(vars, registry).body, "first");
  EXPECT_EQ(seenTranslated, "{modulepath}\\images\\x.gif");
  TBindStrings cgi = Vars("/emulator.cgi");
  EXPECT_EQ(*ProcessRequest(cgi, registry).body, "app");
  TBindStrings root = Vars("/");
  EXPECT_EQ(*ProcessRequest(root, registry).body, "app");

  first.Reset();
  TBindStrings again = Vars("/index.htm");
  EXPECT_EQ(*ProcessRequest(again, registry).body, "second");
  second.Reset();
  TBindStrings gone = Vars("/index.htm");
  EXPECT_EQ(ProcessRequest(gone, registry).status, 404);
}

TEST(RequestRoad, ApplicationsAreAskedInTurnAndNothingGives204) {
  TEwProtocolBase registry;
  int asked = 0;
  auto silent =
      registry.AddApplication(std::make_shared<FakeProducer>("a", [&](const TBindStrings&) {
        ++asked;
        TAnswer a;
        a.status = 204;
        return a;
      }));
  TBindStrings vars = Vars("/App.cgi");
  TAnswer answer = ProcessRequest(vars, registry);
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.BodySize(), 0u);
  auto talker = registry.AddApplication(
      std::make_shared<FakeProducer>("b", [](const TBindStrings&) { return Text("second app"); }));
  TBindStrings vars2 = Vars("/App.cgi");
  EXPECT_EQ(*ProcessRequest(vars2, registry).body, "second app");
  EXPECT_EQ(asked, 2);
}

TEST(RequestRoad, FailuresBecomeGenericPages) {
  TEwProtocolBase registry;
  auto app = registry.AddApplication(
      std::make_shared<FakeProducer>("a", [](const TBindStrings& v) -> TAnswer {
        if (v.Path() == "/throw.cgi") throw std::runtime_error("secret detail of the failure");
        if (v.Path() == "/missing.cgi") throw EHttpError(404, "no such page");
        throw 42;
      }));
  for (const char* path : {"/throw.cgi", "/other.cgi"}) {
    TBindStrings vars = Vars(path);
    TAnswer answer = ProcessRequest(vars, registry);
    EXPECT_EQ(answer.status, 500) << path;
    EXPECT_EQ(answer.body->find("secret detail"), std::string::npos);
    EXPECT_NE(answer.body->find("incident"), std::string::npos);
  }
  TBindStrings missing = Vars("/missing.cgi");
  EXPECT_EQ(ProcessRequest(missing, registry).status, 404);
}

TEST(RequestRoad, RedirectLocations) {
  struct Case {
    const char* path;
    const char* location;
    const char* header;  // nullptr: refused with 500
  } cases[] = {
      {"/emulator.cgi", "default.htm", "/default.htm"},
      {"/x/y.cgi", "a/b.htm", "/x/a/b.htm"},
      {"/x/y.cgi", "/index.htm", "/index.htm"},
      {"/", "default.htm", "/default.htm"},
      {"/x.cgi", "x\"><script>", "/x%22%3E%3Cscript%3E"},
      {"/x.cgi", "a b.htm?q=é", "/a%20b.htm?q=%C3%A9"},
      {"/x.cgi", "//evil.example", nullptr},
      {"/x.cgi", "/\\evil.example", nullptr},
      {"/x.cgi", "", nullptr},
      {"/x.cgi", "a\r\nSet-Cookie: x=1", nullptr},
      {"/x.cgi", "a\tb", nullptr},
  };
  for (const Case& c : cases) {
    TEwProtocolBase registry;
    auto app =
        registry.AddApplication(std::make_shared<FakeProducer>("a", [&](const TBindStrings&) {
          TAnswer a;
          a.status = 302;
          a.location = c.location;
          return a;
        }));
    TBindStrings vars = Vars(c.path);
    TAnswer answer = ProcessRequest(vars, registry);
    if (!c.header) {
      EXPECT_EQ(answer.status, 500) << c.location;
      continue;
    }
    EXPECT_EQ(answer.status, 302) << c.location;
    EXPECT_EQ(answer.location, c.header);
    EXPECT_EQ(*answer.body, RefreshPage(c.location));
  }
  EXPECT_EQ(RefreshPage("default.htm"),
            "<html><head><meta http-equiv=\"REFRESH\" "
            "content=\"0;URL=default.htm\"></head><body></body></html>");
  EXPECT_EQ(RefreshPage("x\"><script>").find("<script>"), std::string::npos);
}

TEST(AnswerHeaders, SecurityHeadersCachingAndCheckedValues) {
  TAnswer file;
  file.contentType = "image/gif";
  file.fromStore = true;
  file.lastModified = 1039207276;
  file.SetBody("GIF");
  THeaderLines lines;
  ASSERT_TRUE(BuildAnswerHeaders(file, lines));
  auto has = [&](const char* name, const std::string& value) {
    for (const auto& [n, v] : lines)
      if (n == name && v == value) return true;
    return false;
  };
  EXPECT_TRUE(has("X-Content-Type-Options", "nosniff"));
  EXPECT_TRUE(has("Referrer-Policy", "same-origin"));
  EXPECT_TRUE(has("Content-Security-Policy", std::string(kContentSecurityPolicy)));
  EXPECT_TRUE(has("Cache-Control", "no-cache"));
  EXPECT_TRUE(has("Last-Modified", "Fri, 06 Dec 2002 20:41:16 GMT"));
  EXPECT_TRUE(has("Content-Type", "image/gif"));

  TAnswer app;
  app.cookies = {{"zeb_sid", "abc"}, {"second", "2"}};
  ASSERT_TRUE(BuildAnswerHeaders(app, lines));
  EXPECT_TRUE(has("Cache-Control", "no-store"));
  EXPECT_TRUE(has("Content-Type", "text/html; charset=utf-8"));
  EXPECT_TRUE(has("Set-Cookie", "zeb_sid=abc; Path=/; HttpOnly; SameSite=Strict"));
  EXPECT_TRUE(has("Set-Cookie", "second=2; Path=/; HttpOnly; SameSite=Strict"));

  const std::vector<TAnswerCookie> badCookies[] = {
      {{"a b", "1"}}, {{"ok", "x;y"}}, {{"ok", "v"}, {"", "v"}}};
  for (const auto& cookies : badCookies) {
    TAnswer bad;
    bad.cookies = cookies;
    EXPECT_FALSE(BuildAnswerHeaders(bad, lines));
  }
  TAnswer badType;
  badType.contentType = "text/html\r\nX: y";
  EXPECT_FALSE(BuildAnswerHeaders(badType, lines));
  std::string wire = SerializeAnswer(badType, false, 0);
  EXPECT_EQ(wire.rfind("HTTP/1.1 500 ", 0), 0u);
  EXPECT_EQ(wire.find("X: y"), std::string::npos);
}

// The head as written: status line with its reason, the headers, Date,
// Connection only when the connection ends, Content-Length also for HEAD.
TEST(AnswerHead, StatusLineReasonAndTheWritersHeaders) {
  const std::pair<int, const char*> reasons[] = {{200, "OK"},
                                                 {204, "No Content"},
                                                 {303, "See Other"},
                                                 {400, "Bad Request"},
                                                 {403, "Forbidden"},
                                                 {404, "Not Found"},
                                                 {409, "Conflict"},
                                                 {422, "Unprocessable Content"},
                                                 {501, "Not Implemented"},
                                                 {502, "Bad Gateway"},
                                                 {503, "Service Unavailable"}};
  for (const auto& [status, reason] : reasons) {
    TAnswer answer;
    answer.status = status;
    std::string head;
    ASSERT_TRUE(AppendAnswerHead(answer, true, 0, head));
    EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n", 0), 0u)
        << head;
  }
  TAnswer page;
  page.SetBody("hello");
  std::string head = "kept";
  ASSERT_TRUE(AppendAnswerHead(page, false, 0, head));
  EXPECT_EQ(head.rfind("keptHTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(head.find("\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\nConnection: close\r\n"
                      "Content-Length: 5\r\n\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(SerializeAnswer(page, true, 0).find("hello"), std::string::npos);
  TAnswer bad;
  bad.location = "/x\r\nSet-Cookie: a=b";
  head = "kept";
  EXPECT_FALSE(AppendAnswerHead(bad, true, 0, head));
  EXPECT_EQ(head, "kept");
}

}  // namespace
}  // namespace zeb
