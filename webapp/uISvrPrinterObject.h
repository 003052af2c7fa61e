// The printer side of one printer connection: its host printer session
// (TN3270E or TN5250E) on the connection's own strand, and the queue of the
// documents that session completed, until the user prints, previews or
// deletes them.
//
// Threads: the session, its print stream and its events run on the object's
// strand. The queue sits behind one mutex held for each whole list
// operation: documents are added on the strand and listed, taken and
// deleted on request strands. Document ids grow for the object's whole life
// and are never given twice.
//
// Each browser session has one TPrinterState: a change counter bumped on
// every arrival, delete and connection change of its printer objects, which
// the printer page polls. Objects hold it weakly, so a session that ended
// is not kept alive by a host job arriving late.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebEngineSettings.h"
#include "platform/uZebStrand.h"
#include "webserver/uEwAwait.h"

namespace zeb {

class TWebSession;
class TWebAppModule;
class TXmlNode;
class TZebTelnet;
class TZebComApi;
class TZebPrintStream;
class THtmlSessionCount;
class TZebConfig;
struct TWebContext;

// What made a document: SCS data or 3270 data of a TN3270E printer, or
// print records of a TN5250E printer.
enum class TPrinterDocKind { Scs, Data3270, Scs5250 };
std::string_view PrinterDocKindName(TPrinterDocKind kind);

// One queued document. The text is bytes in the session's ANSI code page;
// charset names that code page.
struct TPrinterDocument {
  int id = 0;
  std::string text;
  std::string charset;
  std::chrono::system_clock::time_point arrival{};
  TPrinterDocKind kind = TPrinterDocKind::Scs;
  size_t Size() const { return text.size(); }
};
using TPrinterDocumentPtr = std::shared_ptr<const TPrinterDocument>;

// The printer change counter of one browser session (see above).
class TPrinterState {
 public:
  void Bump() { counter_.fetch_add(1, std::memory_order_acq_rel); }
  uint32_t Counter() const { return counter_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> counter_{0};
};

// The browser session's printer state, made on first use. Touch it only
// while dispatching a request of that session (as every session value).
std::shared_ptr<TPrinterState> PrinterStateOf(TWebSession& session);

// What a printer connection's profile says about its host session.
struct TPrinterOpenSettings {
  std::string name;             // the profile's name
  std::string kind = "TN5250";  // "TN5250" or "TN3270" (any other: refused)
  std::string deviceName;       // PrinterTerminal LUName
  std::string host;
  int port = 23;
  std::string gatewayIp;
  int gatewayPort = 24;
  bool extended = false, keepAlive = false, ssl = false;
  bool sslVerify = true;
  std::string sslPin;
  std::string codePage = "United States [CP037/2]";
  // PrinterTerminal TNAssociated: attach by association with a display LU;
  // associateName is the LU to associate with ("" while none is known).
  bool associated = false;
  std::string associateName;
  // Host Dump of the profile, and whether zebsrv.ini lets it take effect.
  bool dump = false, dumpAllowed = false;
  // [Printing] of zebsrv.ini.
  int eojTimeoutMs = 5000;
  size_t maxDocumentBytes = size_t{64} << 20;
  TEngineSettings engine;

  // Reads a Connection element. Kind, when absent, is "TN5250".
  static TPrinterOpenSettings From(const TXmlNode& profile);
  // "" when the settings can be used, else why not ("Invalid connection
  // kind", a port out of 1-65535).
  std::string Problem() const;
};

class TPrinterObject : public std::enable_shared_from_this<TPrinterObject> {
 public:
  enum class TLink { NotConnected, Connecting, Connected };
  struct TStatus {
    TLink link = TLink::NotConnected;
    // Why it is not connected ("" when nothing is known): the session's
    // error text, "Invalid connection kind", "waits for its display
    // session", a failed connect.
    std::string error;
    std::string deviceName;  // the LU the host assigned, else the one asked
  };
  // Called on the object's strand for each ended document while
  // PrintDirectly is on. It must not block: it hands the printing to the
  // print pool and, when that fails, calls Requeue.
  using TDirectPrint = std::function<void(std::shared_ptr<TPrinterObject>, TPrinterDocumentPtr)>;

  // count: the host sessions the application waits for at its end (may be
  // null).
  TPrinterObject(TZebIoPool& pool, int cnxId, std::string prnId, std::weak_ptr<TPrinterState> state,
                 std::shared_ptr<THtmlSessionCount> count = nullptr);
  ~TPrinterObject();
  TPrinterObject(const TPrinterObject&) = delete;
  TPrinterObject& operator=(const TPrinterObject&) = delete;

  int CnxId() const { return cnxId_; }
  const std::string& PrnId() const { return prnId_; }
  const TZebStrand& Strand() const { return strand_; }

  // The PrinterLayout posted by the printer setup (checked XML), "" until
  // then. Any thread.
  std::string LayoutXml() const;
  void SetLayoutXml(std::string xml);

  // Any thread.
  bool PrintDirectly() const { return printDirectly_.load(std::memory_order_acquire); }
  void SetPrintDirectly(bool on);
  void SetDirectPrint(TDirectPrint print);

  // The queue. Any thread; each call holds the mutex for its whole work.
  std::vector<int> DocumentIds() const;
  size_t DocumentCount() const;
  TPrinterDocumentPtr FindDocument(int docId) const;
  // Removes the document; true when it was there.
  bool DeleteDocument(int docId);
  // Removes and gives the document (null when it is not there).
  TPrinterDocumentPtr TakeDocument(int docId);
  // Queues a document under a new id, which it returns (the document's id
  // field is ignored).
  int AddDocument(std::string text, std::string charset, TPrinterDocKind kind);
  // Queues again a document whose direct printing failed, under its own id.
  void Requeue(TPrinterDocumentPtr document);
  // The id the next document gets.
  int NextDocumentId() const;

  // Connection state, published by the strand. Any thread.
  TStatus Status() const;
  bool IsConnected() const { return Status().link == TLink::Connected; }
  // The state read on the strand from the session itself (its error text
  // included, such as a refused start-up), then published; the caller
  // resumes on its own executor.
  TAwait<TStatus> LiveStatus();
  // handler(up) runs on the strand whenever the host connection comes up
  // or goes down, until the close. Set it before Open.
  void OnConnection(std::function<void(bool)> handler);

  // Makes the session from the settings and connects it (on the strand).
  // Settings with a Problem() leave the object without a session and that
  // problem as its error. A second Open on an object that has a session
  // reconnects that session.
  void Open(TPrinterOpenSettings settings);
  // Connects again a session that is not connected, at most once per
  // interval per object (the first call always tries); true when an attempt
  // was started. settings replace the earlier ones when given (the
  // association name may have become known).
  bool Reconnect(std::optional<TPrinterOpenSettings> settings = std::nullopt,
                 std::chrono::steady_clock::duration interval = std::chrono::seconds(30));

  // Ends the object on its strand, without waiting: the session's events
  // are detached, the session disconnects and is freed; documents still
  // queued are dropped and logged with their count and bytes.
  void Close();
  bool Closed() const { return closed_.load(std::memory_order_acquire); }

  // Runs f on the object's strand with the session (null when there is
  // none or the object is closed). For tests and diagnostics.
  void WithSession(std::function<void(TZebTelnet*)> f);

 private:
  // On the strand.
  TStatus LiveStatusHere();
  void OpenHere(TPrinterOpenSettings settings);
  void ConnectHere();
  void Teardown();
  void EndDocumentHere();
  void Publish(TLink link, std::string error);
  void BumpState();
  static void Connected(void* self, TZebComApi&);
  static void Disconnected(void* self, TZebComApi&);
  static void ConnectFailed(void* self, TZebComApi&);

  const int cnxId_;
  const std::string prnId_;
  TZebStrand strand_;
  std::weak_ptr<TPrinterState> state_;
  std::shared_ptr<THtmlSessionCount> count_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::vector<TPrinterDocumentPtr> documents_;
  int lastId_ = 0;
  std::string layoutXml_;
  TStatus status_;
  TDirectPrint directPrint_;
  std::function<void(bool)> onConnection_;
  std::chrono::steady_clock::time_point lastAttempt_{};
  bool attempted_ = false;

  std::atomic<bool> printDirectly_{false};
  std::atomic<bool> closed_{false};

  // Touched on strand_ only.
  std::unique_ptr<TZebTelnet> session_;
  TZebPrintStream* stream_ = nullptr;
  TPrinterDocKind docKind_ = TPrinterDocKind::Scs;
  std::string charset_;
  std::string host_;
  int port_ = 0;
  bool torn_ = false;
  bool connecting_ = false;
  bool is3270_ = false;
  TPrinterOpenSettings settings_;
};

// The printer page of the browser session (the emulator page of no
// connection or of a printer connection): opens the printer objects its
// printer connections still lack and reconnects the others (at most once
// per 30 s each).
TAwait<void> BuildPrinterPage(TWebAppModule& module, TWebContext& ctx);

// Adds to the user's PrinterLayouts one layout per destination of the print
// service's catalogue (waiting up to 2 s for its first load), and saves it.
void CreateDefaultPrinterLayouts(TWebAppModule& module, TZebConfig& config);
// Whether the user has printer layouts of their own (the built-in one and
// shared ones do not count).
bool HasOwnPrinterLayouts(TZebConfig& config);
// The name of a default layout made from a printer's name: "\\SRV\Laser 1"
// gives "Laser 1 (SRV)"; characters a name may not hold are left out.
std::string DefaultLayoutName(std::string_view device);

// The file name a downloaded document's PDF gets: the profile's name
// without quotes, control characters or path separators, then
// "-<DocId>.pdf" (send it with AttachmentDisposition).
std::string DocumentPdfName(std::string_view profile, int docId);

// The printer object of connection cnxId of the browser session. Throws
// EHttpError 404 "Connection <n> not found" for an unknown connection or
// one that is not a printer connection, and "Printer session <n> is not
// open" for a printer connection without an object yet.
std::shared_ptr<TPrinterObject> FindPrinterObject(TWebAppModule& module, TWebSession& session,
                                                  int cnxId);

}  // namespace zeb
