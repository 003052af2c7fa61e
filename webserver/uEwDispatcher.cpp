#include "uEwDispatcher.h"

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
  actions_.push_back({std::move(name), std::move(path), std::move(handler), isDefault});
}

void TWebDispatcher::Route(TWebContext& ctx) {
  bool handled = false;
  if (onBeforeDispatch) {
    onBeforeDispatch(ctx, handled);
    if (handled) return;
  }
  const Action* chosen = nullptr;
  for (const Action& action : actions_)
    if (EqualsNoCase(action.path, ctx.request.PathInfo())) {
      chosen = &action;
      break;
    }
  if (!chosen)
    for (const Action& action : actions_)
      if (action.isDefault) {
        chosen = &action;
        break;
      }
  if (chosen) {
    handled = true;
    chosen->handler(ctx, handled);
    if (handled) return;
  }
  if (pages.Dispatch(ctx)) return;
  throw EHttpError(404, "Nothing answers this address.");
}

void TWebDispatcher::Dispatch(TWebContext& ctx) {
  try {
    Route(ctx);
  } catch (const std::exception& e) {
    bool handled = false;
    if (onException) onException(ctx, e, handled);
    if (!handled) throw;
  }
}

}  // namespace zeb
