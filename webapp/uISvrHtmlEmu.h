// The host session of one HTML-emulated connection: a TN3270E or TN5250
// session and its synchronisation object on the connection's own strand.
// Requests reach the session only through the coroutines below, which run
// the engine work and the host waits on that strand; the request resumes on
// its own executor afterwards, and no thread blocks while the host is
// awaited.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/uZebEngineSettings.h"
#include "platform/uZebStrand.h"
#include "uISvrHtmlScreen.h"
#include "uZebSync.h"
#include "webserver/uEwAwait.h"

namespace zeb {

class TXmlNode;
class TZebComApi;
class TZebTrace;
class TZebTelnet;
class TZeb5250;
class TZEBFields;
class TZEBFieldRefs;

// What the profile says about the host session.
struct THtmlOpenSettings {
  std::string name;  // the profile's name (the session trace's profile records)
  std::string kind = "TN5250";
  std::string deviceName;
  std::string host;
  int port = 23;
  std::string gatewayIp;
  int gatewayPort = 24;
  bool extended = false, keepAlive = false, ssl = false;
  // TLS: whether the host's certificate is verified, and the SHA-256 of the
  // certificate it must have ("" none; 64 upper-case hex digits).
  bool sslVerify = true;
  std::string sslPin;
  std::string terminalType;
  // 5250 automatic sign-on: the profile's user and its unsealed password
  // (RevealProfileSecrets), given to the session as the emulator widget
  // gives them; never logged.
  std::string userId;
  std::string password;
  std::string codePage = "United States [CP037/2]";
  // Host Dump of the profile, and whether zebsrv.ini lets it take effect.
  bool dump = false, dumpAllowed = false;
  // The engine's settings for the session (from the settings files).
  TEngineSettings engine;
};

// The settings of a connection profile (a Connection element).
THtmlOpenSettings HtmlOpenSettingsOf(const TXmlNode& profile);

// A request that cannot be served as asked: status and the text for the page.
class EHtmlEmuError : public std::runtime_error {
 public:
  EHtmlEmuError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// The longest key string (hKEYS) a post may carry, in bytes: far more than
// a screen's input fields and keys need, and little enough that a post with
// one is applied at once.
constexpr size_t kHtmlMaxKeyString = 32 * 1024;

// The posted form, already checked and converted.
struct THtmlPost {
  std::vector<std::pair<std::string, std::string>> fields;  // name without "h", ANSI text
  std::string aid;
  std::string keys;  // ANSI
  int cursor = 0;    // 0: unchanged
  bool hasScreenId = false;
  int screenId = 0;
};

// The host sessions whose close has not run yet: the end of the
// application waits for them before the engine's threads stop.
class THtmlSessionCount {
 public:
  void Add();
  void Done();
  // True when none is left within the time.
  bool WaitNone(std::chrono::milliseconds time);

 private:
  std::mutex mutex_;
  std::condition_variable none_;
  int count_ = 0;
};

class THtmlSession : public std::enable_shared_from_this<THtmlSession> {
 public:
  // strand: where the host session runs (beside its browser session's,
  // so that a request and its host's answer stay on one thread).
  THtmlSession(TZebStrand strand, int waitTimeoutMs,
               std::shared_ptr<THtmlSessionCount> count = nullptr);
  ~THtmlSession();
  THtmlSession(const THtmlSession&) = delete;
  THtmlSession& operator=(const THtmlSession&) = delete;

  // Throws EHtmlEmuError for a profile that cannot be used.
  static void Check(const THtmlOpenSettings& settings);
  // handler(up) runs on the strand whenever the host connection comes up or
  // goes down, until the close. Set it before Open.
  void OnConnection(std::function<void(bool)> handler) { onConnection_ = std::move(handler); }
  // Milliseconds a key string's "@W" waits on for each next screen while the
  // screen is blank (0: it does not). Set it before Open.
  void SetEmptyScreenDelay(int ms) { sync_->EmptyScreenDelay = ms; }
  // Makes the session and starts connecting (after Check). A session closed
  // meanwhile stays closed.
  TAwait<void> Open(THtmlOpenSettings settings);
  bool IsOpen() const { return open_; }
  // The charset of the session's ANSI text (CodePageCharset of its code
  // page); set by Open, before its first wait.
  const std::string& Charset() const { return charset_; }

  // What the status polls read without a trip to the strand, published there
  // after every host event and every snapshot: the screen count, and the
  // status number (1 not connected, 2 no session, 3 SSCP-LU, 4 LU-LU, 5 LU-LU
  // with the keyboard locked by the host).
  int PublishedScreenCount() const { return publishedCount_.load(std::memory_order_acquire); }
  int PublishedStatus() const { return publishedStatus_.load(std::memory_order_acquire); }
  // The LU the host assigned to a TN3270E session while it is connected
  // ("" otherwise), published as above: an associated printer asks for it.
  std::string PublishedDeviceName() const;

  // The screen as it is now; also remembers its edit layout. A closed
  // session gives an empty, disconnected snapshot.
  TAwait<THtmlSnapshot> Snapshot();
  // Applies a post; waits for the host where something was sent. Gives the
  // screen as it is then (as Snapshot, taken in the same turn on the
  // strand), with notice saying what the page should tell the user, such as
  // why a key was not sent (empty when all went as asked).
  TAwait<THtmlSnapshot> Apply(THtmlPost post);
  // Waits (bounded) for the connect and the first screen of a fresh open.
  TAwait<void> WaitFirstScreen(int timeoutMs);

  // The session trace: on or off from the next record (any thread; the
  // trace follows on the strand). A new session starts with [Trace] Active.
  void SetTracing(bool on);
  bool Tracing() const { return tracing_.load(std::memory_order_acquire); }

  // Ends the host connection without waiting: on the strand, the sync is
  // unsubscribed and its waits end with false, the session disconnects, and
  // the session is freed. The sync goes with the last holder of this object
  // (a wait in progress holds it).
  void Close();

 private:
  // Runs work on the strand and resumes the caller on its own executor.
  // The strand coroutines below take a holder of this object, which keeps it
  // alive until they end, even when the connection is closed meanwhile.
  template <class T>
  TAwait<T> OnStrand(TAwait<T> work);
  using TSelf = std::shared_ptr<THtmlSession>;
  TAwait<void> OpenHere(TSelf self, THtmlOpenSettings settings);
  TAwait<void> WaitFirstHere(TSelf self, int timeoutMs);
  TAwait<THtmlSnapshot> SnapshotHere(TSelf self);
  TAwait<THtmlSnapshot> ApplyHere(TSelf self, THtmlPost post);
  TAwait<std::string> ApplyPost(const THtmlPost& post);
  TAwait<std::string> SendKeyString(std::string_view keys);
  TAwait<std::string> SendAid(const std::string& aid);
  TAwait<void> AfterScreen();
  TAwait<bool> WaitFirst(int timeoutMs);
  THtmlSnapshot TakeSnapshot();
  void Publish();
  bool LayoutMatches(int screenId, const std::string& current) const;
  // HtmlEditLayout of the screen the session holds now.
  std::string EditLayout() const;
  void Teardown();
  static void Connected(void* self, TZebComApi&);
  static void Disconnected(void* self, TZebComApi&);
  static void ConnectFailed(void* self, TZebComApi&);

  TZebStrand strand_;
  template <class T>
  void Configure(std::unique_ptr<T> session, const THtmlOpenSettings& s, bool is3270);

  // Touched on strand_ only.
  std::unique_ptr<TZebTelnet> session_;
  TZEBFields* all_ = nullptr;  // the session's field lists
  TZEBFieldRefs* edit_ = nullptr;
  TZeb5250* as5250_ = nullptr;  // the session, when it is a 5250 one
  std::unique_ptr<TZebSync> sync_;
  std::shared_ptr<TZebTrace> trace_;
  void ApplyTracing();
  bool closed_ = false;
  std::shared_ptr<THtmlSessionCount> count_;         // cleared once counted out
  std::deque<std::pair<int, std::string>> layouts_;  // screen count, edit layout
  std::function<void(bool)> onConnection_;
  // The host and port dialled, and why the last connect failed ("" when it
  // did not), shown with the screen until the next connect.
  std::string host_;
  int port_ = 0;
  std::string failure_;
  int reportedOverflow_ = -1;  // the past-the-buffer address last logged
  // Set by the request side.
  std::atomic<bool> open_{false};
  std::string charset_, kind_;
  std::atomic<int> publishedCount_{0};
  std::atomic<int> publishedStatus_{1};
  mutable std::mutex deviceMutex_;
  std::string publishedDevice_;
  std::atomic<bool> tracing_;
};

}  // namespace zeb
