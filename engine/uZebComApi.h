// TZebComApi: what every host session shares (display and printer sessions
// of both host kinds): its names and settings, the screen size used before a
// stream exists, the session state and keyboard lock, the event firing to the
// published handlers and to a priority-ordered list of subscriptions, calls
// on the session's strand, and the binding to a named profile.
//
// Threads: everything of a session runs on its strand. Handlers and
// subscribers are called there; SyncCall from any other thread posts the call
// to the strand and waits for it. Only the subscription list and the client
// list are also touched from other strands, under the session's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/uZebBasFld.h"
#include "engine/uZebEvents.h"
#include "engine/uZebSessionLog.h"
#include "platform/uZebStrand.h"

namespace zeb {

class TZebComApi;
class TZebProfiles;
class TZebTrace;

// A method of a subscriber, called with the session as sender. Two methods
// are equal when both the object and the code are.
struct TNotifyMethod {
  void* object = nullptr;
  void (*code)(void* object, TZebComApi& sender) = nullptr;

  explicit operator bool() const { return code != nullptr; }
  bool operator==(const TNotifyMethod&) const = default;
  void operator()(TZebComApi& sender) const { code(object, sender); }
};

namespace detail {
template <class M>
struct TMemberOf;
template <class C>
struct TMemberOf<void (C::*)(TZebComApi&)> {
  using Class = C;
};
template <auto Member>
void CallMember(void* object, TZebComApi& sender) {
  (static_cast<typename TMemberOf<decltype(Member)>::Class*>(object)->*Member)(sender);
}
}  // namespace detail

// NotifyMethod<&TView::OnScreen>(view) makes the method that calls
// view->OnScreen(sender).
template <auto Member>
TNotifyMethod NotifyMethod(typename detail::TMemberOf<decltype(Member)>::Class* object) {
  return TNotifyMethod{object, &detail::CallMember<Member>};
}

// Receives the IND$FILE structured fields of a 3270 session: the field's
// bytes from its two-byte length on; a reply appended to reply is sent.
// resend (may be null) is asked first by a Read Modified: when it answers
// true, the bytes it filled are sent in place of the screen's fields (the
// last transfer reply again, while a transfer file is open).
struct TStructuredFieldHandler {
  void* object = nullptr;
  void (*code)(void* object, std::span<const uint8_t> field, std::vector<uint8_t>& reply) = nullptr;
  bool (*resend)(void* object, std::vector<uint8_t>& reply) = nullptr;

  explicit operator bool() const { return code != nullptr; }
  bool operator==(const TStructuredFieldHandler&) const = default;
};

// A component that subscribed to a session and must learn when the session
// goes away.
class ISessionClient {
 public:
  virtual void SessionGone(TZebComApi& session) = 0;

 protected:
  ~ISessionClient() = default;
};

// One subscription.
struct TZebNotification {
  TZebNotification(TSessionEvent kind, TNotifyMethod method, bool sync, int priority)
      : kind(kind), method(method), sync(sync), priority(priority) {}

  TSessionEvent kind;
  TNotifyMethod method;  // cleared by RemoveNotification
  bool sync;             // the subscriber asked for calls on the session's strand
  int priority;
  uint64_t serial = 0;  // order of adding; a walk calls only entries older than itself
};

// Raised to a caller waiting in SyncCall when the session is destroyed before
// the call could run.
class ESessionDestroyed : public std::runtime_error {
 public:
  ESessionDestroyed() : std::runtime_error("session destroyed") {}
};

class TZebComApi {
 public:
  // strand: the session's strand; none runs every call on the caller's thread.
  explicit TZebComApi(TZebStrand strand = {});
  virtual ~TZebComApi();
  TZebComApi(const TZebComApi&) = delete;
  TZebComApi& operator=(const TZebComApi&) = delete;

  // Published handlers, run through SyncCall by FireEvent (OnSendAid by the
  // session kinds).
  TNotifyMethod OnScreenChange, OnSystemLock, OnSystemUnLock, OnDisconnect, OnConnect,
      OnSessionState, OnConnectionFail, OnSendAid;
  // Called on the strand before each host record is read: a terminal view
  // hands over the edits it still holds, so that the record meets the
  // operator's keyed data in the screen buffer as a terminal's would.
  std::function<void()> OnBeforeHostRecord;

  const TZebStrand& Strand() const { return strand_; }

  // --- operations the session kinds override ---
  // Stores the index of the AID last sent and returns it.
  virtual uint8_t SendAid(uint8_t index);
  virtual void SetProfileName(std::string name);
  virtual std::string GetProfileName();
  virtual void SetHost(std::string value);
  virtual std::string GetHost() const;
  virtual int GetColumns() const;
  virtual int GetRows() const;
  virtual int GetTransferBufferSize() const;
  // Accepts 1024 to 8192; otherwise raises std::out_of_range "Value out of range".
  virtual void SetTransferBufferSize(int value);
  virtual TStructuredFieldHandler GetStructuredFieldHandler() const;
  virtual void SetStructuredFieldHandler(TStructuredFieldHandler handler);
  virtual std::string GetRowText(int row) = 0;
  virtual void SetErrorText(std::string text);
  virtual std::string GetConnectionString() const;
  virtual void SetConnectionString(std::string text);
  virtual std::string GetConversionTable() const = 0;
  virtual void SetConversionTable(std::string name) = 0;
  virtual void SetAnsiToEbcdicTable(std::string name);
  // A decimal number n becomes "CP" and n with at least three digits ("37"
  // gives "CP037"); any other text is kept. Both table names follow.
  virtual void SetCodePage(std::string value);
  virtual void SetEbcdicToAnsiTable(std::string name);
  virtual void SetShowNulls(uint8_t value);
  virtual TSessionState GetSessionState() const;
  virtual void BuildFields() = 0;
  // Updates the state the event kind implies and calls the published
  // handler and the subscribers of the kind. Overrides do their own work
  // first and then call this one.
  virtual void FireEvent(TSessionEvent kind);
  virtual void SetErrorLine(std::string_view text);
  virtual void SendKeys(std::string_view text) = 0;
  // Resets ScreenCount and ErrorText, then fires ceConnecting.
  virtual void Connect();
  // Fires ceDisconnecting.
  virtual void Disconnect();
  // Called by the view before it rebuilds itself from the session.
  virtual void BeforeRefresh();
  // Sends the AID key of that name (any case); an unknown name raises
  // std::invalid_argument "Invalid AidKey". True when the key went to the
  // host; false when it was refused (not connected, the keyboard locked) and
  // for "RESET", which only ends the operator's locks (the host's stay).
  virtual bool SendAidKey(std::string_view name) = 0;
  virtual bool IsConnected() const = 0;
  // Sends the SYSREQ key; text is not used. SendAidKey's answer.
  virtual bool SendSysReq(std::string_view text);

  // Runs method with this session as sender on the session's strand and
  // waits for it; exceptions come back to the caller. On the strand (or
  // without one) the call is direct. From another thread the call is posted
  // and awaited, which only threads outside the I/O pool may do (a pool
  // thread gets std::logic_error). Does nothing once the session is being
  // destroyed; a call still queued then raises ESessionDestroyed.
  void SyncCall(TNotifyMethod method);
  // Runs f on the session's strand the same way and waits for it.
  void RunOnStrand(const std::function<void()>& f);

  // --- log ---
  // The session's log: it follows the process-wide level until Debug or a
  // DBG= item gives this session a level of its own.
  TZebSessionLog& Log() { return log_; }
  const TZebSessionLog& Log() const { return log_; }
  // True when the level in force for this session is not 0. Setting it
  // gives this session alone level 9 (true) or 0 (false); the process level
  // and the other sessions keep theirs.
  bool GetDebug() const { return log_.Level() != 0; }
  void SetDebug(bool on);

  // --- subscriptions ---
  // Subscribes method to events of kind. The list stays in descending
  // priority, equal priorities in the order added. client (may be null) is
  // told by SessionGone when the session is destroyed. sync turns UseWindow on.
  void AddNotification(const std::shared_ptr<ISessionClient>& client, TSessionEvent kind,
                       TNotifyMethod method, bool sync, int priority);
  // Clears the first subscription of kind whose method equals method; the
  // entry is never called again and leaves the list at a later event.
  void RemoveNotification(TSessionEvent kind, TNotifyMethod method);
  void RemoveNotificationClient(const ISessionClient* client);

  // --- profile binding ---
  void SetZebProfiles(std::weak_ptr<TZebProfiles> store);
  std::shared_ptr<TZebProfiles> ZebProfiles() const { return profiles_.lock(); }
  // Reads profile name of section SubKey and makes its data the connection
  // string. The store's errors reach the caller.
  void LoadProfile(std::string_view name);
  // Loads the section's current profile when no profile is chosen yet.
  void LoadCurrentProfile();
  // The configuration loader calls BeginLoad before it sets the properties and
  // Loaded after; the current profile is applied then.
  void BeginLoad() { loading_ = true; }
  void Loaded();

  // --- state read and written by other subsystems ---
  // All fields of the current screen, and the unprotected ones among them.
  // Rebuilt by BuildFields; touched only on the strand.
  TZEBFields& Fields() { return fields_; }
  const TZEBFields& Fields() const { return fields_; }
  TZEBFieldRefs& EditFields() { return editFields_; }
  const TZEBFieldRefs& EditFields() const { return editFields_; }
  bool IsSystemLocked() const { return systemLocked_; }
  bool UseWindow() const { return useWindow_; }
  void SetUseWindow(bool value) { useWindow_ = value; }
  void SetTrace(std::weak_ptr<TZebTrace> trace) { trace_ = std::move(trace); }
  std::shared_ptr<TZebTrace> Trace() const { return trace_.lock(); }
  int ScreenCount() const { return screenCount_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& Kind() const { return kind_; }
  void SetKind(std::string kind) { kind_ = std::move(kind); }
  const std::string& AidName() const { return aidName_; }
  void SetAidName(std::string name) { aidName_ = std::move(name); }
  uint8_t AidIndex() const { return aidIndex_; }
  const std::string& SubKey() const { return subKey_; }
  void SetSubKey(std::string key) { subKey_ = std::move(key); }
  const std::string& CodePage() const { return codePage_; }
  const std::string& AnsiToEbcdicTable() const { return ansiToEbcdicTable_; }
  const std::string& EbcdicToAnsiTable() const { return ebcdicToAnsiTable_; }
  uint8_t ShowNulls() const { return showNulls_; }
  bool BlankScreen() const { return blankScreen_; }
  bool Destroying() const { return destroyed_->load(std::memory_order_acquire); }

  // The subscriptions in list order (for tests and diagnostics).
  std::vector<TZebNotification> Notifications() const;

 protected:
  // The session kinds call this first in their destructors, so that no
  // handler or subscriber runs while they are taken down.
  void SetDestroying() { destroyed_->store(true, std::memory_order_release); }

  TZebSessionLog log_;

  uint8_t showNulls_ = 0;
  std::string ansiToEbcdicTable_ = "CP037";
  std::string ebcdicToAnsiTable_ = "CP037";
  std::string codePage_ = "United States [CP037/2]";
  std::string connectionString_;
  std::string errorText_;
  int screenCount_ = 0;
  TStructuredFieldHandler structuredFieldHandler_;
  int transferBufferSize_ = 2048;
  std::string host_;
  uint8_t aidIndex_ = 0;
  std::string profileName_;
  int rows_ = 0, columns_ = 0;
  uint8_t colorFlag_ = 0;  // kept for the TN5250 session
  std::string kind_ = "TN5250";
  std::string subKey_ = "ZebComApi";
  bool systemLocked_ = false;
  bool blankScreen_ = false;
  TSessionState sessionState_ = ssNoSession;
  std::string aidName_;
  TZEBFields fields_;
  TZEBFieldRefs editFields_;  // declared after fields_: emptied before the fields go

 private:
  // Calls the subscribers of kind in list order, outside the lock.
  void WalkSubscriptions(TSessionEvent kind);

  TZebStrand strand_;
  // Set when the session is being destroyed; shared with calls still queued
  // on the strand, which then break their waiter's future.
  std::shared_ptr<std::atomic<bool>> destroyed_;
  bool useWindow_ = false;
  bool loading_ = false;
  std::weak_ptr<TZebTrace> trace_;
  std::weak_ptr<TZebProfiles> profiles_;  // not owned; gone when the store goes

  mutable std::mutex lock_;  // guards the members below
  std::list<TZebNotification> notifications_;
  std::vector<std::weak_ptr<ISessionClient>> clients_;
  uint64_t nextSerial_ = 0;
  int walkers_ = 0;  // walks in progress; cleared entries are deleted only by a lone walk
};

}  // namespace zeb
