#include "uZebSync.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/uZebComApi.h"
#include "engine/uZebTrace.h"

namespace zeb {

namespace {

template <int Kind>
void Deliver(void* object, TZebComApi& sender) {
  static_cast<TZebSync*>(object)->OnEvent(Kind, sender.ScreenCount());
}

constexpr TSessionEvent kKinds[] = {ceSendAid,        ceScreenChanged,       ceSessionConnected,
                                    ceSessionState,   ceSessionDisconnected, ceSessionConnectedFail,
                                    ceSystemUnLocked, ceSystemLocked,        ceStartDocument,
                                    ceEndDocument};

TNotifyMethod MethodOf(TZebSync* sync, TSessionEvent kind) {
  switch (kind) {
    case ceSendAid:
      return {sync, &Deliver<ceSendAid>};
    case ceScreenChanged:
      return {sync, &Deliver<ceScreenChanged>};
    case ceSessionConnected:
      return {sync, &Deliver<ceSessionConnected>};
    case ceSessionState:
      return {sync, &Deliver<ceSessionState>};
    case ceSessionDisconnected:
      return {sync, &Deliver<ceSessionDisconnected>};
    case ceSessionConnectedFail:
      return {sync, &Deliver<ceSessionConnectedFail>};
    case ceSystemUnLocked:
      return {sync, &Deliver<ceSystemUnLocked>};
    case ceSystemLocked:
      return {sync, &Deliver<ceSystemLocked>};
    case ceStartDocument:
      return {sync, &Deliver<ceStartDocument>};
    case ceEndDocument:
      return {sync, &Deliver<ceEndDocument>};
    default:
      return {};
  }
}

}  // namespace

struct TZebSync::Waiter {
  explicit Waiter(const boost::asio::any_io_executor& executor) : timer(executor) {}
  boost::asio::steady_timer timer;
};

TZebSync::~TZebSync() {
  Detach();
}

void TZebSync::Attach(TZebComApi* session) {
  if (session == session_) return;
  Detach();
  if (!session) return;
  for (TSessionEvent kind : kKinds)
    session->AddNotification(nullptr, kind, MethodOf(this, kind), false, 50);
  session_ = session;
}

void TZebSync::TraceSendKeys(size_t characters) {
  if (!session_) return;
  if (auto trace = session_->Trace())
    trace->WriteText(tkCallStart, "SendKeys(" + std::to_string(characters) + " characters)");
}

void TZebSync::TraceSendKeysDone() {
  if (!session_) return;
  if (auto trace = session_->Trace()) trace->WriteText(tkCallEnd, "");
}

void TZebSync::Detach() {
  if (!session_) return;
  for (TSessionEvent kind : kKinds) session_->RemoveNotification(kind, MethodOf(this, kind));
  session_ = nullptr;
}

void TZebSync::OnEvent(int kind, int screenCount) {
  if (screenCount >= 0) screenCount_ = screenCount;
  switch (kind) {
    case ceSessionConnected:
      flags_ &= ~(kUnlock | kScreen | kDisconnect | kState);
      flags_ |= kConnect;
      connected_ = true;
      break;
    case ceSessionConnectedFail:
      flags_ |= kUnlock | kDisconnect | kConnect;
      connected_ = false;
      break;
    case ceSessionDisconnected:
      flags_ |= kUnlock | kDisconnect;
      flags_ &= ~kConnect;
      connected_ = false;
      break;
    case ceSessionState:
      flags_ |= kState;
      break;
    case ceScreenChanged:
      flags_ |= kScreen;
      break;
    case ceSystemLocked:
    case ceSendAid:
      locked_ = true;
      flags_ &= ~(kUnlock | kScreen);
      break;
    case ceSystemUnLocked:
      flags_ |= kUnlock;
      locked_ = false;
      break;
    case ceStartDocument:
      flags_ &= ~kDocEnd;
      flags_ |= kDocStart;
      break;
    case ceEndDocument:
      flags_ |= kDocEnd;
      flags_ &= ~kDocStart;
      break;
    default:
      return;
  }
  WakeAll();
  if (AfterEvent) AfterEvent();
}

void TZebSync::Close() {
  closed_ = true;
  connected_ = false;
  flags_ |= kUnlock | kDisconnect;
  flags_ &= ~kConnect;
  WakeAll();
}

void TZebSync::WakeAll() {
  // Each woken wait looks at the flags again and sleeps on if its condition
  // does not hold yet.
  for (Waiter* waiter : waiters_) waiter->timer.cancel();
}

TZebSync::Clock::time_point TZebSync::Deadline(int timeoutMs) const {
  int ms = timeoutMs < 0 ? WaitTimeout : timeoutMs;
  return Clock::now() + std::chrono::milliseconds(ms);
}

template <class Pred>
TAwait<bool> TZebSync::WaitUntil(Clock::time_point deadline, Pred pred) {
  if (pred()) co_return true;
  Waiter waiter(co_await boost::asio::this_coro::executor);
  waiters_.push_back(&waiter);
  while (!closed_ && !pred() && Clock::now() < deadline) {
    waiter.timer.expires_at(deadline);
    co_await waiter.timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  co_return !closed_ && pred();
}

TAwait<bool> TZebSync::WaitFlag(unsigned flag, bool fresh, int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  if (!connected_) co_return false;
  if (fresh) flags_ &= ~flag;
  // A disconnect also sets the unlock flag; either way the wait is over and
  // only a flag seen while still connected counts.
  co_await WaitUntil(deadline, [&] { return (flags_ & flag) != 0 || !connected_; });
  co_return connected_ && (flags_ & flag) != 0;
}

TAwait<bool> TZebSync::Traced(const char* name, TAwait<bool> wait) {
  std::weak_ptr<TTraceInfo> started = TraceWaitStart(name);
  bool result = co_await std::move(wait);
  TraceWaitEnd(name, result, started);
  co_return result;
}

std::weak_ptr<TTraceInfo> TZebSync::TraceWaitStart(const char* name) {
  if (!session_) return {};
  auto trace = session_->Trace();
  if (!trace) return {};
  trace->WriteText(tkCallStart, name);
  return trace->Current();
}

void TZebSync::TraceWaitEnd(const char* name, bool result,
                            const std::weak_ptr<TTraceInfo>& started) {
  // The end goes to the trace file of the start: a disconnect that ended the
  // wait also ended that file, and the end record does not open another.
  if (!session_) return;
  auto trace = session_->Trace();
  auto file = started.lock();
  if (!trace || !file || trace->Current() != file) return;
  const TTraceArg args[] = {TTraceArg(std::in_place_type<bool>, result)};
  trace->WriteTextArgs(tkCallEnd, name, args);
}

bool TZebSync::BlankScreen() const {
  return session_ && session_->BlankScreen();
}

bool TZebSync::SystemLocked() const {
  return session_ ? session_->IsSystemLocked() : locked_;
}

TAwait<bool> TZebSync::WaitForScreen(int timeoutMs) {
  return Traced("WaitForScreen", WaitFlag(kScreen, false, timeoutMs));
}
TAwait<bool> TZebSync::WaitForNewScreen(int timeoutMs) {
  return Traced("WaitForNewScreen", WaitFlag(kScreen, true, timeoutMs));
}
TAwait<bool> TZebSync::WaitForUnlock(int timeoutMs) {
  return Traced("WaitForUnlock", WaitFlag(kUnlock, false, timeoutMs));
}
TAwait<bool> TZebSync::WaitForNewUnlock(int timeoutMs) {
  return Traced("WaitForNewUnlock", WaitFlag(kUnlock, true, timeoutMs));
}
TAwait<bool> TZebSync::WaitForScreenAfter(int count, int timeoutMs) {
  return ScreenAfterWait(count, timeoutMs);
}
TAwait<bool> TZebSync::WaitForConnect(int timeoutMs) {
  return Traced("WaitForConnect", ConnectWait(timeoutMs));
}
TAwait<bool> TZebSync::WaitForDisconnect(int timeoutMs) {
  return DisconnectWait(timeoutMs);
}
TAwait<bool> TZebSync::Wait(int timeoutMs) {
  return Traced("Wait", KeyboardWait(timeoutMs));
}

TAwait<bool> TZebSync::ScreenAfterWait(int count, int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  co_await WaitUntil(deadline, [&] { return screenCount_ > count || !connected_; });
  co_return connected_&& screenCount_ > count;
}

TAwait<bool> TZebSync::ConnectWait(int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  if (closed_) co_return false;
  if (connected_) co_return true;
  flags_ &= ~kConnect;
  bool connect = co_await WaitUntil(deadline, [this] { return (flags_ & kConnect) != 0; });
  if (!connect) co_return false;
  if (!connected_) co_return false;
  // Only the 3270 stream reports its session state.
  if (!Is3270) co_return true;
  bool state =
      co_await WaitUntil(deadline, [this] { return (flags_ & kState) != 0 || !connected_; });
  if (state) co_return connected_;
  co_return !closed_;
}

TAwait<bool> TZebSync::DisconnectWait(int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  co_await WaitUntil(deadline, [&] { return !connected_; });
  co_return !connected_;
}

TAwait<bool> TZebSync::KeyboardWait(int timeoutMs) {
  auto start = Clock::now();
  int total = timeoutMs < 0 ? WaitTimeout : timeoutMs;
  auto left = [&] {
    auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= total ? 0 : static_cast<int>(total - spent);
  };
  bool result = true;
  if (!connected_) {
    result = co_await WaitForConnect(total);
    if (!connected_) co_return result;
  }
  if (!locked_ && screenCount_ == 0) result = co_await WaitForNewUnlock(std::min(10000, left()));
  // Also when the host locked the keyboard during the wait above.
  if (locked_) result = co_await WaitForUnlock(left());
  // A blank screen is often the host clearing it before the real one: wait
  // for the next screen, at most EmptyScreenDelay each time, while they come
  // blank. The whole stays within the wait's own time-out, so a host that
  // sends blank screens for ever does not hold the request.
  const int before = screenCount_;
  while (EmptyScreenDelay > 0 && connected_ && BlankScreen() && left() > 0) {
    bool screen = co_await WaitForNewScreen(std::min(EmptyScreenDelay, left()));
    const bool lockedNow = SystemLocked();
    if (!screen && !lockedNow) break;
    if (screenCount_ == before) break;
    if (lockedNow) co_await WaitForUnlock(left());
  }
  co_return result;
}

}  // namespace zeb
