#include "webserver/uEwBindStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webserver/uEwWebRequest.h"

namespace zeb {
namespace {

TRequestHead Get(std::string target,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  TRequestHead head;
  head.method = "GET";
  head.target = std::move(target);
  head.headers = std::move(headers);
  head.remoteAddr = "127.0.0.1";
  head.serverPort = 8270;
  return head;
}

std::vector<std::string> Names(const TBindStrings& vars) {
  std::vector<std::string> names;
  for (std::string_view line : vars.Lines()) names.emplace_back(line.substr(0, line.find('=')));
  return names;
}

TEST(BindStrings, OrdinaryGetGivesTheLinesInOrder) {
  TRequestHead head = Get("/getscrxml.cgi?ScrId=7", {{"Host", "127.0.0.1:8270"},
                                                     {"User-Agent", "Mozilla/5.0"},
                                                     {"Accept", "*/*"},
                                                     {"Cookie", "zeb_sid=abc; zeb_auth=SECRET"},
                                                     {"Referer", "http://127.0.0.1:8270/"},
                                                     {"Connection", "keep-alive"}});
  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(head, "alice", vars), 0);
  EXPECT_EQ(Names(vars),
            (std::vector<std::string>{
                "SERVER_PROTOCOL", "REQUEST_METHOD", "HTTP_CONTENT_LENGTH", "HTTP_USER",
                "HTTP_USER_AGENT", "HTTP_ACCEPT", "HTTP_CONTENT_ENCODING", "HTTP_SCHEME",
                "HTTP_HOST", "PATH_INFO", "QUERY_STRING", "URL", "HTTP_COOKIE", "HTTP_REFERER",
                "HTTP_CONNECTION", "REMOTE_ADDR", "SERVER_PORT"}));
  EXPECT_EQ(vars.Value("server_protocol"), "HTTP/1.1");
  EXPECT_EQ(vars.Value("HTTP_CONTENT_LENGTH"), "0");
  EXPECT_EQ(vars.Value("HTTP_USER"), "alice");
  EXPECT_EQ(vars.Value("HTTP_SCHEME"), "http");
  EXPECT_EQ(vars.Value("PATH_INFO"), "/getscrxml.cgi");
  EXPECT_EQ(vars.Value("QUERY_STRING"), "ScrId=7");
  EXPECT_EQ(vars.Value("URL"), "/getscrxml.cgi?ScrId=7");
  EXPECT_EQ(vars.Value("HTTP_COOKIE"), "zeb_sid=abc");
  EXPECT_EQ(vars.Value("SERVER_PORT"), "8270");
  EXPECT_FALSE(vars.Has("HTTP_PASSWORD"));
  for (std::string_view line : vars.Lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos);
}

TEST(BindStrings, FirstLineWinsAndMissingNamesReadEmpty) {
  TBindStrings vars;
  vars.Add("HTTP_USER", "first");
  vars.Add("http_user", "second");
  EXPECT_EQ(vars.Value("Http_User"), "first");
  EXPECT_EQ(vars.Value("SCRIPT_NAME"), "");
  EXPECT_FALSE(vars.Has("SCRIPT_NAME"));
}

TEST(BindStrings, InvalidPathsAreRefused) {
  const char* bad[] = {"/%2e%2e/x", "/a%2fb", "/a%5cb", "/a%00b", "/a\\b",     "/..",
                       "/./x",      "//etc",  "/a//b",  "/a%zz",  "/a%4",      "/%c3%28",
                       "/a%0ab",    "/a%7fb", "x/y",    "*",      "http://h/x"};
  for (const char* target : bad) {
    TBindStrings vars;
    EXPECT_EQ(BuildBindStrings(Get(target), "u", vars), 400) << target;
  }
  const std::pair<const char*, const char*> good[] = {{"/", "/"},
                                                      {"/a/", "/a/"},
                                                      {"/a%20b.htm", "/a b.htm"},
                                                      {"/%C3%A9t%C3%A9.htm", "/été.htm"},
                                                      {"/a.b/c..d", "/a.b/c..d"}};
  for (const auto& [target, path] : good) {
    TBindStrings vars;
    ASSERT_EQ(BuildBindStrings(Get(target), "u", vars), 0) << target;
    EXPECT_EQ(vars.Path(), path);
  }
}

TEST(BindStrings, QueryFieldsAreDecodedOncePerField) {
  auto fields = SplitFormFields("a=%26b&c=1&d=%2541&e+f=g+h&flag&=v&&");
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"a", "&b"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"c", "1"}));
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"d", "%41"}));
  EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"e f", "g h"}));
  EXPECT_EQ(fields[4], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"", "v"}));

  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(Get("/x.cgi?A=1&a=2&%2541=z"), "u", vars), 0);
  EXPECT_EQ(vars.Value("QUERY_STRING"), "A=1&a=2&%2541=z");  // raw
  TWebRequest request(vars);
  EXPECT_EQ(request.QueryFields().Value("a"), "1");
  EXPECT_EQ(request.QueryFields().Value("%41"), "z");
}

TEST(BindStrings, PostedBytesStayIntact) {
  TRequestHead head = Get("/upd.cgi", {{"Content-Type", "application/octet-stream"}});
  head.method = "POST";
  head.body = std::string(
      "0123456\0"
      "89abcdefg",
      17);
  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(head, "u", vars), 0);
  EXPECT_EQ(vars.Value("HTTP_CONTENT_LENGTH"), "17");
  EXPECT_EQ(vars.Value("HTTP_CONTENT_ENCODING"), "application/octet-stream");
  EXPECT_EQ(vars.Value("HTTP_CONTENT_TYPE"), "application/octet-stream");
  TWebRequest request(vars);
  EXPECT_EQ(request.GetStringVariable(TWebRequest::kContentIndex), head.body);
  EXPECT_EQ(request.GetIntegerVariable(16), 17);
  EXPECT_TRUE(request.ContentFields().Items().empty());  // not a form: not split
  char part[10];
  EXPECT_EQ(request.ReadClient(part, 10), 10u);
  EXPECT_EQ(request.ReadString(100), std::string("abcdefg"));
  EXPECT_EQ(request.ReadString(5), "");
}

TEST(BindStrings, AuthorizationNeverReachesAVariable) {
  TRequestHead head = Get("/x.cgi", {{"Authorization", "Basic dXNlcjpwYXNzd29yZA=="},
                                     {"Cookie", "zeb_auth=tok; other=1"}});
  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(head, "u", vars), 0);
  for (std::string_view line : vars.Lines()) {
    EXPECT_EQ(line.find("dXNlcjpwYXNzd29yZA"), std::string::npos) << line;
    EXPECT_EQ(line.find("tok"), std::string::npos) << line;
  }
  TWebRequest request(vars);
  EXPECT_EQ(request.GetStringVariable(TWebRequest::kAuthorizationIndex), "");
  EXPECT_EQ(request.GetFieldByName("HTTP_AUTHORIZATION"), "");
  EXPECT_EQ(request.GetStringVariable(27), "other=1");
}

TEST(BindStrings, FormBodiesAreSplit) {
  TRequestHead head =
      Get("/f.cgi?x=q", {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}});
  head.method = "POST";
  head.body = "Name=a%26b&NAME=second&x=body";
  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(head, "u", vars), 0);
  TWebRequest request(vars);
  EXPECT_EQ(request.ContentFields().Value("name"), "a&b");
  EXPECT_EQ(request.ContentFields().Value("x"), "body");
  EXPECT_EQ(request.QueryFields().Value("X"), "q");
  EXPECT_EQ(request.GetStringVariable(15), "application/x-www-form-urlencoded; charset=UTF-8");
}

TEST(BindStrings, CookieHelpers) {
  EXPECT_EQ(CookieWithout("a=1; zeb_auth=x;b=2", "zeb_auth"), "a=1; b=2");
  EXPECT_EQ(CookieWithout("zeb_auth=x", "zeb_auth"), "");
  EXPECT_EQ(CookieWithout("zeb_authx=1", "zeb_auth"), "zeb_authx=1");
  EXPECT_EQ(CookieValue("a=1; zeb_sid=abc; zeb_sid=def", "zeb_sid"), "abc");
  EXPECT_EQ(CookieValue("a=1", "zeb_sid"), "");
  // Over several Cookie headers: the first pair of that name wins, even empty.
  struct {
    std::vector<std::string> headers;
    std::string_view expected;
  } cases[] = {{{"a=1", "zeb_sid=abc; zeb_sid=def"}, "abc"},
               {{"zeb_sid=; a=1", "zeb_sid=abc"}, ""},
               {{"zeb_sidx=1", "x=2"}, ""},
               {{}, ""}};
  for (const auto& c : cases) {
    TRequestHead head;
    for (const auto& h : c.headers) head.headers.emplace_back("cookie", h);
    EXPECT_EQ(head.Cookie("zeb_sid"), c.expected) << ::testing::PrintToString(c.headers);
  }
}

}  // namespace
}  // namespace zeb
