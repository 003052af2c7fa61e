// A connection moves to the context of its browser session's strand on its
// first request of that session; what it has read and what the gate asks of
// every request stay the same across the move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoopbackClient.h"
#include "platform/uZebStrand.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

TEST(SessionHome, PipelinedRequestsAcrossMovesAreAllAnsweredAndStillGated) {
  std::vector<TFileRecord> records = {
      {"{modulepath}page.htm", 0x2D86A528, std::make_shared<const std::string>("static")}};
  auto store = std::make_shared<TFileStore>(std::make_shared<const TFileList>(records));
  TEwProtocolBase registry;
  auto storeReg = registry.AddBasic(std::make_shared<TEwCache>("halvern3", store));
  auto sessions = std::make_shared<TSessionService>();
  auto dispatcher = std::make_shared<TWebDispatcher>();
  dispatcher->AddAction("where", "/where.cgi", [](TWebContext& ctx, bool&) {
    std::any* value = ctx.session.Value("count");
    long n = value ? std::any_cast<long>(*value) + 1 : 1;
    ctx.session.SetValue("count", n);
    ctx.response.content =
        (ctx.session.strand.RunningInThisThread() ? "strand " : "elsewhere ") + std::to_string(n);
  });
  auto appReg = registry.AddApplication(std::make_shared<TEwWebApplication>(dispatcher, sessions));

  TAuthStore auth("token");
  std::string authCookie = "zeb_auth=" + *auth.Login("token", "next");
  TServerSettings settings;
  settings.port = 0;
  settings.alsoIpv6Loopback = false;
  TZebIoPool pool(4);
  TEwServer server(settings, pool, registry, auth, sessions);
  unsigned port = server.Listen();
  std::thread runner([&] { server.Run(false); });
  struct Ending {  // also when an assertion fails
    TEwServer& server;
    std::thread& runner;
    void operator()() {
      server.Stop();
      if (runner.joinable()) runner.join();
    }
    ~Ending() { (*this)(); }
  } ending{server, runner};

  auto request = [&](const std::string& path, const std::string& cookie,
                     const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nCookie: " + cookie + "\r\n" + extra + "\r\n";
  };
  // Three sessions, made on connections of their own (their strands go
  // round the pool's contexts).
  std::vector<std::string> sids;
  for (int i = 0; i < 3; ++i) {
    test::LoopbackClient client(port);
    test::TReply reply;
    ASSERT_TRUE(client.Send(request("/where.cgi", authCookie), reply));
    size_t at = reply.head.find("zeb_sid=");
    ASSERT_NE(at, std::string::npos);
    sids.push_back(reply.head.substr(at + 8, reply.head.find(';', at) - at - 8));
  }
  // Connections go round the contexts too: most start away from their
  // session and move on their first request of it, one request of the
  // session pipelined behind it; a later request of another session moves
  // them again.
  std::vector<long> counts(sids.size(), 1);
  std::vector<std::unique_ptr<test::LoopbackClient>> clients;
  for (size_t c = 0; c < 8; ++c) {
    size_t mine = c % sids.size(), other = (c + 1) % sids.size();
    std::string sid = "; zeb_sid=" + sids[mine];
    std::string otherSid = "; zeb_sid=" + sids[other];
    clients.push_back(std::make_unique<test::LoopbackClient>(port));
    std::vector<test::TReply> replies;
    ASSERT_TRUE(clients.back()->Pipeline(
        request("/where.cgi", authCookie + sid) + request("/page.htm", authCookie) +
            request("/where.cgi", authCookie + sid) + request("/where.cgi", "x=1" + sid) +
            request("/where.cgi", "zeb_auth=forged" + sid) +
            request("/where.cgi", authCookie + sid, "Sec-Fetch-Site: cross-site\r\n") +
            request("/where.cgi", authCookie + otherSid) + request("/page.htm", authCookie),
        8, replies))
        << "connection " << c;
    struct Want {
      int status;
      std::string body;
    } want[] = {
        {200, "strand " + std::to_string(++counts[mine])},
        {200, "static"},
        {200, "strand " + std::to_string(++counts[mine])},
        {401, ""},  // no auth cookie: refused as before the move
        {401, ""},  // a forged one: refused
        {403, ""},  // from another site: refused
        {200, "strand " + std::to_string(++counts[other])},
        {200, "static"},
    };
    for (size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i].status, want[i].status) << "connection " << c << " request " << i;
      if (!want[i].body.empty()) {
        EXPECT_EQ(replies[i].body, want[i].body) << "connection " << c << " request " << i;
      }
      EXPECT_EQ(replies[i].head.find("Set-Cookie: zeb_sid"), std::string::npos);
    }
  }
  // A stop closes the connections where they run now.
  ending();
  for (size_t c = 0; c < clients.size(); ++c)
    EXPECT_TRUE(clients[c]->ClosedByServer()) << "connection " << c;
}

}  // namespace
}  // namespace zeb
