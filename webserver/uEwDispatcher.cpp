#include "uEwDispatcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "uEwProtocol.h"
#include "uEwSessions.h"
#include "uEwText.h"

namespace zeb {

void TPageDispatcher::Register(std::string page, Factory factory) {
  pages_.push_back({std::move(page), std::move(factory)});
}

bool TPageDispatcher::Dispatch(TWebContext& ctx) {
  std::string_view path = ctx.request.PathInfo();
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string_view name = path.substr(0, path.find('/'));
  const Page* page = nullptr;
  for (const Page& candidate : pages_)
    if (EqualsNoCase(candidate.name, name)) {
      page = &candidate;
      break;
    }
  if (!page) return false;
  bool canView = true;
  if (onCanViewPage) onCanViewPage(ctx, page->name, canView);
  if (!canView) {
    bool handled = false;
    if (onPageAccessDenied) onPageAccessDenied(ctx, page->name, handled);
    if (!handled) throw EHttpError(403, "This page may not be viewed.");
    return true;
  }
  TPageModule* module = ctx.session.PageModule(page->name);
  if (!module) {
    ctx.session.SetPageModule(page->name, page->factory());
    module = ctx.session.PageModule(page->name);
  }
  bool handled = false;
  module->BeforeDispatchPage(ctx, handled);
  if (!handled) {
    ctx.response.contentStream.reset();
    ctx.response.content = module->producer.Content();
    ctx.response.contentType = "text/html";
  }
  return true;
}

void TWebDispatcher::AddAction(std::string name, std::string path, TActionHandler handler,
                               bool isDefault) {
  actions_.push_back({std::move(name), std::move(path), std::move(handler), {}, isDefault});
}

void TWebDispatcher::AddAsyncAction(std::string name, std::string path, TAsyncActionHandler handler,
                                    bool isDefault) {
  actions_.push_back({std::move(name), std::move(path), {}, std::move(handler), isDefault});
}

const TWebDispatcher::Action* TWebDispatcher::Choose(TWebContext& ctx, bool& answered) {
  answered = false;
  if (onBeforeDispatch) {
    onBeforeDispatch(ctx, answered);
    if (answered) return nullptr;
  }
  for (const Action& action : actions_)
    if (EqualsNoCase(action.path, ctx.request.PathInfo())) return &action;
  for (const Action& action : actions_)
    if (action.isDefault) return &action;
  return nullptr;
}

void TWebDispatcher::Pages(TWebContext& ctx) {
  if (pages.Dispatch(ctx)) return;
  throw EHttpError(404, "Nothing answers this address.");
}

TAwait<void> TWebDispatcher::Route(TWebContext& ctx) {
  bool answered = false;
  const Action* chosen = Choose(ctx, answered);
  if (answered) co_return;
  if (chosen) {
    bool handled = true;
    if (chosen->asyncHandler)
      co_await chosen->asyncHandler(ctx, handled);
    else
      chosen->handler(ctx, handled);
    if (handled) co_return;
  }
  Pages(ctx);
}

TAwait<void> TWebDispatcher::DispatchAsync(TWebContext& ctx) {
  std::exception_ptr failed;
  try {
    co_await Route(ctx);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!failed) co_return;
  try {
    std::rethrow_exception(failed);
  } catch (const std::exception& e) {
    bool handled = false;
    if (onException) onException(ctx, e, handled);
    if (!handled) throw;
  }
}

void TWebDispatcher::Dispatch(TWebContext& ctx) {
  boost::asio::io_context local;
  std::exception_ptr failed;
  boost::asio::co_spawn(local, DispatchAsync(ctx), [&failed](std::exception_ptr e) { failed = e; });
  local.run();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace zeb
