// Main-thread calls on Linux: one I/O context run by a small pool of threads,
// and strands on it. Everything of one session runs on its strand, one call
// after the other, so the strand plays the part of the session's main thread.
//
// This header keeps Boost.Asio out of its users; the few files that need the
// native objects include uZebStrandAsio.h.
#pragma once

#include <memory>
#include <utility>

namespace zeb {

class TZebIoPool {
 public:
  // threads 0: one per core, at least 2.
  explicit TZebIoPool(unsigned threads = 0);
  // Stops the context and joins the threads. Never destroy a pool from one
  // of its own threads.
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

// A strand of a pool. Copies name the same strand; a default-constructed
// strand is none, and callers then run their work on their own thread.
class TZebStrand {
 public:
  TZebStrand() = default;
  explicit TZebStrand(TZebIoPool& pool);

  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const TZebStrand& other) const { return impl_ == other.impl_; }

  // Queues f to run on the strand; f may be move-only. Nothing runs before
  // Post returns. Posting to none raises std::logic_error.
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

}  // namespace zeb
