// For tests of calls that must never wait for another process: should such
// a call block after all, the guard ends the wait from outside, so that the
// test fails (Fired) instead of hanging the test run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zeb::testing {

class THangGuard {
 public:
  // Unless Done() comes first, unblock() is called after patience and
  // again every 100 ms until Done().
  explicit THangGuard(std::function<void()> unblock,
                      std::chrono::seconds patience = std::chrono::seconds(30))
      : unblock_(std::move(unblock)), thread_([this, patience] { Watch(patience); }) {}
  ~THangGuard() { Done(); }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

  void Done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Whether a wait had to be ended from outside.
  bool Fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  void Watch(std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, patience, [this] { return done_; })) return;
    fired_ = true;
    while (!done_) {
      lock.unlock();
      unblock_();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
    }
  }

  std::function<void()> unblock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace zeb::testing
