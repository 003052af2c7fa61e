// The destinations a document can be printed on, and the calls that hand a
// PDF to them:
// - the CUPS queues of the server libcups finds (CUPS_SERVER, client.conf,
//   the local socket), in the order cupsGetDests2 gives, instances named
//   "queue/instance";
// - "Download PDF" (always): the PDF goes back to whoever asked;
// - "Folder" (only when a folder sink is set): the PDF is written there.
//
// TPrinterCatalog keeps a snapshot of that list. Reading the snapshot never
// blocks; loading it asks CUPS and may take a while, so it runs on the print
// pool (see printing/uZebPrintService.h).
//
// Threads: the snapshot may be read from any thread; Load and the CUPS calls
// block and belong on the print pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

enum class TPrinterKind { Cups, Download, Folder };

// The names of the destinations that are not CUPS queues. Both hold a blank,
// which a CUPS queue name never does.
inline constexpr std::string_view kDownloadPdfPrinter = "Download PDF";
inline constexpr std::string_view kFolderPrinter = "Folder";

struct TPrinterDest {
  std::string name;  // "queue", "queue/instance", "Download PDF" or "Folder"
  TPrinterKind kind = TPrinterKind::Download;
  bool isDefault = false;
  // The sheet in points, portrait (width <= height).
  double paperWidthPt = 595.28, paperHeightPt = 841.89;
  // What the printer cannot reach, in points, portrait sides.
  double marginLeftPt = 0, marginTopPt = 0, marginRightPt = 0, marginBottomPt = 0;
  // The destination's own orientation when a layout names none.
  bool landscape = true;
  std::string media;  // the PWG media name when known ("iso_a4_210x297mm")
};

using TPrinterList = std::vector<TPrinterDest>;
using TPrinterSnapshot = std::shared_ptr<const TPrinterList>;

// A paper name in points (width, height; portrait): "A4", "Letter", "Legal"
// (any case) or "WxHmm" ("210x297mm"); nothing for anything else.
std::optional<std::pair<double, double>> PaperSizePt(std::string_view name);

// The destination named name (exact match), or nullptr.
const TPrinterDest* FindPrinter(const TPrinterList& list, std::string_view name);
// The CUPS default, else "Download PDF" (always in a catalogue list).
const TPrinterDest* DefaultPrinter(const TPrinterList& list);

// The list as the printers.cgi JSON:
// [{"name":…,"isDefault":…,"kind":"cups"|"download"|"folder","paperPt":[w,h],"landscape":…}]
// paperPt is portrait.
std::string PrinterListJson(const TPrinterList& list);

struct TPrinterCatalogOptions {
  std::string paper = "A4";  // paper of destinations that name none
  std::string folderSink;    // folder of the "Folder" destination; empty: none
};

class TPrinterCatalog {
 public:
  using TOptions = TPrinterCatalogOptions;

  explicit TPrinterCatalog(TOptions options = {});

  const TOptions& Options() const { return options_; }

  // The last list loaded; before the first load, the fixed destinations
  // ("Download PDF", and "Folder" when set). Never blocks for CUPS.
  TPrinterSnapshot Snapshot() const;
  bool Loaded() const;
  // Waits up to timeout for the first load to end; true once it has.
  bool WaitLoaded(std::chrono::milliseconds timeout) const;
  // When the snapshot was last loaded (steady clock; epoch before the first).
  std::chrono::steady_clock::time_point LoadedAt() const;

  // Asks CUPS for its destinations (blocking) and replaces the snapshot.
  // Returns the CUPS error text when CUPS could not be asked (the snapshot
  // then holds the fixed destinations only), empty otherwise.
  std::string Load();

  // The fixed destinations of these options.
  static TPrinterList FixedDestinations(const TOptions& options);

 private:
  TOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable loadedCv_;
  TPrinterSnapshot snapshot_;
  bool loaded_ = false;
  std::chrono::steady_clock::time_point loadedAt_{};
};

struct TCupsSubmitResult {
  int jobId = 0;      // > 0 on success
  std::string error;  // the CUPS error text on failure
};

// Prints pdf on the CUPS destination named dest ("queue" or
// "queue/instance") as one job titled title (blocking).
TCupsSubmitResult CupsSubmitPdf(std::string_view dest, std::string_view title,
                                std::string_view pdf);

// Writes pdf to dir/<title>-<n>.pdf, n the first number from 1 not taken,
// atomically (a temporary file renamed into place) and with mode 0600. The
// title is cleaned of path separators and control characters. Returns the
// path; throws std::system_error on failure.
std::filesystem::path FolderWritePdf(const std::filesystem::path& dir, std::string_view title,
                                     std::string_view pdf);

}  // namespace zeb
