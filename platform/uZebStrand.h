// The process's worker threads and the strands on them. A pool is N
// io_contexts, each run by one thread of its own; a strand lives on one of
// them, so everything of a strand runs on one thread, one call after the
// other, and the strand plays the part of a session's main thread.
//
// This header keeps Boost.Asio out of its users; the few files that need the
// native objects include uZebStrandAsio.h.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace zeb {

class TZebIoPool {
 public:
  // threads 0: one per core, at least 2. Each thread runs an io_context of
  // its own.
  explicit TZebIoPool(unsigned threads = 0);
  // Stops the contexts, joins the threads and drops the work still queued
  // (and any work posted to its strands later; work of Post that has not
  // begun, even when its strand is busy with the work before it). Never
  // destroy a pool from one of its own threads.
  ~TZebIoPool();
  TZebIoPool(const TZebIoPool&) = delete;
  TZebIoPool& operator=(const TZebIoPool&) = delete;

  unsigned ThreadCount() const;
  // Lets the threads end once the queued work is done, and waits for them.
  void Shutdown();

  // True on a thread of any pool: such a thread must never block waiting for
  // work of a strand.
  static bool InPoolThread();

  struct Impl;
  Impl& Native() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A strand of a pool, on the pool's next context (round robin). Copies name
// the same strand and keep its context alive (not its thread); a
// default-constructed strand is none, and callers then run their work on
// their own thread.
class TZebStrand {
 public:
  TZebStrand() = default;
  explicit TZebStrand(TZebIoPool& pool);
  // A new strand on the same context (the same thread) as `other`: work that
  // passes between the two never wakes another thread. None beside none.
  static TZebStrand Beside(const TZebStrand& other);
  // Beside other, or a new strand of pool when other is none.
  static TZebStrand Beside(const TZebStrand& other, TZebIoPool& pool) {
    return other ? Beside(other) : TZebStrand(pool);
  }

  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const TZebStrand& other) const { return impl_ == other.impl_; }

  // Queues f to run on the strand; f may be move-only. Nothing runs before
  // Post returns. Once the pool has ended, f is destroyed unrun. Posting to
  // none raises std::logic_error.
  template <class F>
  void Post(F&& f) const {
    struct Call final : Task {
      explicit Call(F&& fn) : fn(std::forward<F>(fn)) {}
      void Run() override { fn(); }
      std::decay_t<F> fn;
    };
    PostTask(std::make_unique<Call>(std::forward<F>(f)));
  }

  // True when the calling thread is running work of this strand.
  bool RunningInThisThread() const;
  // Expires once the last copy of this strand is gone.
  std::weak_ptr<const void> Watch() const { return impl_; }

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void Run() = 0;
  };
  void PostTask(std::unique_ptr<Task> task) const;

  std::shared_ptr<Impl> impl_;
};

// Runs f on the strand and blocks the calling thread until it has run; f's
// result or exception comes back. For programs and tests that drive a
// session from their own thread: never call it on a thread of the pool the
// strand runs on, which could wait for itself.
template <class F>
auto WaitOnStrand(const TZebStrand& strand, F f) -> decltype(f()) {
  using R = decltype(f());
  std::promise<R> p;
  auto fut = p.get_future();
  strand.Post([&] {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        p.set_value();
      } else {
        p.set_value(f());
      }
    } catch (...) {
      p.set_exception(std::current_exception());
    }
  });
  return fut.get();
}

}  // namespace zeb
