// The web application as a producer of the request road: a request reaches
// the dispatcher with the browser session the server resolved for it.
#pragma once

#include <memory>

#include "uEwDispatcher.h"
#include "uEwProducer.h"
#include "uEwSessions.h"

namespace zeb {

class TEwWebApplication : public IEwProducer, public IEwAsyncProducer {
 public:
  TEwWebApplication(std::shared_ptr<TWebDispatcher> dispatcher,
                    std::shared_ptr<TSessionService> sessions)
      : dispatcher_(std::move(dispatcher)), sessions_(std::move(sessions)) {}

  std::string_view ServerName() const override { return "localhost"; }
  // The session comes from the request's context; without one the request
  // cannot be served.
  TAnswer Produce(const TBindStrings& vars) override;
  // The same for the server's request road: handlers that wait for a host
  // suspend, and the caller's executor (the session's strand) serves the
  // session's other requests meanwhile.
  TAwait<TAnswer> ProduceAsync(const TBindStrings& vars) override;

  // Dispatches a request of session in-process (also used by the server-side
  // controls). Exceptions that the exception hook leaves unhandled escape.
  TAnswer Dispatch(TWebSession& session, const TBindStrings& vars);

  TSessionService& Sessions() { return *sessions_; }
  TWebDispatcher& Dispatcher() { return *dispatcher_; }

 private:
  std::shared_ptr<TWebDispatcher> dispatcher_;
  std::shared_ptr<TSessionService> sessions_;
};

}  // namespace zeb
