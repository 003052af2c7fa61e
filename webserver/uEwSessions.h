// Browser sessions of the web application: an id in the zeb_sid cookie, a
// list of named values, the page modules of the session, an idle time-out.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/uZebStrand.h"
#include "uEwDispatcher.h"

namespace zeb {

class TWebSession {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TWebSession(std::string id) : id_(std::move(id)) {}
  ~TWebSession();

  const std::string& Id() const { return id_; }

  int TimeoutMinutes() const { return timeoutMinutes_.load(); }
  void SetTimeoutMinutes(int minutes) { timeoutMinutes_ = minutes; }

  // Named values (ASCII case ignored). Touch them only while dispatching a
  // request of this session, or in its start and end events.
  std::any* Value(std::string_view name);
  void SetValue(std::string_view name, std::any value);
  void EraseValue(std::string_view name);

  // The session's instance of a page module (created on first use).
  TPageModule* PageModule(std::string_view page) const;
  void SetPageModule(std::string_view page, std::unique_ptr<TPageModule> module);

  // The strand that runs this session's requests one at a time: set when the
  // session starts, fixed from then on.
  TZebStrand strand;

  // True once the session was taken out to make room for a new one (it was
  // the idle one the table could spare best). Read it after Sweep or
  // TakeEnded handed the session out.
  bool GaveWay() const { return gaveWay_; }

 private:
  friend class TSessionService;
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  void ReleaseValues();

  std::string id_;
  std::atomic<int> timeoutMinutes_{30};
  std::map<std::string, std::any, NoCaseLess> values_;
  std::map<std::string, std::unique_ptr<TPageModule>, NoCaseLess> pages_;
  // Marked busy under the service's lock (shared or exclusive), released
  // without it; expired and given way only under its exclusive lock. A
  // release stores the time of use before it lowers the count, so a session
  // seen idle shows when it was last used.
  std::atomic<Clock::rep> lastUsed_{0};
  std::atomic<int> inProgress_{0};
  // A request came back with the session's id: a client that keeps the
  // cookie holds it (a session made for a client that never sends the
  // cookie back is the first to give way).
  std::atomic<bool> confirmed_{false};
  bool gaveWay_ = false;  // exclusive lock
  Clock::time_point LastUsed() const {
    return Clock::time_point(Clock::duration(lastUsed_.load()));
  }
  void MarkBusy(Clock::time_point now);
};

// The session's shared value of type T under name, made by make() on first
// use. Same rules as TWebSession::Value.
template <class T, class Make>
std::shared_ptr<T> SessionValueOf(TWebSession& session, std::string_view name, Make make) {
  if (std::any* value = session.Value(name))
    if (auto* held = std::any_cast<std::shared_ptr<T>>(value)) return *held;
  std::shared_ptr<T> made = make();
  session.SetValue(name, made);
  return made;
}
template <class T>
std::shared_ptr<T> SessionValueOf(TWebSession& session, std::string_view name) {
  return SessionValueOf<T>(session, name, [] { return std::make_shared<T>(); });
}

class TSessionService {
 public:
  using Clock = TWebSession::Clock;
  static constexpr size_t kDefaultMaxSessions = 64;

  explicit TSessionService(size_t maxSessions = kDefaultMaxSessions)
      : maxSessions_(maxSessions < 1 ? 1 : maxSessions) {}
  size_t MaxSessions() const { return maxSessions_; }

  // The idle clock runs `scale` times faster than real time from now on (a
  // test aid: a one-minute time-out passes in 60/scale seconds). Set it
  // before the server starts; 1 is real time.
  void SetClockScale(unsigned scale);
  unsigned ClockScale() const { return clockScale_.load(); }
  // The idle clock's time.
  Clock::time_point Now() const;

  std::function<void(TWebSession&)> onStartSession;
  std::function<void(TWebSession&)> onEndSession;
  // Makes the strand of each new session (the server sets it to strands of
  // its pool; null stops making them). Thread-safe.
  void SetStrandFactory(std::function<TZebStrand()> factory);

  // The live session with that id, marked busy; an unknown or expired id
  // gets a new session (isNew set). When the table is full, an idle session
  // gives way to the new one: an expired one, else one whose cookie never
  // came back, else the one idle longest (it goes to TakeEnded, GaveWay
  // set). Null only when every session is busy. Without `now`, the idle
  // clock's time is used.
  std::shared_ptr<TWebSession> Acquire(std::string_view id, bool* isNew) {
    return Acquire(id, isNew, Now());
  }
  std::shared_ptr<TWebSession> Acquire(std::string_view id, bool* isNew, Clock::time_point now);
  // A new session, marked busy, for a client that has just logged in: made
  // like Acquire's, and made even when every session is busy (the table then
  // holds more than its limit until sessions end), so that a fresh login
  // always gets a session.
  std::shared_ptr<TWebSession> AcquireForLogin() { return AcquireForLogin(Now()); }
  std::shared_ptr<TWebSession> AcquireForLogin(Clock::time_point now);
  // The live session with that id, marked busy like Acquire's; null for an
  // empty, unknown or expired id (it never makes a session). For work done
  // outside a request (a WebSocket's); hold it only for one piece of work
  // and Release it then: a busy session never expires.
  std::shared_ptr<TWebSession> AcquireExisting(std::string_view id) {
    return AcquireExisting(id, Now());
  }
  std::shared_ptr<TWebSession> AcquireExisting(std::string_view id, Clock::time_point now);
  // The strand of the session with that id, live or expired, as long as the
  // table holds it; none for an unknown id. Marks nothing and ends nothing:
  // for choosing where a request of the session is best read.
  TZebStrand StrandOf(std::string_view id) const;
  // The request of the session ended (or the work of AcquireExisting).
  void Release(TWebSession& session) { Release(session, Now()); }
  void Release(TWebSession& session, Clock::time_point now);
  // Takes out the sessions that expired; the caller ends each of them with
  // End() on the session's strand.
  std::vector<std::shared_ptr<TWebSession>> Sweep() { return Sweep(Now()); }
  std::vector<std::shared_ptr<TWebSession>> Sweep(Clock::time_point now);
  // Takes out the sessions that ended since the last Sweep or TakeEnded
  // (expired ones found by their id, and those that gave way); the caller
  // ends each of them as after Sweep.
  std::vector<std::shared_ptr<TWebSession>> TakeEnded();
  // Takes out every session, busy or not (the server's end); the caller ends
  // each of them as after Sweep.
  std::vector<std::shared_ptr<TWebSession>> TakeAll();
  // Fires the end event and releases the session's values.
  void End(TWebSession& session);

  size_t Count() const;

 private:
  bool Expired(const TWebSession& session, Clock::time_point now) const;
  // The live session with that id, marked busy, under the shared lock; null
  // when the id is unknown or the session expired (FindLive then).
  std::shared_ptr<TWebSession> FindLiveShared(std::string_view id, Clock::time_point now);
  // The live session with that id, marked busy; an expired one is moved to
  // ended_. Call with mutex_ held exclusively.
  std::shared_ptr<TWebSession> FindLive(std::string_view id, Clock::time_point now);
  // Takes idle sessions out (to ended_) until a new one fits. False when
  // every session is busy. Call with mutex_ held.
  bool MakeRoom(Clock::time_point now);
  // A new busy session in the table, and its start event.
  std::shared_ptr<TWebSession> Start(Clock::time_point now);
  // Requests of every thread find their session under the shared lock;
  // a new session, an expired one and a sweep take it exclusively.
  mutable std::shared_mutex mutex_;
  size_t maxSessions_;
  std::atomic<unsigned> clockScale_{1};
  std::atomic<Clock::rep> clockOrigin_{0};  // real time where the scaled clock starts
  struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
  };
  std::unordered_map<std::string, std::shared_ptr<TWebSession>, IdHash, std::equal_to<>> sessions_;
  std::vector<std::shared_ptr<TWebSession>> ended_;
  std::function<TZebStrand()> makeStrand_;
};

}  // namespace zeb
