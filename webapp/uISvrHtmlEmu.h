// The host session of one HTML-emulated connection: a TN3270E or TN5250
// session and its
// synchronisation object on the connection's own strand. Requests reach the
// session only through the calls below, which run the engine work on that
// strand and wait for host events on the caller's thread (never a thread of
// the engine's pool).
#pragma once

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/uZebStrand.h"
#include "uISvrHtmlScreen.h"
#include "uZebSync.h"

namespace zeb {

class TZebTelnet;
class TZEBFields;
class TZEBFieldRefs;

// What the profile says about the host session.
struct THtmlOpenSettings {
  std::string kind = "TN5250";
  std::string deviceName;
  std::string host;
  int port = 23;
  std::string gatewayIp;
  int gatewayPort = 24;
  bool extended = false, keepAlive = false, ssl = false;
  std::string terminalType;
  std::string codePage = "United States [CP037/2]";
  // Host Dump of the profile, and whether zebsrv.ini lets it take effect.
  bool dump = false, dumpAllowed = false;
};

// A request that cannot be served as asked: status and the text for the page.
class EHtmlEmuError : public std::runtime_error {
 public:
  EHtmlEmuError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The posted form, already checked and converted.
struct THtmlPost {
  std::vector<std::pair<std::string, std::string>> fields;  // name without "h", ANSI text
  std::string aid;
  std::string keys;  // ANSI
  int cursor = 0;    // 0: unchanged
  bool hasScreenId = false;
  int screenId = 0;
};

class THtmlSession {
 public:
  THtmlSession(TZebIoPool& pool, int waitTimeoutMs);
  ~THtmlSession();
  THtmlSession(const THtmlSession&) = delete;
  THtmlSession& operator=(const THtmlSession&) = delete;

  // Makes the session and starts connecting. Throws EHtmlEmuError for a
  // profile that cannot be used (nothing is kept then).
  void Open(const THtmlOpenSettings& settings);
  bool IsOpen() const { return open_; }
  // The charset of the session's ANSI text (CodePageCharset of its code page).
  const std::string& Charset() const { return charset_; }

  // The screen as it is now; also remembers its edit layout.
  THtmlSnapshot Snapshot();
  // Applies a post; waits for the host where something was sent.
  void Apply(const THtmlPost& post);
  // Waits (bounded) for the connect and the first screen of a fresh open.
  void WaitFirstScreen(int timeoutMs);

  TZebSync& Sync() { return *sync_; }
  // Ends the host connection and frees the session (on its strand).
  void Close();

 private:
  template <class F>
  auto OnStrand(F f) -> decltype(f());
  void AfterScreen();
  bool LayoutMatches(int screenId, const std::string& current) const;
  bool SendAid(const std::string& aid, int& before);

  TZebStrand strand_;
  template <class T>
  void Configure(std::unique_ptr<T> session, const THtmlOpenSettings& s, bool is3270);

  std::unique_ptr<TZebTelnet> session_;  // touched on strand_ only
  TZEBFields* all_ = nullptr;            // the session's field lists
  TZEBFieldRefs* edit_ = nullptr;
  std::unique_ptr<TZebSync> sync_;
  bool open_ = false;
  std::string charset_;
  std::deque<std::pair<int, std::string>> layouts_;  // screen count, edit layout
};

}  // namespace zeb
