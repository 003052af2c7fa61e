// The web framework's dispatch: ordered actions with a default action, page
// modules served by name, hooks before dispatch and on exceptions.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uEwAwait.h"
#include "uEwBindStrings.h"
#include "uEwPageProducer.h"
#include "uEwWebRequest.h"

namespace zeb {

class TWebSession;

// What a handler sees of one request.
struct TWebContext {
  TWebRequest& request;
  TWebResponse& response;
  TWebSession& session;
  TRequestContext& context;
};

using TActionHandler = std::function<void(TWebContext& ctx, bool& handled)>;
// A handler that may wait for a host: it suspends with co_await and resumes
// on the browser session's strand. Setting handled to false passes the
// request on, as for a synchronous handler.
using TAsyncActionHandler = std::function<TAwait<void>(TWebContext& ctx, bool& handled)>;

class TPageModule {
 public:
  virtual ~TPageModule() = default;
  // The module's own handler. Leaving handled false lets the page producer
  // answer with its text, replacing whatever the handler put in the answer.
  virtual void BeforeDispatchPage(TWebContext& ctx, bool& handled) {
    (void)ctx;
    (void)handled;
  }
  TPageProducer producer;
};

class TPageDispatcher {
 public:
  using Factory = std::function<std::unique_ptr<TPageModule>()>;

  void Register(std::string page, Factory factory);
  std::function<void(TWebContext& ctx, std::string_view page, bool& canView)> onCanViewPage;
  std::function<void(TWebContext& ctx, std::string_view page, bool& handled)> onPageAccessDenied;

  // Serves the page named by the first segment of the path; false when no
  // page of that name is registered.
  bool Dispatch(TWebContext& ctx);

 private:
  struct Page {
    std::string name;
    Factory factory;
  };
  std::vector<Page> pages_;
};

class TWebDispatcher {
 public:
  // Actions are tried in the order added; paths compare without regard to
  // ASCII case. The default action runs when no path matches.
  void AddAction(std::string name, std::string path, TActionHandler handler,
                 bool isDefault = false);
  void AddAsyncAction(std::string name, std::string path, TAsyncActionHandler handler,
                      bool isDefault = false);

  std::function<void(TWebContext& ctx, bool& handled)> onBeforeDispatch;
  std::function<void(TWebContext& ctx, const std::exception& e, bool& handled)> onException;
  TPageDispatcher pages;

  // Routes one request: before-dispatch hook, actions (or the default
  // action), then the page dispatcher when the action passed the request
  // on. Nothing answering raises EHttpError(404); an exception goes to the
  // exception hook, and is rethrown when the hook leaves it unhandled.
  // An asynchronous action reached this way runs to its end on the calling
  // thread (it must not wait for work of that thread).
  void Dispatch(TWebContext& ctx);
  // The same as a coroutine: asynchronous actions are awaited, so the
  // caller's executor serves other work while they wait.
  TAwait<void> DispatchAsync(TWebContext& ctx);

 private:
  struct Action {
    std::string name;
    std::string path;
    TActionHandler handler;
    TAsyncActionHandler asyncHandler;
    bool isDefault;
  };
  // Runs the before-dispatch hook and picks the action; null when the hook
  // answered or no action matches.
  const Action* Choose(TWebContext& ctx, bool& answered);
  // After the action (or without one): the page dispatcher, or 404.
  void Pages(TWebContext& ctx);
  TAwait<void> Route(TWebContext& ctx);
  std::vector<Action> actions_;
};

}  // namespace zeb
