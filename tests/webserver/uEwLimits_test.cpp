// The server's limits made visible: the throttle on repeated log lines, the
// open-file limit, the stale copies of the launch file, and a browser session
// refused while every session is busy (its page and one log line).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "LoopbackClient.h"
#include "TempRoot.h"
#include "platform/uZebStrand.h"
#include "webserver/uEwFileLimit.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwLaunch.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwLogThrottle.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

TEST(LogThrottle, OneLinePerIntervalAndTheNextCountsWhatWasHeldBack) {
  TLogThrottle throttle(std::chrono::seconds(60));
  auto t0 = TLogThrottle::Clock::now();
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  EXPECT_EQ(throttle.Pass("refused", at(0)), "refused");
  for (int i = 1; i <= 1000; ++i) EXPECT_FALSE(throttle.Pass("refused", at(i % 60)));
  EXPECT_EQ(throttle.Pass("refused", at(60)),
            "refused (1000 more like this since the last such line)");
  EXPECT_FALSE(throttle.Pass("refused", at(61)));
  EXPECT_EQ(throttle.Pass("refused", at(200)),
            "refused (1 more like this since the last such line)");
  EXPECT_EQ(throttle.Pass("refused", at(400)), "refused");
}

TEST(LogThrottle, ABurstPassesWholeThenTheRestIsCounted) {
  TLogThrottle throttle(std::chrono::seconds(60), 3);
  auto t0 = TLogThrottle::Clock::now();
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  for (int s : {0, 1, 2}) EXPECT_EQ(throttle.Pass("refused", at(s)), "refused");
  for (int s : {3, 30, 59}) EXPECT_FALSE(throttle.Pass("refused", at(s)));
  EXPECT_EQ(throttle.Pass("refused", at(60)),
            "refused (3 more like this since the last such line)");
  EXPECT_EQ(throttle.Pass("refused", at(61)), "refused");
  EXPECT_EQ(throttle.Pass("refused", at(62)), "refused");
  EXPECT_FALSE(throttle.Pass("refused", at(63)));
}

// A host connection is refused once fewer descriptors than the reserve are
// left under the soft limit, and allowed again when one is given back.
TEST(FileLimit, HostConnectionsStopAtTheReserve) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::optional<uint64_t> count = OpenFileCount();
  ASSERT_TRUE(count);
  const uint64_t reserve = 8;
  rlimit low = saved;
  low.rlim_cur = *count + reserve + 2;
  if (saved.rlim_max != RLIM_INFINITY && low.rlim_cur > saved.rlim_max) GTEST_SKIP();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string first = HostConnectionRefusal(reserve);
  int a = open("/dev/null", O_RDONLY);
  EXPECT_EQ(OpenFileCount(), *count + 1);
  std::string second = HostConnectionRefusal(reserve);
  int b = open("/dev/null", O_RDONLY);
  std::string third = HostConnectionRefusal(reserve);
  close(b);
  std::string fourth = HostConnectionRefusal(reserve);
  close(a);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "");
  EXPECT_EQ(third, "Too many open files: " + std::to_string(*count + 2) + " open of the limit of " +
                       std::to_string(low.rlim_cur) + ", and 8 are kept free for the server");
  EXPECT_EQ(fourth, "");
}

TEST(FileLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max < 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit low = saved;
  low.rlim_cur = saved.rlim_max == RLIM_INFINITY ? 1024 : saved.rlim_max / 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  TFileLimit limit = RaiseOpenFileLimit();
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(limit.error, 0);
  EXPECT_EQ(limit.before, low.rlim_cur);
  EXPECT_EQ(limit.soft, now.rlim_cur);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  std::string line = DescribeFileLimit(limit);
  EXPECT_NE(line.find("soft limit " + std::to_string(low.rlim_cur) + " raised to"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("hard limit"), std::string::npos) << line;
  // Already at the hard limit: nothing to raise, both still said.
  TFileLimit same = RaiseOpenFileLimit();
  EXPECT_EQ(same.before, same.soft);
  EXPECT_NE(DescribeFileLimit(same).find("hard limit"), std::string::npos);
}

// Only the temporary copies of the launch file go: regular files of this
// user with the exact name pattern; a symbolic link of that name stays, and
// so does what it points at.
TEST(LaunchFolder, StaleCopiesOfTheLaunchFileAreRemoved) {
  test::TempRoot root("launchcopies");
  std::filesystem::path folder = root.path() / "zebsrv";
  TLaunchFolder launch(folder);
  ASSERT_TRUE(launch.Lock());
  launch.WriteLaunch("http://127.0.0.1:1/login?token=x");
  root.Write("zebsrv/.launch.tmp.AbC123", "left by a killed writer");
  root.Write("zebsrv/.launch.tmp.zz99ZZ", "another");
  const char* kept[] = {".launch.tmp.AbC12", ".launch.tmp.AbC1234", ".launch.tmp.AbC-23",
                        "launch.tmp.AbC123", ".other.tmp.AbC123"};
  for (const char* name : kept) root.Write(std::string("zebsrv/") + name, "not ours");
  std::filesystem::path target = root.Write("outside", "must stay");
  std::filesystem::create_symlink(target, folder / ".launch.tmp.link00");
  std::filesystem::create_directory(folder / ".launch.tmp.dir000");

  EXPECT_EQ(launch.RemoveStaleCopies(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder / ".launch.tmp.AbC123"));
  EXPECT_FALSE(std::filesystem::exists(folder / ".launch.tmp.zz99ZZ"));
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / ".launch.tmp.link00"));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".launch.tmp.dir000"));
  EXPECT_EQ(launch.ReadLaunch(), "http://127.0.0.1:1/login?token=x");
  EXPECT_EQ(launch.RemoveStaleCopies(), 0u);
}

// Collects the server's log lines.
class LogLines {
 public:
  LogLines() {
    SetWebLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { SetWebLogSink(nullptr); }
  size_t Count(std::string_view text) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One browser session at most, held busy (as a request in flight holds it;
// held here from the test's own thread, so that no thread of the server's
// pool is blocked, whichever context the later connections land on): a new
// browser is refused with a page that says why, and one log line (not one
// per refusal); once the work ends, the idle session gives way.
TEST(ServerLimits, ARefusedBrowserSessionGetsAPageAndOneLogLine) {
  LogLines log;
  TEwProtocolBase registry;
  auto sessions = std::make_shared<TSessionService>(1);
  auto dispatcher = std::make_shared<TWebDispatcher>();
  dispatcher->AddAction("plain", "/plain.cgi",
                        [](TWebContext& ctx, bool&) { ctx.response.content = "plain"; });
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
  auto request = [&](const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nCookie: " + cookie + "\r\n\r\n";
  };

  // The first browser's session, then work of it in flight.
  std::string id;
  {
    test::LoopbackClient client(port);
    test::TReply reply;
    ASSERT_TRUE(client.Send(request("/plain.cgi"), reply));
    ASSERT_EQ(reply.status, 200);
    const std::string mark = std::string(kSessionCookie) + "=";
    const size_t at = reply.head.find(mark);
    ASSERT_NE(at, std::string::npos) << reply.head;
    id = reply.head.substr(at + mark.size(), reply.head.find_first_of(";\r", at) - at - mark.size());
  }
  std::shared_ptr<TWebSession> busy = sessions->AcquireExisting(id);
  ASSERT_TRUE(busy) << id;
  for (int i = 0; i < 3; ++i) {
    test::LoopbackClient client(port);
    test::TReply reply;
    ASSERT_TRUE(client.Send(request("/plain.cgi"), reply));
    EXPECT_EQ(reply.status, 503);
    EXPECT_NE(reply.body.find("Too many browser sessions"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("MaxSessions"), std::string::npos) << reply.body;
  }
  EXPECT_EQ(log.Count("refused a new browser session"), 1u);
  sessions->Release(*busy);
  busy.reset();
  test::LoopbackClient client(port);
  test::TReply reply;
  ASSERT_TRUE(client.Send(request("/plain.cgi"), reply));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "plain");
  EXPECT_EQ(log.Count("idle browser session(s) ended to make room"), 1u);
  EXPECT_EQ(sessions->Count(), 1u);
  server.Stop();
  runner.join();
}

}  // namespace
}  // namespace zeb
