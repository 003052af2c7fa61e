#include "uZebComApi.h"

#include <cstdio>
#include <exception>
#include <future>

#include "uZebIntfLogg.h"
#include "uZebProfiles.h"
#include "uZebTrace.h"

namespace zeb {

TZebComApi::TZebComApi(TZebStrand strand)
    : strand_(std::move(strand)), destroyed_(std::make_shared<std::atomic<bool>>(false)) {}

TZebComApi::~TZebComApi() {
  SetDestroying();
  std::vector<std::weak_ptr<ISessionClient>> clients;
  {
    std::lock_guard lock(lock_);
    clients.swap(clients_);
  }
  for (const auto& weak : clients)
    if (auto client = weak.lock()) {
      try {
        client->SessionGone(*this);
      } catch (const std::exception& e) {
        log_.Printf(1, "Session client failed on session end: %s", e.what());
      } catch (...) {
        log_.Write(1, "Session client failed on session end");
      }
    }
}

void TZebComApi::SetDebug(bool on) {
  RunOnStrand([&] { log_.SetLevel(on ? 9 : 0); });
}

uint8_t TZebComApi::SendAid(uint8_t index) {
  aidIndex_ = index;
  return index;
}

void TZebComApi::SetProfileName(std::string name) {
  if (name.empty() || name == profileName_) return;
  if (auto store = ZebProfiles()) {
    LoadProfile(name);
    store->SetCurrentProfile(subKey_, name);
  }
  profileName_ = std::move(name);
}

std::string TZebComApi::GetProfileName() {
  if (auto store = ZebProfiles()) profileName_ = store->GetCurrentProfile(subKey_);
  return profileName_;
}

void TZebComApi::SetZebProfiles(std::weak_ptr<TZebProfiles> store) {
  profiles_ = std::move(store);
  LoadCurrentProfile();
}

void TZebComApi::LoadProfile(std::string_view name) {
  auto store = ZebProfiles();
  if (!store || name.empty()) return;
  const std::vector<uint8_t> data = store->LoadProfile(subKey_, name);
  SetConnectionString(std::string(data.begin(), data.end()));
}

void TZebComApi::LoadCurrentProfile() {
  auto store = ZebProfiles();
  if (loading_ || !store || !profileName_.empty()) return;
  std::string name = store->GetCurrentProfile(subKey_);
  if (name != profileName_) LoadProfile(name);
  profileName_ = std::move(name);
}

void TZebComApi::Loaded() {
  loading_ = false;
  SetZebProfiles(profiles_);
}

void TZebComApi::SetHost(std::string value) {
  host_ = std::move(value);
}

std::string TZebComApi::GetHost() const {
  return host_;
}

int TZebComApi::GetColumns() const {
  return columns_;
}

int TZebComApi::GetRows() const {
  return rows_;
}

int TZebComApi::GetTransferBufferSize() const {
  return transferBufferSize_;
}

void TZebComApi::SetTransferBufferSize(int value) {
  if (value < 1024 || value > 8192) throw std::out_of_range("Value out of range");
  transferBufferSize_ = value;
}

TStructuredFieldHandler TZebComApi::GetStructuredFieldHandler() const {
  return structuredFieldHandler_;
}

void TZebComApi::SetStructuredFieldHandler(TStructuredFieldHandler handler) {
  structuredFieldHandler_ = handler;
}

void TZebComApi::SetErrorText(std::string text) {
  errorText_ = std::move(text);
}

std::string TZebComApi::GetConnectionString() const {
  return connectionString_;
}

void TZebComApi::SetConnectionString(std::string text) {
  connectionString_ = std::move(text);
}

void TZebComApi::SetAnsiToEbcdicTable(std::string name) {
  ansiToEbcdicTable_ = std::move(name);
}

void TZebComApi::SetEbcdicToAnsiTable(std::string name) {
  ebcdicToAnsiTable_ = std::move(name);
}

void TZebComApi::SetCodePage(std::string value) {
  bool number = !value.empty() && value.size() <= 9;
  for (char c : value) number = number && c >= '0' && c <= '9';
  if (number) {
    char text[16];
    std::snprintf(text, sizeof text, "CP%03d", std::stoi(value));
    codePage_ = text;
  } else {
    codePage_ = std::move(value);
  }
  ebcdicToAnsiTable_ = codePage_;
  ansiToEbcdicTable_ = codePage_;
}

void TZebComApi::SetShowNulls(uint8_t value) {
  showNulls_ = value;
}

TSessionState TZebComApi::GetSessionState() const {
  return sessionState_;
}

void TZebComApi::SetErrorLine(std::string_view) {}

void TZebComApi::Connect() {
  screenCount_ = 0;
  SetErrorText(std::string());
  FireEvent(ceConnecting);
}

void TZebComApi::Disconnect() {
  FireEvent(ceDisconnecting);
}

void TZebComApi::BeforeRefresh() {}

bool TZebComApi::SendSysReq(std::string_view) {
  return SendAidKey("SYSREQ");
}

void TZebComApi::FireEvent(TSessionEvent kind) {
  if (Destroying()) return;
  try {
    switch (kind) {
      case ceSessionConnected:
        systemLocked_ = true;
        screenCount_ = 0;
        break;
      case ceSessionConnectedFail:
      case ceSessionDisconnected:
        screenCount_ = 0;
        break;
      case ceScreenChanged:
        ++screenCount_;
        break;
      case ceSystemLocked:
        systemLocked_ = true;
        break;
      case ceSystemUnLocked:
        systemLocked_ = false;
        break;
      default:
        break;
    }
    const TNotifyMethod* handler = nullptr;
    switch (kind) {
      case ceSessionConnected:
        handler = &OnConnect;
        break;
      case ceSessionConnectedFail:
        handler = &OnConnectionFail;
        break;
      case ceSessionDisconnected:
        handler = &OnDisconnect;
        break;
      case ceSessionState:
        handler = &OnSessionState;
        break;
      case ceScreenChanged:
        handler = &OnScreenChange;
        break;
      case ceSystemLocked:
        handler = &OnSystemLock;
        break;
      case ceSystemUnLocked:
        handler = &OnSystemUnLock;
        break;
      default:
        break;
    }
    // The trace records an event before anyone acts on it; an AID after
    // the subscribers, once the user's edits are field data.
    std::shared_ptr<TZebTrace> trace = kind == ceSendAid ? nullptr : Trace();
    if (trace) trace->SessionEvent(*this, kind);
    if (handler && *handler) SyncCall(*handler);
    WalkSubscriptions(kind);
    if (kind == ceSendAid)
      if ((trace = Trace())) trace->SessionEvent(*this, kind);
  } catch (const std::exception& e) {
    // The rest of this event is skipped, but a broken subscriber is never
    // silent.
    log_.Printf(1, "Session event %d: handler failed: %s", static_cast<int>(kind), e.what());
  } catch (...) {
    log_.Printf(1, "Session event %d: handler failed", static_cast<int>(kind));
  }
}

void TZebComApi::WalkSubscriptions(TSessionEvent kind) {
  std::unique_lock lock(lock_);
  const uint64_t limit = nextSerial_;
  ++walkers_;
  struct Leave {
    std::unique_lock<std::mutex>& lock;
    int& walkers;
    ~Leave() {
      if (!lock.owns_lock()) lock.lock();
      --walkers;
    }
  } leave{lock, walkers_};
  auto it = notifications_.begin();
  for (;;) {
    // Entries stay where they are while a method runs: only a lone walk
    // deletes, and RemoveNotification merely clears.
    while (it != notifications_.end()) {
      if (it->kind == kind) {
        if (!it->method) {
          if (walkers_ == 1) {
            it = notifications_.erase(it);
            continue;
          }
        } else if (it->serial < limit) {
          break;
        }
      }
      ++it;
    }
    if (it == notifications_.end()) return;
    const TNotifyMethod method = it->method;
    lock.unlock();
    SyncCall(method);
    lock.lock();
    ++it;
  }
}

void TZebComApi::SyncCall(TNotifyMethod method) {
  if (Destroying() || !method) return;
  RunOnStrand([&] { method(*this); });
}

void TZebComApi::RunOnStrand(const std::function<void()>& f) {
  if (!strand_ || strand_.RunningInThisThread()) {
    f();
    return;
  }
  if (TZebIoPool::InPoolThread())
    throw std::logic_error("a pool thread must not wait for a session strand; await it instead");
  std::promise<void> done;
  std::future<void> result = done.get_future();
  // f is only referenced: the caller waits below until the strand has run it.
  strand_.Post([&f, done = std::move(done), destroyed = destroyed_]() mutable {
    if (destroyed->load(std::memory_order_acquire)) {
      done.set_exception(std::make_exception_ptr(ESessionDestroyed()));
      return;
    }
    try {
      f();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  result.get();
}

void TZebComApi::AddNotification(const std::shared_ptr<ISessionClient>& client, TSessionEvent kind,
                                 TNotifyMethod method, bool sync, int priority) {
  std::lock_guard lock(lock_);
  if (sync) useWindow_ = true;
  if (client) {
    bool known = false;
    std::erase_if(clients_, [&](const std::weak_ptr<ISessionClient>& weak) {
      auto live = weak.lock();
      known = known || live == client;
      return !live;
    });
    if (!known) clients_.push_back(client);
  }
  auto at = notifications_.begin();
  while (at != notifications_.end() && at->priority >= priority) ++at;
  auto entry = notifications_.emplace(at, kind, method, sync, priority);
  entry->serial = nextSerial_++;
}

void TZebComApi::RemoveNotification(TSessionEvent kind, TNotifyMethod method) {
  std::lock_guard lock(lock_);
  for (auto& entry : notifications_)
    if (entry.kind == kind && entry.method && entry.method == method) {
      entry.method = TNotifyMethod{};
      return;
    }
}

void TZebComApi::RemoveNotificationClient(const ISessionClient* client) {
  std::lock_guard lock(lock_);
  std::erase_if(clients_, [&](const std::weak_ptr<ISessionClient>& weak) {
    auto live = weak.lock();
    return !live || live.get() == client;
  });
}

std::vector<TZebNotification> TZebComApi::Notifications() const {
  std::lock_guard lock(lock_);
  return {notifications_.begin(), notifications_.end()};
}

}  // namespace zeb
