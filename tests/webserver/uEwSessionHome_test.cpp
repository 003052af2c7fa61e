// A connection moves to the context of its browser session's strand on its
// first request of that session; what it has read and what the gate asks of
// every request stay the same across the move. Browser sessions spread
// evenly over the contexts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "platform/uZebStrand.h"
#include "platform/uZebStrandAsio.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

// The web application of these tests on a pool of four threads: /where.cgi
// counts its session's requests and tells whether it runs on the session's
// strand; /page.htm is a static page.
class SessionHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TFileRecord> records = {
        {"{modulepath}page.htm", 0x2D86A528, std::make_shared<const std::string>("static")}};
    auto store = std::make_shared<TFileStore>(std::make_shared<const TFileList>(records));
    storeReg = registry.AddBasic(std::make_shared<TEwCache>("halvern3", store));
    auto dispatcher = std::make_shared<TWebDispatcher>();
    dispatcher->AddAction("where", "/where.cgi", [](TWebContext& ctx, bool&) {
      std::any* value = ctx.session.Value("count");
      long n = value ? std::any_cast<long>(*value) + 1 : 1;
      ctx.session.SetValue("count", n);
      ctx.response.content =
          (ctx.session.strand.RunningInThisThread() ? "strand " : "elsewhere ") + std::to_string(n);
    });
    appReg = registry.AddApplication(std::make_shared<TEwWebApplication>(dispatcher, sessions));
    authCookie = "zeb_auth=" + *auth.Login("token", "next");
    TServerSettings settings;
    settings.port = 0;
    settings.alsoIpv6Loopback = false;
    server = std::make_unique<TEwServer>(settings, pool, registry, auth, sessions);
    port = server->Listen();
    runner = std::thread([this] { server->Run(false); });
  }
  void TearDown() override { Stop(); }
  void Stop() {
    server->Stop();
    if (runner.joinable()) runner.join();
  }

  std::string Request(const std::string& path, const std::string& cookie,
                      const std::string& extra = "") const {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nCookie: " + cookie + "\r\n" + extra + "\r\n";
  }
  // A new browser session, made on a connection of its own; empty on failure.
  std::string NewSession() {
    test::LoopbackClient client(port);
    test::TReply reply;
    if (!client.Send(Request("/where.cgi", authCookie), reply)) return "";
    size_t at = reply.head.find("zeb_sid=");
    if (at == std::string::npos) return "";
    return reply.head.substr(at + 8, reply.head.find(';', at) - at - 8);
  }

  TEwProtocolBase registry;
  TEwProtocolBase::Registration storeReg, appReg;
  std::shared_ptr<TSessionService> sessions = std::make_shared<TSessionService>();
  TAuthStore auth{"token"};
  std::string authCookie;
  TZebIoPool pool{4};
  std::unique_ptr<TEwServer> server;
  unsigned port = 0;
  std::thread runner;
};

TEST_F(SessionHome, PipelinedRequestsAcrossMovesAreAllAnsweredAndStillGated) {
  auto request = [this](const std::string& path, const std::string& cookie,
                        const std::string& extra = "") { return Request(path, cookie, extra); };
  // Three sessions, made on connections of their own.
  std::vector<std::string> sids;
  for (int i = 0; i < 3; ++i) {
    sids.push_back(NewSession());
    ASSERT_FALSE(sids.back().empty());
  }
  // Connections go round the contexts: most start away from their session
  // and move on their first request of it, one request of the session
  // pipelined behind it. Requests that name sessions in turn are handed to
  // their strands where the connection stands; two in a row of another
  // session move it again.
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
            request("/where.cgi", authCookie + otherSid) + request("/where.cgi", authCookie + sid) +
            request("/where.cgi", authCookie + otherSid) +
            request("/where.cgi", authCookie + otherSid) +
            request("/where.cgi", "zeb_auth=forged" + otherSid) +
            request("/where.cgi", authCookie + sid) + request("/page.htm", authCookie),
        13, replies))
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
        {200, "strand " + std::to_string(++counts[mine])},
        {200, "strand " + std::to_string(++counts[other])},
        {200, "strand " + std::to_string(++counts[other])},
        {401, ""},  // refused after that move too
        {200, "strand " + std::to_string(++counts[mine])},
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
  Stop();
  for (size_t c = 0; c < clients.size(); ++c)
    EXPECT_TRUE(clients[c]->ClosedByServer()) << "connection " << c;
}

// New browser sessions spread evenly over the pool's contexts, whatever
// else (here each session's own new connection) takes its turn of them
// meanwhile, and however many strands of their own (host sessions, say)
// the sessions placed first have opened by then.
TEST_F(SessionHome, BrowserSessionsSpreadEvenlyOverTheContexts) {
  auto contextOf = [this](const std::string& sid) {
    TZebStrand strand = sessions->StrandOf(sid);
    return strand ? static_cast<const void*>(strand.Native().context.get()) : nullptr;
  };
  std::map<const void*, int> placed;
  std::vector<std::string> sids;
  std::vector<TZebStrand> beside;
  for (int i = 0; i < 8; ++i) {
    sids.push_back(NewSession());
    ASSERT_FALSE(sids.back().empty());
    ++placed[contextOf(sids.back())];
    for (int k = 0; k < (i % 2 == 0 ? 12 : 0); ++k)
      beside.push_back(TZebStrand::Beside(sessions->StrandOf(sids.back())));
  }
  ASSERT_EQ(placed.size(), 4u);
  for (auto& [context, count] : placed) EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace zeb
