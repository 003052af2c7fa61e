#include "uEwSessions.h"

#include "uEwDispatcher.h"
#include "uEwRandom.h"
#include "uEwText.h"

namespace zeb {

bool TWebSession::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

TWebSession::~TWebSession() = default;

std::any* TWebSession::Value(std::string_view name) {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

void TWebSession::SetValue(std::string_view name, std::any value) {
  auto it = values_.find(name);
  if (it != values_.end())
    it->second = std::move(value);
  else
    values_.emplace(std::string(name), std::move(value));
}

void TWebSession::EraseValue(std::string_view name) {
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

TPageModule* TWebSession::PageModule(std::string_view page) const {
  auto it = pages_.find(page);
  return it == pages_.end() ? nullptr : it->second.get();
}

void TWebSession::SetPageModule(std::string_view page, std::unique_ptr<TPageModule> module) {
  pages_[std::string(page)] = std::move(module);
}

void TWebSession::ReleaseValues() {
  values_.clear();
  pages_.clear();
}

void TSessionService::SetClockScale(unsigned scale) {
  clockOrigin_ = Clock::now().time_since_epoch().count();
  clockScale_ = scale < 1 ? 1 : scale;
}

TSessionService::Clock::time_point TSessionService::Now() const {
  auto now = Clock::now();
  unsigned scale = clockScale_.load();
  if (scale <= 1) return now;
  Clock::time_point origin{Clock::duration(clockOrigin_.load())};
  return origin + (now - origin) * scale;
}

void TWebSession::MarkBusy(Clock::time_point now) {
  ++inProgress_;
  lastUsed_ = now.time_since_epoch().count();
  confirmed_ = true;
}

bool TSessionService::Expired(const TWebSession& session, Clock::time_point now) const {
  if (session.inProgress_.load() > 0) return false;
  return now - session.LastUsed() > std::chrono::minutes(session.timeoutMinutes_.load());
}

std::shared_ptr<TWebSession> TSessionService::FindLiveShared(std::string_view id,
                                                             Clock::time_point now) {
  if (id.empty()) return nullptr;
  std::shared_lock lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || Expired(*it->second, now)) return nullptr;
  it->second->MarkBusy(now);
  return it->second;
}

std::shared_ptr<TWebSession> TSessionService::FindLive(std::string_view id, Clock::time_point now) {
  if (id.empty()) return nullptr;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  if (Expired(*it->second, now)) {
    ended_.push_back(it->second);
    sessions_.erase(it);
    return nullptr;
  }
  it->second->MarkBusy(now);
  return it->second;
}

bool TSessionService::MakeRoom(Clock::time_point now) {
  while (sessions_.size() >= maxSessions_) {
    // The session to spare: an expired one at once, else the unconfirmed
    // before the confirmed, and of those the one idle longest.
    auto victim = sessions_.end();
    bool expired = false;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      const TWebSession& s = *it->second;
      if (s.inProgress_ > 0) continue;
      if (Expired(s, now)) {
        victim = it;
        expired = true;
        break;
      }
      if (victim == sessions_.end()) {
        victim = it;
        continue;
      }
      const TWebSession& best = *victim->second;
      if (s.confirmed_ != best.confirmed_ ? !s.confirmed_ : s.LastUsed() < best.LastUsed())
        victim = it;
    }
    if (victim == sessions_.end()) return false;
    victim->second->gaveWay_ = !expired;
    ended_.push_back(victim->second);
    sessions_.erase(victim);
  }
  return true;
}

std::shared_ptr<TWebSession> TSessionService::Start(Clock::time_point now) {
  auto session = std::make_shared<TWebSession>(RandomBase64Url(32));
  if (makeStrand_) session->strand = makeStrand_();
  session->lastUsed_ = now.time_since_epoch().count();
  session->inProgress_ = 1;
  sessions_.emplace(session->Id(), session);
  return session;
}

std::shared_ptr<TWebSession> TSessionService::Acquire(std::string_view id, bool* isNew,
                                                      Clock::time_point now) {
  if (auto live = FindLiveShared(id, now)) {
    *isNew = false;
    return live;
  }
  std::shared_ptr<TWebSession> session;
  {
    std::lock_guard lock(mutex_);
    if (auto live = FindLive(id, now)) {
      *isNew = false;
      return live;
    }
    if (!MakeRoom(now)) return nullptr;
    session = Start(now);
  }
  *isNew = true;
  if (onStartSession) onStartSession(*session);
  return session;
}

std::shared_ptr<TWebSession> TSessionService::AcquireForLogin(Clock::time_point now) {
  std::shared_ptr<TWebSession> session;
  {
    std::lock_guard lock(mutex_);
    MakeRoom(now);  // when every session is busy, the new one goes beyond the limit
    session = Start(now);
  }
  if (onStartSession) onStartSession(*session);
  return session;
}

std::shared_ptr<TWebSession> TSessionService::AcquireExisting(std::string_view id,
                                                              Clock::time_point now) {
  if (auto live = FindLiveShared(id, now)) return live;
  std::lock_guard lock(mutex_);
  return FindLive(id, now);
}

TZebStrand TSessionService::StrandOf(std::string_view id) const {
  if (id.empty()) return {};
  std::shared_lock lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? TZebStrand() : it->second->strand;
}

void TSessionService::Release(TWebSession& session, Clock::time_point now) {
  session.lastUsed_ = now.time_since_epoch().count();
  int busy = session.inProgress_.load();
  while (busy > 0 && !session.inProgress_.compare_exchange_weak(busy, busy - 1)) {
  }
}

std::vector<std::shared_ptr<TWebSession>> TSessionService::Sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<TWebSession>> out = std::move(ended_);
  ended_.clear();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (Expired(*it->second, now)) {
      out.push_back(it->second);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void TSessionService::End(TWebSession& session) {
  if (onEndSession) onEndSession(session);
  session.ReleaseValues();
}

void TSessionService::SetStrandFactory(std::function<TZebStrand()> factory) {
  std::lock_guard lock(mutex_);
  makeStrand_ = std::move(factory);
}

std::vector<std::shared_ptr<TWebSession>> TSessionService::TakeEnded() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<TWebSession>> out = std::move(ended_);
  ended_.clear();
  return out;
}

std::vector<std::shared_ptr<TWebSession>> TSessionService::TakeAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<TWebSession>> out = std::move(ended_);
  ended_.clear();
  for (auto& [id, session] : sessions_) out.push_back(session);
  sessions_.clear();
  return out;
}

size_t TSessionService::Count() const {
  std::shared_lock lock(mutex_);
  return sessions_.size();
}

}  // namespace zeb
