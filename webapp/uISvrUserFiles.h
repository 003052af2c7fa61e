// What the user-file actions share: the session form of the request's
// connection record, and running work on that form's strand. Included only
// by the units of those actions (it brings the Asio coroutine headers).
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "controls/uVxPoolImpl.h"
#include "platform/uZebStrandAsio.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwAwait.h"

namespace zeb {

// The session form of the browser session's record named by CnxId; 404
// "No such connection" when there is none.
std::shared_ptr<THalvernForm> UserFileForm(TWebAppModule& module, TWebContext& ctx);

// Runs work on the form's strand; the request resumes with its result.
template <class T>
TAwait<T> OnFormStrand(const std::shared_ptr<THalvernForm>& form, TAwait<T> work) {
  return boost::asio::co_spawn(form->Strand().Native().strand, std::move(work),
                               boost::asio::use_awaitable);
}

}  // namespace zeb
