#include "uEwWebApp.h"

#include <stdexcept>

namespace zeb {

TAnswer TEwWebApplication::Produce(const TBindStrings& vars) {
  TRequestContext* context = vars.Context();
  if (!context || !context->session) throw std::logic_error("web request without a session");
  return Dispatch(*context->session, vars);
}

TAwait<TAnswer> TEwWebApplication::ProduceAsync(const TBindStrings& vars) {
  TRequestContext* context = vars.Context();
  if (!context || !context->session) throw std::logic_error("web request without a session");
  TWebRequest request(vars);
  TWebResponse response;
  TWebContext ctx{request, response, *context->session, *context};
  co_await dispatcher_->DispatchAsync(ctx);
  co_return std::move(response).ToAnswer();
}

TAnswer TEwWebApplication::Dispatch(TWebSession& session, const TBindStrings& vars) {
  TRequestContext local;
  TRequestContext& context = vars.Context() ? *vars.Context() : local;
  context.session = &session;
  TWebRequest request(vars);
  TWebResponse response;
  TWebContext ctx{request, response, session, context};
  dispatcher_->Dispatch(ctx);
  return std::move(response).ToAnswer();
}

}  // namespace zeb
