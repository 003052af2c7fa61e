// The coroutine type of the request road: a handler that waits for a host
// returns TAwait<T> and suspends with co_await, freeing its thread and the
// browser session's strand meanwhile. Only the light awaitable header is
// pulled in here; the files that spawn or time coroutines include the rest
// of Asio themselves.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zeb {

template <class T>
using TAwait = boost::asio::awaitable<T>;

}  // namespace zeb
