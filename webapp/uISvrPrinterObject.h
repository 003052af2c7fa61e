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
// What one connection holds is bounded ([Printing] MaxHeldDocuments and
// MaxHeldBytes): a document that would pass either bound is refused, the
// host session ends with the reason as its error (the printer page shows
// it, zebsrv.log has it), and it is not dialled again until one of the
// connection's documents is freed. Long texts live in spool files.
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
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebEngineSettings.h"
#include "platform/uZebStrand.h"
#include "printing/uZebPrintSpool.h"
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

// What one printer connection holds: the count and text bytes of the
// documents it made that are still alive (queued, printing directly, open
// in a preview). The object and each of its documents share it; a document
// gives its share back when it is freed, wherever that happens.
class TPrinterHeld {
 public:
  void Add(size_t bytes) {
    bytes_.fetch_add(bytes, std::memory_order_acq_rel);
    count_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Also lifts a refusal: the user made room.
  void Release(size_t bytes) {
    bytes_.fetch_sub(bytes, std::memory_order_acq_rel);
    count_.fetch_sub(1, std::memory_order_acq_rel);
    refused_.store(false, std::memory_order_release);
  }
  size_t Bytes() const { return bytes_.load(std::memory_order_acquire); }
  size_t Count() const { return count_.load(std::memory_order_acquire); }
  // Set when a document was refused for want of room.
  bool Refused() const { return refused_.load(std::memory_order_acquire); }
  void SetRefused() { refused_.store(true, std::memory_order_release); }

 private:
  std::atomic<size_t> bytes_{0}, count_{0};
  std::atomic<bool> refused_{false};
};

// One document. The text is bytes in the session's ANSI code page; charset
// names that code page. A text longer than kSpoolAbove bytes is kept in a
// spool file (TPrintSpoolFile) rather than in memory, and read back by
// each Text().
class TPrinterDocument {
 public:
  static constexpr size_t kSpoolAbove = 64 * 1024;

  // Keeps text (in spoolDir when it is long, or in memory when spoolDir is
  // empty or the spool fails, which is logged) and counts it in held.
  TPrinterDocument(std::string_view text, const std::filesystem::path& spoolDir = {},
                   std::shared_ptr<TPrinterHeld> held = nullptr);
  ~TPrinterDocument();
  TPrinterDocument(const TPrinterDocument&) = delete;
  TPrinterDocument& operator=(const TPrinterDocument&) = delete;

  int id = 0;
  std::string charset;
  std::chrono::system_clock::time_point arrival{};
  TPrinterDocKind kind = TPrinterDocKind::Scs;

  size_t Size() const { return size_; }
  bool Spooled() const { return spool_ != nullptr; }
  // The whole text. Throws std::system_error when a spooled text cannot be
  // read back.
  std::string Text() const;

 private:
  std::string text_;
  std::unique_ptr<TPrintSpoolFile> spool_;
  size_t size_ = 0;
  std::shared_ptr<TPrinterHeld> held_;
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
  size_t maxHeldBytes = size_t{256} << 20;
  size_t maxHeldDocuments = 500;
  // Where long documents are spooled; empty keeps them in memory.
  std::filesystem::path spoolDir = PrintSpoolDir();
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
  // Queues a document under a new id, which it returns. Long texts go to
  // the spool folder of the last Open (or SetSpoolDir).
  int AddDocument(std::string_view text, std::string charset, TPrinterDocKind kind);
  void SetSpoolDir(std::filesystem::path dir);
  // The documents of this object still alive, and whether the last one was
  // refused for want of room (until one of them is freed).
  const TPrinterHeld& Held() const { return *held_; }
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
  // interval per object (the first call always tries), and not while a
  // refused document waits for room (Held().Refused()); true when an attempt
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
  // Why a document of bytes would not fit what the object may hold, "" when
  // it fits.
  std::string HeldProblem(size_t bytes) const;
  // Refuses the ended document: logs why once, ends the host session with
  // that as its error, and throws it (the session answers the host's record
  // with an error).
  [[noreturn]] void Refuse(const std::string& why);
  std::shared_ptr<TPrinterDocument> MakeDocument(std::string_view text, std::string charset,
                                                 TPrinterDocKind kind);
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
  std::filesystem::path spoolDir_;

  const std::shared_ptr<TPrinterHeld> held_ = std::make_shared<TPrinterHeld>();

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
  // Documents refused since the session last connected (logged once).
  size_t refusedDocs_ = 0;
  std::string refusedWhy_;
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
// without quotes, control characters or path separators (at most
// kMaxDownloadNameBytes of it), then "-<DocId>.pdf" (a download's
// attachmentName).
std::string DocumentPdfName(std::string_view profile, int docId);

// The printer object of connection cnxId of the browser session. Throws
// EHttpError 404 "Connection <n> not found" for an unknown connection or
// one that is not a printer connection, and "Printer session <n> is not
// open" for a printer connection without an object yet.
std::shared_ptr<TPrinterObject> FindPrinterObject(TWebAppModule& module, TWebSession& session,
                                                  int cnxId);

}  // namespace zeb
