#include "webserver/uEwGate.h"

#include <gtest/gtest.h>

#include "webserver/uEwHttpCodec.h"

namespace zeb {
namespace {

constexpr unsigned kPort = 8270;

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  bool websocket = false;
  std::optional<uint64_t> length = std::nullopt;
};

class GateTest : public ::testing::Test {
 protected:
  GateTest() : auth_("token") { cookie_ = *auth_.Login("token", "next"); }
  TGateVerdict Check(const Request& r) {
    TRequestHead head;
    head.method = r.method;
    head.target = r.target;
    head.headers = r.headers;
    return RunGate(head, r.websocket, r.length, TGateLimits{kPort, 4u << 20, 4096}, auth_);
  }
  std::pair<std::string, std::string> Auth() { return {"Cookie", "x=1; zeb_auth=" + cookie_}; }
  TAuthStore auth_;
  std::string cookie_;
};

TEST_F(GateTest, RefusalsInOrder) {
  const std::pair<std::string, std::string> host{"Host", "127.0.0.1:8270"};
  const std::pair<std::string, std::string> sameOrigin{"Origin", "http://127.0.0.1:8270"};
  struct Case {
    Request request;
    int status;  // 0: passes
  } cases[] = {
      {{"GET", "/index.htm", {host, Auth()}}, 0},
      {{"GET", "/index.htm", {{"Host", "LOCALHOST:8270"}, Auth()}}, 0},
      {{"GET", "/index.htm", {{"Host", "[::1]:8270"}, Auth()}}, 0},
      {{"GET", "/index.htm", {{"Host", "evil.example"}, Auth()}}, 421},
      {{"GET", "/index.htm", {{"Host", "127.0.0.1:8271"}, Auth()}}, 421},
      {{"GET", "/index.htm", {{"Host", "127.0.0.1"}, Auth()}}, 421},
      {{"GET", "/index.htm", {host, host, Auth()}}, 421},
      {{"GET", "/index.htm", {Auth()}}, 421},
      {{"GET", "/index.htm", {host}}, 401},
      {{"GET", "/index.htm", {host, {"Cookie", "zeb_auth=wrong"}}}, 401},
      {{"GET", "/index.htm", {host, {"Cookie", "zeb_auth=wrong; zeb_auth=" + cookie_}}}, 0},
      {{"GET", "/" + std::string(5000, 'a'), {host, Auth()}}, 414},
      {{"POST", "/x.cgi", {host, Auth(), sameOrigin}, false, 5u << 20}, 413},
      {{"GET", "http://127.0.0.1:8270/index.htm", {host, Auth()}}, 400},
      {{"OPTIONS", "*", {host, Auth()}}, 400},
      {{"PUT", "/index.htm", {host, Auth()}}, 405},
      {{"DELETE", "/x.cgi", {host, Auth()}}, 405},
      {{"HEAD", "/index.htm", {host, Auth()}}, 0},
      {{"HEAD", "/x.cgi", {host, Auth()}}, 405},
      {{"POST", "/startcnxs", {host, Auth(), sameOrigin}}, 0},
      {{"POST", "/startcnxs", {host, Auth(), {"Origin", "http://evil.example"}}}, 403},
      {{"POST", "/startcnxs", {host, Auth(), {"Origin", "null"}}}, 403},
      {{"POST", "/startcnxs", {host, Auth()}}, 403},
      {{"POST", "/startcnxs", {host, Auth(), {"Sec-Fetch-Site", "same-origin"}}}, 0},
      {{"POST", "/startcnxs", {host, Auth(), {"Sec-Fetch-Site", "same-site"}}}, 403},
      {{"GET", "/startcnxs", {host, Auth(), {"Sec-Fetch-Site", "cross-site"}}}, 403},
      {{"GET", "/startcnxs", {host, Auth(), {"Sec-Fetch-Site", "none"}}}, 0},
      {{"GET", "/images/a.gif", {host, Auth(), {"Sec-Fetch-Site", "cross-site"}}}, 0},
      {{"GET", "/ws/x", {host, Auth(), sameOrigin}, true}, 0},
      {{"GET", "/ws/x", {host, Auth(), {"Origin", "http://evil.example"}}, true}, 403},
      {{"GET", "/ws/x", {host, Auth()}, true}, 403},
      {{"GET", "/ws/x", {host, sameOrigin}, true}, 401},
      {{"GET", "/a%2fb.htm", {host, Auth()}}, 404},
      {{"GET", "/../secret.xml", {host, Auth()}}, 404},
      {{"GET", "/images/..%5cx.gif", {host, Auth()}}, 404},
      {{"GET", "/login?token=x", {host}}, 0},
      {{"POST", "/login?token=x", {host}}, 405},
      {{"GET", "/login?token=x", {{"Host", "evil.example"}}}, 421},
  };
  for (const Case& c : cases) {
    TGateVerdict v = Check(c.request);
    std::string label = c.request.method + " " + c.request.target.substr(0, 40);
    if (c.status == 0)
      EXPECT_NE(v.route, TGateRoute::Refused) << label << " got " << v.status;
    else
      EXPECT_EQ(v.status, c.status) << label;
  }
}

TEST_F(GateTest, Routes) {
  const std::pair<std::string, std::string> host{"Host", "127.0.0.1:8270"};
  EXPECT_EQ(Check({"GET", "/login?token=1", {host}}).route, TGateRoute::Login);
  EXPECT_EQ(Check({"GET", "/", {host, Auth()}}).route, TGateRoute::Application);
  EXPECT_EQ(Check({"GET", "/App.cgi", {host, Auth()}}).route, TGateRoute::Application);
  EXPECT_EQ(Check({"GET", "/a%20b.htm", {host, Auth()}}).path, "/a b.htm");
  EXPECT_EQ(Check({"GET", "/a.htm", {host, Auth()}}).route, TGateRoute::Static);
}

TEST(AuthStore, TokensWorkOnceAndCookiesStay) {
  TAuthStore auth("t1");
  EXPECT_FALSE(auth.Login("t0", "t2"));
  EXPECT_FALSE(auth.Login("", "t2"));
  auto c1 = auth.Login("t1", "t2");
  ASSERT_TRUE(c1);
  EXPECT_FALSE(auth.Login("t1", "t3"));  // used once
  EXPECT_EQ(auth.Token(), "t2");
  auto c2 = auth.Login("t2", "t3");
  ASSERT_TRUE(c2);
  EXPECT_NE(*c1, *c2);
  EXPECT_TRUE(auth.IsAuthenticated("zeb_auth=" + *c1));
  EXPECT_TRUE(auth.IsAuthenticated("a=b; zeb_auth=" + *c2));
  EXPECT_FALSE(auth.IsAuthenticated("zeb_auth=" + c1->substr(1)));
  EXPECT_FALSE(auth.IsAuthenticated("xzeb_auth=" + *c1));
  EXPECT_FALSE(auth.IsAuthenticated(""));
}

TEST(RequestBytes, ParserLimits) {
  TRequestHead head;
  bool ws = false;
  std::string get = "GET /GetStatusId?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8270\r\nCookie: a=b\r\n\r\n";
  ASSERT_EQ(ParseRequestBytes(get, head, &ws), 0);
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.target, "/GetStatusId?x=1");
  EXPECT_EQ(head.First("cookie"), "a=b");
  EXPECT_FALSE(ws);
  std::string big = "GET / HTTP/1.1\r\nX: " + std::string(9 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ(ParseRequestBytes(big, head, &ws), 431);
  std::string post =
      "POST /x.cgi HTTP/1.1\r\nHost: h\r\nContent-Length: 17\r\n\r\n" + std::string(
                                                                            "0123456\0"
                                                                            "89abcdefg",
                                                                            17);
  ASSERT_EQ(ParseRequestBytes(post, head, &ws), 0);
  EXPECT_EQ(head.body.size(), 17u);
  std::string chunked =
      "POST /x.cgi HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
      "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  ASSERT_EQ(ParseRequestBytes(chunked, head, &ws), 0);
  EXPECT_EQ(head.body, "hello");
  EXPECT_EQ(ParseRequestBytes(chunked, head, &ws, 3), 413);
  EXPECT_EQ(ParseRequestBytes("GARBAGE\r\n\r\n", head, &ws), 400);
  std::string upgrade =
      "GET /ws/x HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  ASSERT_EQ(ParseRequestBytes(upgrade, head, &ws), 0);
  EXPECT_TRUE(ws);
}

}  // namespace
}  // namespace zeb
