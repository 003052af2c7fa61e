// TZebSync: turns the events of one host session into flags that a request
// can wait for with a time-out: connected, next screen, keyboard unlocked,
// session state, printer documents.
//
// Each of the six waits (WaitForConnect, WaitForScreen, WaitForNewScreen,
// WaitForUnlock, WaitForNewUnlock, Wait) writes two records to the session's
// trace, when it has one: a call start with the wait's name, and a call end
// with the name and the answer ("WaitForScreen,True") in the same trace file
// (none when the file ended meanwhile, as a disconnect ends it).
//
// Strand: the object lives on its session's strand. The session fires its
// events there, and every wait is a coroutine run there (a timer per wait,
// woken by the events), so the flags need no lock and no thread blocks while
// a request waits. The object does not own its session; Attach and Detach
// run on the session's strand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "webserver/uEwAwait.h"

namespace zeb {

class TZebComApi;
class TTraceInfo;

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
  // Above 0: Wait goes on while the session's screen is blank, for at most
  // this many milliseconds per next screen (a host that clears the screen
  // before it sends the real one); 0 leaves blank screens alone.
  int EmptyScreenDelay = 0;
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
  // The session is going away: every wait, now and later, ends with false.
  void Close();

  bool Connected() const { return connected_; }
  bool Locked() const { return locked_; }
  unsigned Flags() const { return flags_; }

  // Each wait takes milliseconds, -1 for WaitTimeout, and says whether the
  // awaited thing happened. Screen and unlock waits end with false once the
  // session is disconnected. Await them on the session's strand.
  TAwait<bool> WaitForConnect(int timeoutMs = -1);
  TAwait<bool> WaitForScreen(int timeoutMs = -1);
  TAwait<bool> WaitForNewScreen(int timeoutMs = -1);
  TAwait<bool> WaitForUnlock(int timeoutMs = -1);
  TAwait<bool> WaitForNewUnlock(int timeoutMs = -1);
  // Connected and the keyboard free (the wait between parts of a key
  // string), then, with EmptyScreenDelay, a screen that is not blank.
  TAwait<bool> Wait(int timeoutMs = -1);
  // Waits until the host has sent a screen after screen number count.
  TAwait<bool> WaitForScreenAfter(int count, int timeoutMs = -1);
  int ScreenCount() const { return screenCount_; }
  // Waits until the session is disconnected.
  TAwait<bool> WaitForDisconnect(int timeoutMs = -1);

  // Runs on the strand after each event the object took (the status
  // polls' published values follow the session with it).
  std::function<void()> AfterEvent;

  // The screen count as of the last screen event (read by Wait).
  void SetScreenCount(int count) { screenCount_ = count; }

  // Trace records of a key string sent to the session: its length only
  // (the keys may be a password), and its end.
  void TraceSendKeys(size_t characters);
  void TraceSendKeysDone();

  // Waits in progress (tests).
  size_t Waiters() const { return waiters_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiter;
  Clock::time_point Deadline(int timeoutMs) const;
  // Waits until pred holds, the deadline passes or the object closes;
  // returns pred's last value.
  template <class Pred>
  TAwait<bool> WaitUntil(Clock::time_point deadline, Pred pred);
  TAwait<bool> WaitFlag(unsigned flag, bool fresh, int timeoutMs);
  // The wait between its two trace records.
  TAwait<bool> Traced(const char* name, TAwait<bool> wait);
  std::weak_ptr<TTraceInfo> TraceWaitStart(const char* name);
  void TraceWaitEnd(const char* name, bool result, const std::weak_ptr<TTraceInfo>& started);
  TAwait<bool> ConnectWait(int timeoutMs);
  TAwait<bool> KeyboardWait(int timeoutMs);
  TAwait<bool> ScreenAfterWait(int count, int timeoutMs);
  TAwait<bool> DisconnectWait(int timeoutMs);
  // The session's screen is blank / its keyboard locked (the object's own
  // view without a session).
  bool BlankScreen() const;
  bool SystemLocked() const;
  void WakeAll();

  unsigned flags_ = kDisconnect;
  bool locked_ = false;
  bool connected_ = false;
  bool closed_ = false;
  int screenCount_ = 0;
  TZebComApi* session_ = nullptr;
  std::vector<Waiter*> waiters_;
};

}  // namespace zeb
