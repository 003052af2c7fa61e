// TZebSync: turns the events of one host session into flags that a request
// can wait for with a time-out: connected, next screen, keyboard unlocked,
// session state, printer documents.
//
// Threads: the session fires its events on its strand, which sets and resets
// the flags here under the object's lock; a request waits for them on its own
// thread (never a thread of the engine's pool). The object does not own its
// session; Attach and Detach run on the session's strand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zeb {

class TZebComApi;

class TZebSync {
 public:
  enum Flag : unsigned {
    kScreen = 1u << 0,
    kUnlock = 1u << 1,
    kConnect = 1u << 2,
    kState = 1u << 3,
    kDisconnect = 1u << 4,
    kDocStart = 1u << 5,
    kDocEnd = 1u << 6,
  };

  TZebSync() = default;
  ~TZebSync();
  TZebSync(const TZebSync&) = delete;
  TZebSync& operator=(const TZebSync&) = delete;

  // Milliseconds that a wait of -1 lasts.
  int WaitTimeout = 60000;
  // Whether the session speaks the 3270 data stream (only that one reports
  // its session state, which WaitForConnect waits for after the connect).
  bool Is3270 = true;

  // Subscribes to every event kind of session (on its strand); Detach removes
  // the subscriptions again. Attaching another session detaches the first.
  void Attach(TZebComApi* session);
  void Detach();
  TZebComApi* Session() const { return session_; }

  // The session events, as the subscriptions deliver them (also used by
  // tests).
  // screenCount: the session's screen count when the event fired, -1 unknown.
  void OnEvent(int kind, int screenCount = -1);

  bool Connected() const;
  bool Locked() const;
  unsigned Flags() const;

  // Each wait takes milliseconds, -1 for WaitTimeout, and says whether the
  // awaited thing happened. Screen and unlock waits end with false once the
  // session is disconnected.
  bool WaitForConnect(int timeoutMs = -1);
  bool WaitForScreen(int timeoutMs = -1);
  bool WaitForNewScreen(int timeoutMs = -1);
  bool WaitForUnlock(int timeoutMs = -1);
  bool WaitForNewUnlock(int timeoutMs = -1);
  // Connected and the keyboard free (the wait between parts of a key string).
  bool Wait(int timeoutMs = -1);
  // Waits until the host has sent a screen after screen number count.
  bool WaitForScreenAfter(int count, int timeoutMs = -1);
  int ScreenCount() const;
  // Waits until the session is disconnected.
  bool WaitForDisconnect(int timeoutMs = -1);

  // The screen count as of the last screen event (read by Wait).
  void SetScreenCount(int count);

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point Deadline(int timeoutMs) const;
  // Waits until pred holds or the deadline passes; returns pred's last value.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
                 const std::function<bool()>& pred);
  bool WaitFlag(unsigned flag, bool fresh, int timeoutMs);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  unsigned flags_ = kDisconnect;
  bool locked_ = false;
  bool connected_ = false;
  int screenCount_ = 0;
  TZebComApi* session_ = nullptr;
};

}  // namespace zeb
