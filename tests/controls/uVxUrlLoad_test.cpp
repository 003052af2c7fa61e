// Locations a page gives the control: how they resolve against the page,
// which are refused, how the name parameter is joined, and a load through
// the request road to a registered action.
#include "controls/uVxUrlLoad.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <memory>

#include "platform/uZebStrand.h"
#include "platform/uZebStrandAsio.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

TEST(UrlResolution, LocationsJoinThePageOrAreRefused) {
  struct Case {
    const char* page;
    const char* location;
    const char* target;  // nullptr: refused
  };
  const Case cases[] = {
      // relative to the page's folder
      {"http://127.0.0.1:8270/emulator.cgi?CnxId=3", "getcnxxml.cgi?CnxId=7",
       "/getcnxxml.cgi?CnxId=7"},
      {"http://127.0.0.1:8270/x/emulator.cgi", "getcnxxml.cgi?CnxId=7", "/x/getcnxxml.cgi?CnxId=7"},
      // the page's query does not count as a folder
      {"http://127.0.0.1:8270/x/emulator.cgi?back=a/b", "y.cgi", "/x/y.cgi"},
      // a backslash counts as a slash, in the page and in the location
      {"http://127.0.0.1:8270/x\\sub\\", "getscrxml.cgi", "/x/sub/getscrxml.cgi"},
      {"http://127.0.0.1:8270/x/a.htm", "sub\\b.cgi", "/x/sub/b.cgi"},
      // a leading slash goes on the origin
      {"http://127.0.0.1:8270/x/emulator.cgi", "/getcnxxml.cgi?CnxId=7", "/getcnxxml.cgi?CnxId=7"},
      {"http://127.0.0.1:8270/x/emulator.cgi", "\\getcnxxml.cgi", "/getcnxxml.cgi"},
      // absolute on the page's own origin
      {"http://127.0.0.1:8270/x/emulator.cgi", "http://127.0.0.1:8270/updscr.cgi?ScrId=2",
       "/updscr.cgi?ScrId=2"},
      {"http://127.0.0.1:8270/x/emulator.cgi", "HTTP://127.0.0.1:8270?a=1", "/?a=1"},
      // a colon after the path began is no scheme
      {"http://127.0.0.1:8270/a.htm", "q.cgi?t=12:00", "/q.cgi?t=12:00"},
      // the fragment is not requested
      {"http://127.0.0.1:8270/a.htm", "q.cgi#top", "/q.cgi"},
      // refusals: other origins, other schemes, other hosts
      {"http://127.0.0.1:8270/a.htm", "http://127.0.0.1:8271/getcnxxml.cgi", nullptr},
      {"http://127.0.0.1:8270/a.htm", "http://127.0.0.1:82700/x", nullptr},
      {"http://127.0.0.1:8270/a.htm", "http://127.0.0.1:8270@evil/x", nullptr},
      {"http://127.0.0.1:8270/a.htm", "https://127.0.0.1:8270/x", nullptr},
      {"http://127.0.0.1:8270/a.htm", "file:///etc/passwd", nullptr},
      {"http://127.0.0.1:8270/a.htm", "javascript:alert(1)", nullptr},
      {"http://127.0.0.1:8270/a.htm", "zeb://localhost/getcnxxml.cgi", nullptr},
      {"http://127.0.0.1:8270/a.htm", "//evil/x", nullptr},
      {"http://127.0.0.1:8270/a.htm", "\\\\evil\\x", nullptr},
      {"http://127.0.0.1:8270/a.htm", "/\\evil/x", nullptr},
      {"http://127.0.0.1:8270/a.htm", "a.cgi\r\nX: y", nullptr},
      // a page that is no http address
      {"file:///tmp/a.htm", "a.cgi", nullptr},
      {"", "/a.cgi", nullptr},
  };
  for (const auto& c : cases) {
    TUrlResolution r = ResolvePageLocation(c.page, c.location);
    if (c.target) {
      EXPECT_TRUE(r.ok) << c.page << " + " << c.location << ": " << r.reason;
      EXPECT_EQ(r.target, c.target) << c.page << " + " << c.location;
    } else {
      EXPECT_FALSE(r.ok) << c.page << " + " << c.location << " gave " << r.target;
      EXPECT_FALSE(r.reason.empty());
    }
  }
}

TEST(UrlResolution, TheNameParameterIsSetOrReplacedEncoded) {
  struct Case {
    const char* location;
    const char* value;
    const char* result;
  };
  const Case cases[] = {
      {"getcnxxml.cgi", "My Host", "getcnxxml.cgi?name=My%20Host"},
      {"getcnxxml.cgi?CnxId=1", "a&b=c", "getcnxxml.cgi?CnxId=1&name=a%26b%3Dc"},
      {"getcnxxml.cgi?Name=old&CnxId=1", "new", "getcnxxml.cgi?name=new&CnxId=1"},
      {"getcnxxml.cgi?CnxId=1&name=a&x=2&NAME=b", "n", "getcnxxml.cgi?CnxId=1&name=n&x=2"},
      {"getcnxxml.cgi?&&CnxId=1&", "", "getcnxxml.cgi?CnxId=1&name="},
      {"getcnxxml.cgi?surname=x", "y", "getcnxxml.cgi?surname=x&name=y"},
      {"a.cgi?x=1#frag", "\xC3\x84", "a.cgi?x=1&name=%C3%84#frag"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithNameParameter(c.location, c.value), c.result) << c.location;
}

class UrlLoadTest : public ::testing::Test {
 protected:
  UrlLoadTest() : pool_(2) {
    dispatcher_ = std::make_shared<TWebDispatcher>();
    sessions_ = std::make_shared<TSessionService>(4);
    sessions_->SetStrandFactory([this] { return TZebStrand(pool_); });
    app_ = std::make_shared<TEwWebApplication>(dispatcher_, sessions_);
    registration_ = registry_.AddApplication(app_);
    dispatcher_->AddAction("probe", "/x/probe.cgi", [](TWebContext& ctx, bool&) {
      ctx.response.content = std::string(ctx.context.internal ? "internal " : "browser ") +
                             std::string(ctx.request.QueryFields().Value("CnxId"));
      ctx.session.SetValue("probed", std::string("yes"));
    });
    dispatcher_->AddAction("gone", "/x/gone.cgi", [](TWebContext& ctx, bool&) {
      ctx.response.status = 404;
      ctx.response.content = "no such record";
    });
    dispatcher_->AddAsyncAction("stall", "/x/stall.cgi",
                                [](TWebContext&, bool&) -> TAwait<void> { return Stall(); });
    bool isNew = false;
    session_ = sessions_->Acquire("", &isNew);
  }
  ~UrlLoadTest() override { registration_.Reset(); }

  static TAwait<void> Stall() {
    namespace asio = boost::asio;
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::seconds(30));
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  }

  TUrlLoadResult LoadNow(const TUrlTextLoader& loader, std::string_view url) {
    auto promise = std::make_shared<std::promise<TUrlLoadResult>>();
    auto future = promise->get_future();
    loader.Load(session_, "http://127.0.0.1:8270/x/AxEmulator.htm?ID=1", url,
                [promise, strand = session_->strand](TUrlLoadResult r) {
                  EXPECT_TRUE(strand.RunningInThisThread());
                  promise->set_value(std::move(r));
                });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }

  TZebIoPool pool_;
  std::shared_ptr<TWebDispatcher> dispatcher_;
  std::shared_ptr<TSessionService> sessions_;
  std::shared_ptr<TEwWebApplication> app_;
  TEwProtocolBase registry_;
  TEwProtocolBase::Registration registration_;
  std::shared_ptr<TWebSession> session_;
};

TEST_F(UrlLoadTest, ALocationRunsInProcessAsAnInternalRequestOfTheSession) {
  TUrlTextLoader loader(registry_);
  TUrlLoadResult r = LoadNow(loader, "probe.cgi?CnxId=7");
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.body, "internal 7");
  auto* probed = session_->Value("probed");
  ASSERT_NE(probed, nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*probed), "yes");
}

TEST_F(UrlLoadTest, RefusalsErrorsAndSilenceAreFailuresWithAReason) {
  TUrlLoadOptions options;
  options.timeout = std::chrono::milliseconds(50);
  TUrlTextLoader loader(registry_, options);
  TUrlLoadResult refused = LoadNow(loader, "http://127.0.0.1:9/x/probe.cgi");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.reason.find("origin"), std::string::npos) << refused.reason;
  TUrlLoadResult gone = LoadNow(loader, "gone.cgi");
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.reason, "status 404");
  EXPECT_TRUE(gone.body.empty());
  TUrlLoadResult silent = LoadNow(loader, "stall.cgi");
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.reason, "no answer within 50 ms");
  TUrlLoadResult dotted = LoadNow(loader, "../x/probe.cgi");
  EXPECT_FALSE(dotted.ok);
}

TEST_F(UrlLoadTest, ACoroutineAwaitsTheLoad) {
  TUrlTextLoader loader(registry_);
  TZebStrand caller(pool_);
  std::promise<TUrlLoadResult> promise;
  auto future = promise.get_future();
  caller.Post([&] {
    boost::asio::co_spawn(
        caller.Native().strand,
        [&]() -> TAwait<void> {
          TUrlLoadResult r = co_await loader.LoadAsync(session_, "http://127.0.0.1:8270/x/a.htm",
                                                       "/x/probe.cgi?CnxId=2");
          EXPECT_TRUE(caller.RunningInThisThread());
          promise.set_value(std::move(r));
        },
        boost::asio::detached);
  });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get().body, "internal 2");
}

}  // namespace
}  // namespace zeb
