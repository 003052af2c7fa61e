// The Boost.Asio objects behind TZebIoPool and TZebStrand, for the few files
// that work with Asio directly (the telnet reader, the web server).
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "platform/uZebStrand.h"

namespace zeb {

// One context of a pool, run by one thread. The pool and every strand on it
// share its ownership, so the context outlives each strand made on it. When
// the pool ends, the context's services are shut down: work still queued is
// destroyed unrun, and work posted to its strands afterwards is destroyed at
// once.
class TZebIoContext : public boost::asio::io_context {
 public:
  TZebIoContext() : boost::asio::io_context(1) {}
  using boost::asio::execution_context::shutdown;

  // Set when the pool's end begins: work of TZebStrand::Post that has not
  // begun by then is dropped. (A strand runs the work queued behind the
  // work it is running in one turn, which stopping the context does not
  // end.)
  std::atomic<bool> ending{false};
};

struct TZebIoPool::Impl {
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::shared_ptr<TZebIoContext>> contexts;
  std::vector<Guard> work;
  std::vector<std::thread> threads;
  std::atomic<size_t> next{0};

  // The first context (the web server's acceptors, sweeper and signals).
  boost::asio::io_context& First() { return *contexts.front(); }
  // The contexts in turn: new connections and new strands.
  const std::shared_ptr<TZebIoContext>& Next() {
    return contexts[next.fetch_add(1, std::memory_order_relaxed) % contexts.size()];
  }
  boost::asio::io_context& NextContext() { return *Next(); }
};

struct TZebStrand::Impl {
  explicit Impl(std::shared_ptr<TZebIoContext> c)
      : context(std::move(c)), strand(boost::asio::make_strand(*context)) {}
  std::shared_ptr<TZebIoContext> context;  // first: it outlives the strand
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
};

}  // namespace zeb
