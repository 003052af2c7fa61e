// Many threads against one in-process server: static files, web-application
// requests on a few sessions, override swaps and producer registrations at
// the same time. Run in a ThreadSanitizer build to check for races.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <set>
#include <thread>

#include "LoopbackClient.h"
#include "TempRoot.h"
#include "platform/uZebStrand.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

std::string Sha(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

TEST(ServerStress, MixedRequestsFromEightThreads) {
  test::TempRoot root("stress");
  const std::string fixed(20000, 'f');
  std::vector<TFileRecord> records = {
      {"{modulepath}fixed.htm", 0x2D86A528, std::make_shared<const std::string>(fixed)},
      {"{modulepath}swap.htm", 0x2D86A528, std::make_shared<const std::string>("v0")}};
  auto store = std::make_shared<TFileStore>(std::make_shared<const TFileList>(records));
  bool overrides = store->SetOverrideRoot(root.path());

  TEwProtocolBase registry;
  auto storeReg = registry.AddBasic(std::make_shared<TEwCache>("halvern3", store));
  auto sessions = std::make_shared<TSessionService>();
  auto dispatcher = std::make_shared<TWebDispatcher>();
  dispatcher->AddAction("count", "/count.cgi", [](TWebContext& ctx, bool&) {
    std::any* value = ctx.session.Value("count");
    long n = value ? std::any_cast<long>(*value) + 1 : 1;  // unguarded: the strand guards it
    ctx.session.SetValue("count", n);
    ctx.response.content = std::to_string(n);
  });
  auto appReg = registry.AddApplication(std::make_shared<TEwWebApplication>(dispatcher, sessions));

  TAuthStore auth("token");
  std::string cookie = "zeb_auth=" + *auth.Login("token", "next");
  TServerSettings settings;
  settings.port = 0;
  settings.alsoIpv6Loopback = false;
  TZebIoPool pool(4);
  TEwServer server(settings, pool, registry, auth, sessions);
  unsigned port = server.Listen();
  std::thread runner([&] { server.Run(false); });

  auto request = [&](const std::string& path, const std::string& extraCookie) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nCookie: " + cookie + extraCookie + "\r\n\r\n";
  };
  // Four sessions, made up front.
  std::vector<std::string> sids;
  for (int i = 0; i < 4; ++i) {
    test::LoopbackClient client(port);
    test::TReply reply;
    ASSERT_TRUE(client.Send(request("/count.cgi", ""), reply));
    size_t at = reply.head.find("zeb_sid=");
    ASSERT_NE(at, std::string::npos);
    sids.push_back(reply.head.substr(at + 8, reply.head.find(';', at) - at - 8));
  }

  constexpr int kThreads = 8, kRequests = 2000;
  std::atomic<int> failures{0}, cgiAnswers{0};
  std::atomic<bool> stop{false};
  const std::string fixedSha = Sha(fixed);
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&, t] {
      test::LoopbackClient client(port);
      test::TReply reply;
      for (int i = 0; i < kRequests; ++i) {
        int kind = (i + t) % 3;
        std::string path = kind == 0 ? "/fixed.htm" : kind == 1 ? "/count.cgi" : "/swap.htm";
        std::string sid = kind == 1 ? "; zeb_sid=" + sids[static_cast<size_t>(i % 4)] : "";
        if (!client.Send(request(path, sid), reply) || reply.status != 200) {
          if (failures++ == 0) ADD_FAILURE() << path << " " << reply.status << " " << reply.body;
          continue;
        }
        if (kind == 0 && Sha(reply.body) != fixedSha) ++failures;
        if (kind == 2 && reply.body.rfind("v", 0) != 0) ADD_FAILURE() << "torn: " << reply.body;
        if (kind == 1) ++cgiAnswers;
        if (kind == 2 && reply.body.rfind("v", 0) != 0) ++failures;  // whole versions only
      }
    });
  std::thread swapper([&] {
    for (int i = 1; !stop && overrides; ++i) {
      // Replaced the way an installer does it: a finished file renamed into place.
      auto file = root.Write("swap.tmp", "v" + std::to_string(i), 1039207276 + 10 * i);
      std::filesystem::rename(file, root.path() / "swap.htm");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread registrar([&] {
    while (!stop) {
      auto extra = registry.AddBasic(std::make_shared<TEwCache>("halvern3", store));
      auto app = registry.AddApplication(std::make_shared<TEwWebApplication>(dispatcher, sessions));
    }
  });
  for (auto& c : clients) c.join();
  stop = true;
  swapper.join();
  registrar.join();

  // The counters of the four sessions add up to every answered .cgi request.
  long total = 0;
  for (const std::string& sid : sids) {
    test::LoopbackClient client(port);
    test::TReply reply;
    ASSERT_TRUE(client.Send(request("/count.cgi", "; zeb_sid=" + sid), reply));
    total += std::stol(reply.body) - 1;
  }
  server.Stop();
  runner.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(total, 4 + cgiAnswers.load());
}

}  // namespace
}  // namespace zeb
