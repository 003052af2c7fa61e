// Awaiting work of another strand from a coroutine: the work runs there, and
// the coroutine resumes on its own executor with the result, or with the
// exception the work raised.
//
// Not a coroutine itself: the function object is moved into the posted
// handler, so nothing of it lives in a coroutine frame or in a temporary of
// the caller's co_await expression.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/uZebStrandAsio.h"

namespace zeb {

// R must be default-constructible and movable.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<R> AwaitOnStrand(const TZebStrand& strand, F f) {
  auto initiate = [strand](auto handler, F work) {
    boost::asio::post(
        strand.Native().strand, [handler = std::move(handler), work = std::move(work)]() mutable {
          std::exception_ptr error;
          R result{};
          try {
            result = work();
          } catch (...) {
            error = std::current_exception();
          }
          auto home = boost::asio::get_associated_executor(handler);
          boost::asio::dispatch(
              home, [handler = std::move(handler), error, result = std::move(result)]() mutable {
                std::move(handler)(error, std::move(result));
              });
        });
  };
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                     void(std::exception_ptr, R)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(f));
}

}  // namespace zeb
