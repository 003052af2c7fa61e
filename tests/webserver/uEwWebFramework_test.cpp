#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "webserver/uEwDispatcher.h"
#include "webserver/uEwHeaders.h"
#include "webserver/uEwPageProducer.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

TBindStrings Vars(const std::string& target, std::string method = "GET") {
  TRequestHead head;
  head.method = std::move(method);
  head.target = target;
  TBindStrings vars;
  EXPECT_EQ(BuildBindStrings(head, "u", vars), 0);
  return vars;
}

TEST(PageProducer, TagsAreReplacedAndMalformedOnesStay) {
  TPageProducer producer;
  std::vector<std::string> seen;
  producer.onHtmlTag = [&](std::string_view tag, const TTagParams& params) -> std::string {
    std::string text(tag);
    for (const auto& [k, v] : params) text += "|" + k + "=" + v;
    seen.push_back(text);
    if (tag == "span") return "[" + std::string(TagParam(params, "ID")) + "]";
    return "";
  };
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<#span>b", "a[]b"},
      {"<#span id=7 class=\"x y\">", "[7]"},
      {"<#unknown>x", "x"},
      {"<# span>", "<# span>"},
      {"<#span", "<#span"},
      {"<#span id=>", "<#span id=>"},
      {"<#span id=\"open>", "<#span id=\"open>"},
      {"<#span id=\"1\"id=2>", "<#span id=\"1\"id=2>"},
      {"<#-x>", "<#-x>"},
      {"<<#span>>", "<[]>"},
      {"plain <b>html</b>", "plain <b>html</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(producer.ContentFromString(c.in), c.out) << c.in;
  EXPECT_EQ(seen[1], "span|id=7|class=x y");
  TPageProducer bare;
  bare.htmlDoc = "x<#a>y";
  EXPECT_EQ(bare.Content(), "xy");
}

class Module : public TPageModule {
 public:
  void BeforeDispatchPage(TWebContext& ctx, bool& handled) override {
    ++calls;
    producer.htmlDoc = "page " + std::to_string(calls) + " of " + ctx.session.Id().substr(0, 4);
    if (ctx.request.QueryFields().Has("handle")) {
      ctx.response.content = "handled by the module";
      handled = true;
    } else {
      ctx.response.content = "thrown away";
    }
  }
  int calls = 0;
};

class FrameworkTest : public ::testing::Test {
 protected:
  FrameworkTest() {
    dispatcher_ = std::make_shared<TWebDispatcher>();
    sessions_ = std::make_shared<TSessionService>(3);
    app_ = std::make_shared<TEwWebApplication>(dispatcher_, sessions_);
    auto& d = *dispatcher_;
    d.AddAction(
        "root", "/",
        [this](TWebContext& ctx, bool& handled) {
          log_.push_back("root " + ctx.request.PathInfo());
          if (ctx.request.PathInfo() == "/")
            ctx.response.SendRedirect("default.htm");
          else
            handled = false;
        },
        true);
    d.AddAction("app", "/App.cgi", [this](TWebContext&, bool&) { log_.push_back("app"); });
    d.AddAction("echo", "/echo.cgi", [](TWebContext& ctx, bool&) {
      ctx.response.content = std::string(ctx.request.QueryFields().Value("v"));
    });
    d.AddAction("throw", "/throw.cgi",
                [](TWebContext&, bool&) -> void { throw std::runtime_error("boom"); });
    d.pages.Register("startcnxs", [] { return std::make_unique<Module>(); });
    d.pages.Register("editkeyb", [] { return std::make_unique<Module>(); });
    d.pages.onCanViewPage = [](TWebContext&, std::string_view page, bool& canView) {
      canView = page != "editkeyb";
    };
  }
  TAnswer Run(TWebSession& session, const std::string& target) {
    TBindStrings vars = Vars(target);
    return app_->Dispatch(session, vars);
  }
  std::shared_ptr<TWebSession> NewSession() {
    bool isNew = false;
    auto s = sessions_->Acquire("", &isNew);
    EXPECT_TRUE(isNew);
    return s;
  }
  std::shared_ptr<TWebDispatcher> dispatcher_;
  std::shared_ptr<TSessionService> sessions_;
  std::shared_ptr<TEwWebApplication> app_;
  std::vector<std::string> log_;
};

TEST_F(FrameworkTest, RoutingOrder) {
  auto session = NewSession();
  TAnswer root = Run(*session, "/");
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.location, "default.htm");
  TAnswer app = Run(*session, "/app.CGI");
  EXPECT_EQ(app.status, 204);  // ran, produced nothing
  EXPECT_EQ(*Run(*session, "/echo.cgi?v=hi").body, "hi");
  TAnswer page = Run(*session, "/StartCnxs");
  EXPECT_EQ(*page.body, "page 1 of " + session->Id().substr(0, 4));
  EXPECT_EQ(page.contentType, "text/html");
  EXPECT_EQ(*Run(*session, "/startcnxs?handle=1").body, "handled by the module");
  EXPECT_THROW(Run(*session, "/nothing.cgi"), EHttpError);
  EXPECT_THROW(Run(*session, "/editkeyb"), EHttpError);
  EXPECT_THROW(Run(*session, "/throw.cgi"), std::runtime_error);
  EXPECT_EQ(log_, (std::vector<std::string>{"root /", "app", "root /StartCnxs", "root /startcnxs",
                                            "root /nothing.cgi", "root /editkeyb"}));
}

TEST_F(FrameworkTest, HooksCanAnswer) {
  auto session = NewSession();
  dispatcher_->onException = [](TWebContext& ctx, const std::exception&, bool& handled) {
    ctx.response.content = "<html><body><b>failed</b></body></html>";
    handled = true;
  };
  dispatcher_->pages.onPageAccessDenied = [](TWebContext& ctx, std::string_view, bool& handled) {
    ctx.response.content = "not for this browser";
    handled = true;
  };
  EXPECT_EQ(*Run(*session, "/throw.cgi").body, "<html><body><b>failed</b></body></html>");
  EXPECT_EQ(*Run(*session, "/editkeyb").body, "not for this browser");
  dispatcher_->onBeforeDispatch = [](TWebContext& ctx, bool& handled) {
    ctx.response.content = "stopped early";
    handled = true;
  };
  EXPECT_EQ(*Run(*session, "/echo.cgi?v=1").body, "stopped early");
}

TEST_F(FrameworkTest, PageModulesBelongToTheirSession) {
  auto a = NewSession();
  auto b = NewSession();
  EXPECT_NE(a->Id(), b->Id());
  EXPECT_EQ(a->Id().size(), 43u);  // 32 bytes in base64url
  Run(*a, "/startcnxs");
  Run(*a, "/startcnxs");
  TAnswer fromB = Run(*b, "/startcnxs");
  EXPECT_EQ(*fromB.body, "page 1 of " + b->Id().substr(0, 4));
}

TEST(Sessions, LifetimeLimitAndIds) {
  TSessionService service(2);
  std::vector<std::string> events;
  service.onStartSession = [&](TWebSession& s) { events.push_back("start " + s.Id()); };
  service.onEndSession = [&](TWebSession& s) { events.push_back("end " + s.Id()); };
  auto t0 = TSessionService::Clock::now();
  bool isNew = false;
  auto a = service.Acquire("forged-id", &isNew, t0);
  ASSERT_TRUE(a);
  EXPECT_TRUE(isNew);
  EXPECT_NE(a->Id(), "forged-id");  // ids are never adopted from the client
  a->SetTimeoutMinutes(5);
  a->SetValue("IsFirstRequest", true);
  service.Release(*a, t0);
  auto again = service.Acquire(a->Id(), &isNew, t0 + std::chrono::minutes(4));
  EXPECT_EQ(again, a);
  EXPECT_FALSE(isNew);
  // Busy for an hour: a request in progress never expires.
  EXPECT_TRUE(service.Sweep(t0 + std::chrono::hours(1)).empty());
  auto b = service.Acquire("", &isNew, t0);
  ASSERT_TRUE(b);
  bool full = false;
  EXPECT_EQ(service.Acquire("", &full, t0), nullptr);  // the limit, every session busy
  service.Release(*a, t0 + std::chrono::minutes(4));
  service.Release(*b, t0);
  auto expired = service.Sweep(t0 + std::chrono::minutes(10));
  ASSERT_EQ(expired.size(), 1u);  // a (5 min); b keeps its 30 minutes
  EXPECT_EQ(expired[0], a);
  service.End(*a);
  EXPECT_EQ(a->Value("IsFirstRequest"), nullptr);  // values released at the end
  auto fresh = service.Acquire(a->Id(), &isNew, t0 + std::chrono::minutes(10));
  EXPECT_TRUE(isNew);
  EXPECT_NE(fresh->Id(), a->Id());
  EXPECT_EQ(events.back(), "start " + fresh->Id());
  EXPECT_EQ(events[events.size() - 2], "end " + a->Id());
  EXPECT_EQ(service.Count(), 2u);
}

// A full table: a new session takes the place of an idle one, an expired
// one first, then one whose cookie never came back, then the one idle
// longest; busy ones never go. A login gets a session even when all are busy.
TEST(Sessions, AFullTableGivesWayToANewSession) {
  TSessionService service(3);
  std::vector<std::string> starts;
  service.onStartSession = [&](TWebSession& s) { starts.push_back(s.Id()); };
  auto t0 = TSessionService::Clock::now();
  auto at = [&](int minutes) { return t0 + std::chrono::minutes(minutes); };
  bool isNew = false;
  auto make = [&](int minutes) {
    auto s = service.Acquire("", &isNew, at(minutes));
    EXPECT_TRUE(s && isNew);
    service.Release(*s, at(minutes));
    return s;
  };
  auto confirm = [&](const std::shared_ptr<TWebSession>& s, int minutes) {
    EXPECT_EQ(service.Acquire(s->Id(), &isNew, at(minutes)), s);
    service.Release(*s, at(minutes));
  };
  auto kept = make(0), older = make(1), cookieless = make(2);
  confirm(kept, 3);
  confirm(older, 2);  // idle longest of the confirmed

  // Cookie-less requests, one after the other, each take the place of the
  // last one's session: the confirmed ones stay.
  std::shared_ptr<TWebSession> last = cookieless;
  for (int i = 0; i < 10; ++i) {
    auto next = make(4);
    auto ended = service.TakeEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], last);
    EXPECT_TRUE(ended[0]->GaveWay());
    last = next;
  }
  EXPECT_EQ(service.Count(), 3u);
  // All confirmed: the one idle longest goes.
  confirm(last, 5);
  auto fresh = make(6);
  auto ended = service.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], older);
  // An expired one goes before any other (kept: 30 minutes idle), and is
  // not counted as giving way.
  kept->SetTimeoutMinutes(1);
  auto another = make(7);
  ended = service.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], kept);
  EXPECT_FALSE(ended[0]->GaveWay());

  // Every session busy: a request is refused, a login is not.
  std::vector<std::shared_ptr<TWebSession>> busy;
  for (const auto& s : {last, fresh, another})
    busy.push_back(service.AcquireExisting(s->Id(), at(8)));
  for (const auto& s : busy) ASSERT_TRUE(s);
  EXPECT_EQ(service.Acquire("", &isNew, at(8)), nullptr);
  auto login = service.AcquireForLogin(at(8));
  ASSERT_TRUE(login);
  EXPECT_EQ(starts.back(), login->Id());
  EXPECT_EQ(service.Count(), 4u);
  EXPECT_TRUE(service.TakeEnded().empty());
  for (const auto& s : busy) service.Release(*s, at(8));
  service.Release(*login, at(8));
  // Back under the limit as the next new session makes room.
  make(9);
  EXPECT_EQ(service.TakeEnded().size(), 2u);
  EXPECT_EQ(service.Count(), 3u);
}

TEST(Sessions, AcquireExistingNeverMakesASession) {
  TSessionService service(4);
  int starts = 0;
  service.onStartSession = [&](TWebSession&) { ++starts; };
  auto t0 = TSessionService::Clock::now();
  bool isNew = false;
  auto a = service.Acquire("", &isNew, t0);
  ASSERT_TRUE(a);
  a->SetTimeoutMinutes(5);
  service.Release(*a, t0);
  for (std::string_view id :
       {std::string_view(), std::string_view("unknown"), std::string_view(a->Id()).substr(1)})
    EXPECT_EQ(service.AcquireExisting(id, t0), nullptr) << id;
  EXPECT_EQ(service.Count(), 1u);
  EXPECT_EQ(starts, 1);

  // Found, it is busy like a request's: it does not expire until released,
  // and its idle time counts from the release.
  auto held = service.AcquireExisting(a->Id(), t0 + std::chrono::minutes(4));
  EXPECT_EQ(held, a);
  EXPECT_TRUE(service.Sweep(t0 + std::chrono::hours(1)).empty());
  service.Release(*held, t0 + std::chrono::minutes(4));
  EXPECT_EQ(service.AcquireExisting(a->Id(), t0 + std::chrono::minutes(8)), a);
  service.Release(*a, t0 + std::chrono::minutes(8));

  // Expired but not yet swept: null, and the next sweep ends it.
  EXPECT_EQ(service.AcquireExisting(a->Id(), t0 + std::chrono::minutes(14)), nullptr);
  EXPECT_EQ(service.Count(), 0u);
  auto ended = service.Sweep(t0 + std::chrono::minutes(14));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], a);
  EXPECT_EQ(starts, 1);
}

TEST(Sessions, ScaledIdleClockExpiresWithoutATimeArgument) {
  // 3600 times faster: every real millisecond is 3.6 s of idle time.
  TSessionService service;
  EXPECT_EQ(service.ClockScale(), 1u);
  service.SetClockScale(3600);
  EXPECT_EQ(service.ClockScale(), 3600u);
  auto start = service.Now();
  bool isNew = false;
  auto a = service.Acquire("", &isNew);
  ASSERT_TRUE(a);
  a->SetTimeoutMinutes(1);
  service.Release(*a);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // at least 3 idle minutes
  EXPECT_GE(service.Now() - start, std::chrono::minutes(3));
  auto expired = service.Sweep();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0], a);
}

TEST(WebResponse, NothingProducedIs204AndRedirectsCarryTheRefreshPage) {
  TWebResponse empty;
  EXPECT_EQ(std::move(empty).ToAnswer().status, 204);
  TWebResponse redirect;
  redirect.SendRedirect("default.htm");
  TAnswer a = std::move(redirect).ToAnswer();
  EXPECT_EQ(a.status, 302);
  EXPECT_EQ(a.location, "default.htm");
  EXPECT_EQ(*a.body, RefreshPage("default.htm"));
  TWebResponse stream;
  stream.contentStream = std::make_shared<const std::string>(10, 'z');
  stream.content = "ignored";
  EXPECT_EQ(*std::move(stream).ToAnswer().body, std::string(10, 'z'));
}

// The plain filename holds only characters every browser and system takes;
// a name it changes is also sent whole (RFC 6266 filename*), without what
// could end the value or name a folder.
TEST(WebResponse, AnAttachmentNameBecomesASafeContentDisposition) {
  const std::pair<std::string, std::string> cases[] = {
      {"MVS1.xml", "attachment; filename=\"MVS1.xml\""},
      {"a\"b;c\\d/../\r\ne.xml",
       "attachment; filename=\"a_b_c_d_..___e.xml\"; filename*=UTF-8''ab%3Bcd..e.xml"},
      {"Caf\xc3\xa9 map.kbd",
       "attachment; filename=\"Caf___map.kbd\"; filename*=UTF-8''Caf%C3%A9%20map.kbd"},
  };
  for (const auto& [name, expected] : cases) {
    TWebResponse response;
    response.content = "<Connections/>";
    response.contentType = "text/xml";
    response.attachmentName = name;
    TAnswer answer = std::move(response).ToAnswer();
    THeaderLines lines;
    ASSERT_TRUE(BuildAnswerHeaders(answer, lines));
    std::string disposition;
    for (const auto& [n, v] : lines)
      if (n == "Content-Disposition") disposition = v;
    EXPECT_EQ(disposition, expected) << name;
  }
  TWebResponse page;
  page.content = "<html></html>";
  THeaderLines lines;
  ASSERT_TRUE(BuildAnswerHeaders(std::move(page).ToAnswer(), lines));
  for (const auto& [n, v] : lines) EXPECT_NE(n, "Content-Disposition");
}

}  // namespace
}  // namespace zeb
