// Asynchronous actions: awaited on the session's strand, where the
// session's other requests run while one of them waits; exceptions and
// pass-on behave as for synchronous actions; the in-process dispatch runs
// them to their end.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

namespace asio = boost::asio;

class AsyncDispatchTest : public ::testing::Test {
 protected:
  AsyncDispatchTest() {
    dispatcher_ = std::make_shared<TWebDispatcher>();
    sessions_ = std::make_shared<TSessionService>(3);
    app_ = std::make_shared<TEwWebApplication>(dispatcher_, sessions_);
    registration_ = registry_.AddApplication(app_);
    auto& d = *dispatcher_;
    // Waits until a poll opens the gate (or a minute passes).
    d.AddAsyncAction("wait", "/wait.cgi",
                     [this](TWebContext& ctx, bool&) -> TAwait<void> { return Wait(ctx); });
    d.AddAction("poll", "/poll.cgi", [this](TWebContext& ctx, bool&) {
      log_.push_back("poll");
      ctx.response.content = "poll";
      if (gate_) gate_->cancel();
    });
    d.AddAsyncAction("late", "/late.cgi",
                     [this](TWebContext& ctx, bool& handled) { return Late(ctx, handled); });
    d.onException = [](TWebContext& ctx, const std::exception& e, bool& handled) {
      ctx.response.status = 500;
      ctx.response.content = std::string("caught ") + e.what();
      handled = true;
    };
  }

  TAwait<void> Wait(TWebContext& ctx) {
    asio::steady_timer gate(co_await asio::this_coro::executor, std::chrono::minutes(1));
    gate_ = &gate;
    co_await gate.async_wait(asio::as_tuple(asio::use_awaitable));
    gate_ = nullptr;
    log_.push_back("wait");
    ctx.response.content = "waited";
  }

  // Suspends briefly, then throws or passes the request on.
  TAwait<void> Late(TWebContext& ctx, bool& handled) {
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ctx.request.QueryFields().Has("throw")) throw std::runtime_error("late boom");
    handled = false;
  }

  // Starts one request of session on executor; the answer lands in out.
  template <class Executor>
  void Start(const Executor& executor, TWebSession& session, const std::string& target,
             std::optional<TAnswer>& out) {
    auto vars = std::make_shared<TBindStrings>();
    TRequestHead head;
    head.method = "GET";
    head.target = target;
    ASSERT_EQ(BuildBindStrings(head, "u", *vars), 0);
    auto context = std::make_shared<TRequestContext>();
    context->session = &session;
    vars->SetContext(context.get());
    asio::co_spawn(executor, ProcessRequestAsync(*vars, registry_),
                   [vars, context, &out](std::exception_ptr e, TAnswer answer) {
                     if (e) std::rethrow_exception(e);
                     out = std::move(answer);
                   });
  }

  std::shared_ptr<TWebSession> NewSession() {
    bool isNew = false;
    return sessions_->Acquire("", &isNew);
  }

  std::shared_ptr<TWebDispatcher> dispatcher_;
  std::shared_ptr<TSessionService> sessions_;
  std::shared_ptr<TEwWebApplication> app_;
  TEwProtocolBase registry_;
  TEwProtocolBase::Registration registration_;
  asio::steady_timer* gate_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(AsyncDispatchTest, TheSessionStrandServesOtherRequestsWhileOneWaits) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  auto session = NewSession();
  std::optional<TAnswer> waited, polled;
  Start(strand, *session, "/wait.cgi", waited);
  Start(strand, *session, "/poll.cgi", polled);
  io.run();
  EXPECT_EQ(log_, (std::vector<std::string>{"poll", "wait"}));
  ASSERT_TRUE(waited && polled);
  EXPECT_EQ(*waited->body, "waited");
  EXPECT_EQ(*polled->body, "poll");
}

TEST_F(AsyncDispatchTest, ExceptionsAndPassOnAfterASuspension) {
  asio::io_context io;
  auto session = NewSession();
  std::optional<TAnswer> thrown, passed;
  Start(io.get_executor(), *session, "/late.cgi?throw=1", thrown);
  Start(io.get_executor(), *session, "/late.cgi", passed);
  io.run();
  ASSERT_TRUE(thrown && passed);
  EXPECT_EQ(thrown->status, 500);
  EXPECT_EQ(*thrown->body, "caught late boom");
  // Nothing took the passed-on request: the 404 reaches the exception hook.
  EXPECT_EQ(passed->status, 500);
  EXPECT_NE(passed->body->find("Nothing answers"), std::string::npos);
}

TEST_F(AsyncDispatchTest, InProcessDispatchRunsAnAsyncActionToItsEnd) {
  auto session = NewSession();
  TRequestHead head;
  head.method = "GET";
  head.target = "/late.cgi?throw=1";
  TBindStrings vars;
  ASSERT_EQ(BuildBindStrings(head, "u", vars), 0);
  TAnswer answer = app_->Dispatch(*session, vars);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(*answer.body, "caught late boom");
}

}  // namespace
}  // namespace zeb
