// The process's print service: a pool of two threads where documents are
// laid out, rendered to PDF and handed to their destination, the catalogue
// of destinations, and the [Printing] settings of zebsrv.ini.
//
// Rendering and CUPS calls never run on a session's or a browser session's
// strand: request handlers co_await the *Async calls, programs and tests use
// the blocking ones from a thread that is not a pool thread. Each pool
// thread measures and draws with pango objects of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uZebIniFile.h"
#include "platform/uZebPrinters.h"
#include "platform/uZebStrand.h"
#include "printing/uZebPrinter.h"
#include "webserver/uEwAwait.h"

namespace zeb {

struct TPrintingSettings {
  int EojTimeoutMs = 5000;                        // 0 = no idle end of job
  size_t MaxDocumentBytes = 64u * 1024u * 1024u;  // host data per document
  // What one printer connection may hold at once: its queued documents,
  // those being printed directly and those open in a preview. A document
  // that would pass either bound is refused and the host session ended.
  size_t MaxHeldBytes = 256u * 1024u * 1024u;  // document text bytes
  size_t MaxHeldDocuments = 500;
  std::string Paper = "A4";  // destinations naming none
  std::string FolderSink;    // "Folder" destination; empty = none
};

// The [Printing] section (keys EojTimeoutMs, MaxDocumentBytes,
// MaxHeldBytes, MaxHeldDocuments, Paper, FolderSink); a missing, malformed
// or zero value keeps its default.
TPrintingSettings ReadPrintingSettings(const TZebIniFile& ini);

// One document to print.
struct TPrintRequest {
  std::string text;     // bytes in charset
  std::string charset;  // CodePageCharset name; empty = Windows-1252
  std::string title = "Halvern Printer";
  TPrinterLayoutValues layout;
  // Destination to use instead of the layout's printer; empty = the layout's.
  std::string destination;
  int firstPage = 1, lastPage = 0;  // 1-based, inclusive; 0 = to the end
  int copies = 1;                   // CUPS and Folder: one job each
};

struct TPrintResult {
  std::string destination;  // the destination used
  TPrinterKind kind = TPrinterKind::Download;
  int pages = 0;
  std::vector<int> jobIds;  // CUPS job ids, one per copy
  // The CUPS options each job carried.
  std::vector<std::pair<std::string, std::string>> cupsOptions;
  std::string pdf;             // the PDF ("Download PDF" needs it; always set)
  std::string sha256;          // hex of the PDF
  std::filesystem::path path;  // "Folder": the last file written
};

class TPrintService {
 public:
  // Starts the pool and loads the catalogue on it.
  explicit TPrintService(TPrintingSettings settings = {}, unsigned threads = 2);
  // Stops the refresh and joins the pool.
  ~TPrintService();
  TPrintService(const TPrintService&) = delete;
  TPrintService& operator=(const TPrintService&) = delete;

  const TPrintingSettings& Settings() const { return settings_; }
  TPrinterCatalog& Catalog() { return *catalog_; }
  TPrinterSnapshot Destinations() const { return catalog_->Snapshot(); }
  std::string PrintersJson() const;
  // A strand of the pool, in turn.
  TZebStrand Strand();

  // Blocking forms (run on the pool by the async ones).
  // Lays out and renders; EPrinter for a layout that does not fit.
  std::shared_ptr<const TPrintedDocument> LayOut(const TPrintRequest& request) const;
  // Lays out, renders, and hands the PDF to the destination; EPrinter
  // "There was an error writing to the printer" when that fails (the cause
  // goes to the log, CUPS's or the system's own words to its Reason, and the
  // catalogue is loaded again). Logs destination, job ids, pages, bytes and
  // sha256.
  TPrintResult Print(const TPrintRequest& request);
  // Hands a finished PDF to a destination (same errors and log line). A
  // CUPS job carries the job options the queue offers (media, media-source,
  // sides, copies); a value it does not offer is left out and the log says
  // so.
  TPrintResult Submit(std::string_view destination, std::string_view title, std::string pdf,
                      int pages, int copies = 1, const TJobOptions& options = {});

  // The same on the pool, for request handlers.
  TAwait<TPrintResult> PrintAsync(TPrintRequest request);
  TAwait<std::shared_ptr<const TPrintedDocument>> LayOutAsync(TPrintRequest request);
  // Waits for the first catalogue load up to timeoutMs (on the pool).
  TAwait<bool> WaitCatalogAsync(int timeoutMs);
  // Runs Print on the pool and waits (not from a pool thread).
  TPrintResult PrintWait(TPrintRequest request);

  // Loads the catalogue again soon (after a failed submission).
  void RefreshCatalog();

 private:
  struct Impl;
  void RefreshLoop();
  TPrintingSettings settings_;
  std::unique_ptr<TPrinterCatalog> catalog_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zeb
