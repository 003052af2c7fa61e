#include "uZebSync.h"

#include "engine/uZebComApi.h"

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

void TZebSync::Detach() {
  if (!session_) return;
  for (TSessionEvent kind : kKinds) session_->RemoveNotification(kind, MethodOf(this, kind));
  session_ = nullptr;
}

void TZebSync::OnEvent(int kind, int screenCount) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  }
  changed_.notify_all();
}

bool TZebSync::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

bool TZebSync::Locked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return locked_;
}

unsigned TZebSync::Flags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_;
}

void TZebSync::SetScreenCount(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  screenCount_ = count;
}

TZebSync::Clock::time_point TZebSync::Deadline(int timeoutMs) const {
  int ms = timeoutMs < 0 ? WaitTimeout : timeoutMs;
  return Clock::now() + std::chrono::milliseconds(ms);
}

bool TZebSync::WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
                         const std::function<bool()>& pred) {
  return changed_.wait_until(lock, deadline, pred);
}

bool TZebSync::WaitFlag(unsigned flag, bool fresh, int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!connected_) return false;
  if (fresh) flags_ &= ~flag;
  // A disconnect also sets the unlock flag; either way the wait is over and
  // only a flag seen while still connected counts.
  WaitUntil(lock, deadline, [&] { return (flags_ & flag) != 0 || !connected_; });
  return connected_ && (flags_ & flag) != 0;
}

bool TZebSync::WaitForScreen(int timeoutMs) {
  return WaitFlag(kScreen, false, timeoutMs);
}
bool TZebSync::WaitForNewScreen(int timeoutMs) {
  return WaitFlag(kScreen, true, timeoutMs);
}
bool TZebSync::WaitForUnlock(int timeoutMs) {
  return WaitFlag(kUnlock, false, timeoutMs);
}
bool TZebSync::WaitForNewUnlock(int timeoutMs) {
  return WaitFlag(kUnlock, true, timeoutMs);
}

bool TZebSync::WaitForScreenAfter(int count, int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntil(lock, deadline, [&] { return screenCount_ > count || !connected_; });
  return connected_ && screenCount_ > count;
}

int TZebSync::ScreenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return screenCount_;
}

bool TZebSync::WaitForConnect(int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (connected_) return true;
  flags_ &= ~kConnect;
  if (!WaitUntil(lock, deadline, [&] { return (flags_ & kConnect) != 0; })) return false;
  if (!connected_) return false;
  if (!Is3270) return true;
  if (WaitUntil(lock, deadline, [&] { return (flags_ & kState) != 0 || !connected_; }))
    return connected_;
  return true;
}

bool TZebSync::WaitForDisconnect(int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  return WaitUntil(lock, deadline, [&] { return !connected_; });
}

bool TZebSync::Wait(int timeoutMs) {
  auto start = Clock::now();
  int total = timeoutMs < 0 ? WaitTimeout : timeoutMs;
  auto left = [&] {
    auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= total ? 0 : static_cast<int>(total - spent);
  };
  bool result = true;
  if (!Connected()) {
    result = WaitForConnect(total);
    if (!Connected()) return result;
  }
  bool locked, noScreen;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    locked = locked_;
    noScreen = screenCount_ == 0;
  }
  if (!locked && noScreen) result = WaitForNewUnlock(std::min(10000, left()));
  if (locked) result = WaitForUnlock(left());
  return result;
}

}  // namespace zeb
