#include "uEwWebApp.h"

#include <stdexcept>

namespace zeb {

Answer TEwWebApplication::produce(const TBindStrings& vars) {
  TRequestContext* context = vars.Context();
  if (!context || !context->session) throw std::logic_error("web request without a session");
  return dispatch(*context->session, vars);
}

TAwait<Answer> TEwWebApplication::produceAsync(const TBindStrings& vars) {
  TRequestContext* context = vars.Context();
  if (!context || !context->session) throw std::logic_error("web request without a session");
  TWebRequest request(vars);
  TWebResponse response;
  TWebContext ctx{request, response, *context->session, *context};
  co_await dispatcher_->DispatchAsync(ctx);
  co_return std::move(response).ToAnswer();
}

Answer TEwWebApplication::dispatch(TWebSession& session, const TBindStrings& vars) {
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
