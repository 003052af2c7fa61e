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

// One paper a CUPS queue offers: its PWG name, the sheet in points
// (portrait) and what the printer cannot reach on it.
struct TMediaChoice {
  std::string media;  // "iso_a5_148x210mm"
  double widthPt = 0, heightPt = 0;
  double marginLeftPt = 0, marginTopPt = 0, marginRightPt = 0, marginBottomPt = 0;
  bool operator==(const TMediaChoice&) const = default;
};

// What a CUPS queue lets a job choose (read through cupsCopyDestInfo):
// papers, paper sources and sides, each with the queue's default, and
// the largest number of copies. An empty list: the queue offers no choice
// there (a raw queue offers none at all).
struct TDestChoices {
  std::vector<TMediaChoice> media;
  std::string mediaDefault;
  std::vector<std::string> mediaSource;  // "auto", "tray-1", "manual" ...
  std::string mediaSourceDefault;
  std::vector<std::string> sides;  // "one-sided", "two-sided-long-edge" ...
  std::string sidesDefault;
  int copiesMax = 0;  // 0: copies are not offered
  // Whether the queue lets a job choose its paper, source or sides (every
  // queue takes copies, a raw one too).
  bool Offers() const { return !media.empty() || !mediaSource.empty() || !sides.empty(); }
  bool operator==(const TDestChoices&) const = default;
};

// What a job asks of its queue; empty text (or copies 0) leaves the
// queue's default.
struct TJobOptions {
  std::string media, mediaSource, sides;
  int copies = 0;
  bool Empty() const {
    return media.empty() && mediaSource.empty() && sides.empty() && copies == 0;
  }
  bool operator==(const TJobOptions&) const = default;
};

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
  std::string media;     // the PWG media name when known ("iso_a4_210x297mm")
  TDestChoices choices;  // CUPS queues only
};

// The paper a job on dest uses: the offered paper options name, else
// nothing (the destination's default sheet holds).
const TMediaChoice* ChosenMedia(const TPrinterDest& dest, const TJobOptions& options);

// Why options cannot go to dest, as a sentence naming the first value the
// queue does not offer; empty when every value given is offered.
std::string JobOptionsRefusal(const TPrinterDest& dest, const TJobOptions& options);

// The CUPS options (name, value) a job with these options sends to dest:
// only the values dest offers, in the order media, media-source, sides,
// copies; what it does not offer is left out (and named in *dropped).
std::vector<std::pair<std::string, std::string>> CupsJobOptions(const TPrinterDest& dest,
                                                                const TJobOptions& options,
                                                                std::string* dropped = nullptr);

// A paper's name as people read it: "A5 (148 x 210 mm)", "Letter (8.5 x
// 11 in)", else the PWG name.
std::string MediaLabel(std::string_view media);
// A keyword of media-source or sides as words: "two-sided-long-edge" ->
// "Two-sided, long edge", "tray-1" -> "Tray 1".
std::string KeywordLabel(std::string_view option, std::string_view keyword);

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
  // CUPS's own words for the failure (its last error string), "" when it
  // gave none: what a user may be shown.
  std::string reason;
};

// Prints pdf on the CUPS destination named dest ("queue" or
// "queue/instance") as one job titled title with the CUPS options given
// (blocking).
TCupsSubmitResult CupsSubmitPdf(
    std::string_view dest, std::string_view title, std::string_view pdf,
    const std::vector<std::pair<std::string, std::string>>& options = {});

// Writes pdf to dir/<title>-<n>.pdf, n the first number from 1 not taken,
// atomically (a temporary file renamed into place) and with mode 0600. The
// title is cleaned of path separators and control characters. Returns the
// path; throws std::system_error on failure.
std::filesystem::path FolderWritePdf(const std::filesystem::path& dir, std::string_view title,
                                     std::string_view pdf);

}  // namespace zeb
