// Plain text on paper. TZebPrinter keeps a page setup (destination,
// orientation, font, line spacing, margins in centimetres), derives from the
// destination's sheet how many lines and columns fit, and lays text out line
// by line and page by page. The result is a TPrintedDocument: the text and
// where each page begins in it, whose pages are laid out again into
// positioned runs when drawn on any cairo context, so the same pages become
// a PDF for a printer (RenderPdf) or a picture for the preview. A document
// holds at most MaxPages pages; the rest of a longer one is left out.
//
// Units: device units are 1/600 inch whatever the destination, so layouts
// made for 600-dpi printers keep their meaning. The character cell is the
// logical extent of "W" in the font (pango, resolution 72, no hinting),
// rounded to device units: Courier New 8 gives 40 x 76.
//
// Every TZebPrinter has its own setup and its own job: two of them print at
// the same time without meeting. An object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uZebIniFile.h"
#include "platform/uZebPrinters.h"

typedef struct _cairo cairo_t;

namespace zeb {

class TSessionCharset;
class TXMLPrinterLayout;

class EPrinter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // text, and why the destination failed in its own words (no server path
  // in it: it may be shown to the user).
  EPrinter(const std::string& text, const std::string& reason)
      : std::runtime_error(text), reason_(reason) {}
  // That reason; "" when none is known.
  const char* Reason() const noexcept { return reason_.what(); }
  // What a page shows: the sentence, then the reason when there is one.
  std::string Shown() const {
    return *Reason() ? std::string(what()) + ": " + Reason() : std::string(what());
  }

 private:
  std::runtime_error reason_{""};  // copied without a throw, as an exception must be
};

inline constexpr std::string_view kPrinterBusyText = "The printer is alredy printing";
inline constexpr std::string_view kPrinterWriteErrorText =
    "There was an error writing to the printer";
inline constexpr std::string_view kPrinterLinesText = "Lines must be between 0 and ";
inline constexpr std::string_view kPrinterColsText = "Cols must be between 0 and ";

inline constexpr int kPrinterDpi = 600;

enum class TPrinterOrientation { poPortrait, poLandscape };

struct TPrinterFont {
  std::string Name = "Courier New";
  int Size = 8;  // points
  bool operator==(const TPrinterFont&) const = default;
};

// What a layout chooses, before the metrics.
struct TPrinterSetup {
  std::string Device;
  TPrinterOrientation Orientation = TPrinterOrientation::poLandscape;
  TPrinterFont Font;
  int LineSpacing = 2;  // device units added to the character height
  double LeftCm = 0, RightCm = 0, TopCm = 0, BottomCm = 0;
  // What each job asks of a CUPS queue; a paper named here and offered by
  // the destination is the sheet laid out on.
  TJobOptions Options;
};

// What a setup gives on its destination.
struct TPrinterMetrics {
  std::string Device;  // the destination used ("printer X not found" falls back)
  TPrinterKind Kind = TPrinterKind::Download;
  bool DeviceFound = false;
  double PaperWidthPt = 0, PaperHeightPt = 0;  // the sheet as printed (landscape: wide)
  int OffsetX = 0, OffsetY = 0;                // printable area's corner on the sheet, device units
  int PageWidth = 0, PageHeight = 0;           // printable area, device units
  int CharWidth = 0, CharHeight = 0;           // extent of "W", device units
  std::string FontFamily;                      // the face drawn ("Liberation Mono")
  bool FontReplaced = false;                   // proportional face replaced by "monospace"
  int MaxLines = 0, MaxCols = 0;
};

// One piece of text drawn at one place: x, y are the cell's top-left corner
// in device units from the printable area's corner; one glyph per cell.
struct TPrintRun {
  int x = 0, y = 0;
  std::string utf8;  // the characters
};

// Pages one document may have unless told otherwise; a document with more
// is cut after them (the [Printing] setting MaxPagesPerDocument).
inline constexpr int kPrinterMaxPagesDefault = 10000;
inline constexpr int kPrinterMaxPagesLimit = 1000000;

// The printer's page bound for printers made from now on (1..limit); the
// server sets it from [Printing] MaxPagesPerDocument.
void SetDefaultMaxPrintPages(int pages);
int DefaultMaxPrintPages();
// [Printing] MaxPagesPerDocument: a whole number from 1 to
// kPrinterMaxPagesLimit; anything else keeps the default.
int ReadMaxPrintPages(const TZebIniFile& ini);

// A document laid out into pages. It keeps the document's text and, per
// page, where in the text the page begins: a page's runs are laid out
// again from there whenever it is drawn, so what a document holds does not
// grow with its lines. Immutable once made; may be drawn from any thread,
// several at once.
class TPrintedDocument {
 public:
  TPrintedDocument();
  ~TPrintedDocument();
  TPrintedDocument(TPrintedDocument&&) noexcept;
  TPrintedDocument& operator=(TPrintedDocument&&) noexcept;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  const TPrinterMetrics& Metrics() const { return metrics_; }
  const TPrinterFont& Font() const { return font_; }
  double WidthPt() const { return metrics_.PaperWidthPt; }
  double HeightPt() const { return metrics_.PaperHeightPt; }
  bool Landscape() const { return metrics_.PaperWidthPt > metrics_.PaperHeightPt; }

  // The runs of page index (0-based) in the order drawn; empty for a page
  // out of range.
  std::vector<TPrintRun> PageRuns(int index) const;
  // Draws page index (0-based) on cr, whose user space is the sheet in
  // points with its origin at the top-left corner. Black text, no
  // background. Out-of-range pages draw nothing.
  void DrawPage(cairo_t* cr, int index) const;
  // The lines of a page as drawn, from the top margin and the left margin
  // (runs on one line joined, cells between them blank, lines with nothing
  // drawn empty), for tests and the preview's text.
  std::vector<std::string> PageLines(int index) const;

  // The document had more pages than its printer's bound: only the first
  // MaxPages were laid out. CutMessage says so in a sentence (empty when
  // the document is whole).
  bool Cut() const { return cut_; }
  const std::string& CutMessage() const { return cutMessage_; }

  // Where page index begins in the document's text, and the text laid out
  // (all of it unless the document was cut).
  size_t PageOffset(int index) const;
  std::string_view LaidOutText() const;

  // What the grid is, in device units, for laying out again.
  struct TGrid {
    int left = 0, top = 0, rightEdge = 0, bottomEdge = 0;
    int cell = 1, charHeight = 0, lineSpacing = 0;
    int lines = 0, cols = 0;
  };

 private:
  friend class TZebPrinter;
  struct Face;
  // Where a page's layout starts: the text's offset, and whether the page
  // was begun by an automatic break (a form feed there adds no sheet).
  struct TPageStart {
    size_t offset = 0;
    bool freshAuto = false;
  };
  template <class Sink>
  void Replay(int index, Sink& sink) const;

  std::vector<TPageStart> pages_;
  std::shared_ptr<const std::string> text_;
  size_t textEnd_ = 0;
  const TSessionCharset* charset_ = nullptr;
  TGrid grid_;
  bool cut_ = false;
  std::string cutMessage_;
  TPrinterMetrics metrics_;
  TPrinterFont font_;
  std::shared_ptr<Face> face_;
};

// A PDF of pages first..last (1-based, inclusive; 0 = to the end) of doc,
// titled title: one PDF page per sheet, text kept as text (embedded subset
// font with ToUnicode). Throws EPrinter (write error) when cairo fails.
std::string RenderPdf(const TPrintedDocument& doc, std::string_view title, int first = 1,
                      int last = 0);
// The PDF writer under RenderPdf: pages sheets of widthPt x heightPt
// points, each drawn by draw(cr, index) (0-based) on a context whose user
// space is the sheet in points from its top-left corner; at least one
// sheet. Throws EPrinter (write error) when cairo fails.
std::string RenderPdfPages(double widthPt, double heightPt, std::string_view title, int pages,
                           const std::function<void(cairo_t*, int)>& draw);

class TZebPrinter {
 public:
  using TEvent = std::function<void(TZebPrinter&)>;

  // dests: the destinations to choose from (a catalogue snapshot); none
  // means "Download PDF" on A4 only.
  explicit TZebPrinter(TPrinterSnapshot dests = nullptr);
  ~TZebPrinter();
  TZebPrinter(const TZebPrinter&) = delete;
  TZebPrinter& operator=(const TZebPrinter&) = delete;

  // The metrics a setup gives over a destination list, pure: callable on
  // any thread (fonts are measured once per face and size and cached).
  static TPrinterMetrics Metrics(const TPrinterSetup& setup, const TPrinterSnapshot& dests);

  const std::string& Device() const { return setup_.Device; }
  void SetDevice(std::string name);
  TPrinterOrientation Orientation() const { return setup_.Orientation; }
  void SetOrientation(TPrinterOrientation o);
  const TPrinterFont& Font() const { return setup_.Font; }
  void SetFont(TPrinterFont font);
  int LineSpacing() const { return setup_.LineSpacing; }
  void SetLineSpacing(int n);
  int Cols() const { return cols_; }
  void SetCols(int n);  // 0..MaxCols, else EPrinter "Cols must be between 0 and <MaxCols>"
  int Lines() const { return lines_; }
  void SetLines(int n);  // 0..MaxLines, else EPrinter "Lines must be between 0 and <MaxLines>"
  int MaxCols() const { return metrics_.MaxCols; }
  int MaxLines() const { return metrics_.MaxLines; }

  // Margins in centimetres; below 0 is stored as 0. Refused while printing.
  double LeftMargin() const { return setup_.LeftCm; }
  double RightMargin() const { return setup_.RightCm; }
  double TopMargin() const { return setup_.TopCm; }
  double BottomMargin() const { return setup_.BottomCm; }
  void SetLeftMargin(double cm);
  void SetRightMargin(double cm);
  void SetTopMargin(double cm);
  void SetBottomMargin(double cm);

  const TPrinterSetup& Setup() const { return setup_; }
  // The job options (paper, source, sides, copies); a changed paper
  // changes the sheet: RefreshMetrics follows it.
  const TJobOptions& JobOptions() const { return setup_.Options; }
  void SetJobOptions(TJobOptions options);
  const TPrinterMetrics& CurrentMetrics() const { return metrics_; }

  // The job title of this object's documents ("Halvern Printer" by default).
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  // The charset of the bytes Write receives (a CodePageCharset name; empty
  // is Windows-1252).
  void SetCharset(std::string charset) { charset_ = std::move(charset); }
  const std::string& Charset() const { return charset_; }

  // Measures the font on the destination again and recomputes MaxLines and
  // MaxCols (Lines and Cols follow a changed maximum).
  void RefreshMetrics();
  // Centimetres in device units on an axis ('X' or 'Y'), rounded.
  int CmToPixels(char axis, double cm) const;

  bool Printing() const { return printing_; }
  // Starts a document; EPrinter "The printer is alredy printing" when this
  // object already prints one.
  void BeginDoc();
  // Lays out length bytes; returns length. Errors become EPrinter
  // "There was an error writing to the printer".
  size_t Write(const char* data, size_t length);
  size_t Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Lays out a whole document held elsewhere, kept by the document made
  // instead of copied; only as the one write of a document.
  void WriteAll(std::shared_ptr<const std::string> text);
  void NewPage();
  // Ends the document; Document() then holds it. Nothing when not printing.
  void EndDoc();
  // Pages per document (1..kPrinterMaxPagesLimit): past them the rest of a
  // document is not laid out, the document says it was cut, and the log
  // says so. Starts at DefaultMaxPrintPages().
  int MaxPages() const { return maxPages_; }
  void SetMaxPages(int pages);

  // The last document ended (empty before the first EndDoc).
  const TPrintedDocument& Document() const { return *done_; }
  std::shared_ptr<const TPrintedDocument> TakeDocument();

  TEvent OnBeginDoc, OnSendToPrinter, OnEndDoc, OnNewPage;

 private:
  struct Job;
  void CalcMaxLinesCols();
  void Feed(size_t from);
  void CheckIdle() const;

  TPrinterSnapshot dests_;
  TPrinterSetup setup_;
  TPrinterMetrics metrics_;
  int cols_ = 0, lines_ = 0;
  std::string title_ = "Halvern Printer";
  std::string charset_;
  bool printing_ = false;
  int maxPages_;
  std::unique_ptr<Job> job_;
  std::shared_ptr<TPrintedDocument> done_;
};

// The ranges of a layout's numbers: what the layout editor offers, what an
// imported layout is held to, and what the printer takes from any layout.
inline constexpr int kLayoutMaxLinesOrCols = 999;
inline constexpr int kLayoutMaxLineSpacing = 100;
inline constexpr int kLayoutMaxFontSize = 72;
inline constexpr double kLayoutMaxMarginCm = 100;

// The values of a PrinterLayout, with their defaults: Columns 45, Lines 45,
// Space 2, Font "Courier New" 8, Orientation landscape unless
// "poPortrait", margins 0 (read with "," or "."), no job options (a
// PrinterSetup value that is not a plain keyword is left out; Copies
// outside 1..99 too).
struct TPrinterLayoutValues {
  TPrinterSetup setup;
  int Cols = 45;
  int Lines = 45;
};
TPrinterLayoutValues PrinterLayoutValues(const TXMLPrinterLayout& layout);
// The first PrinterLayout element of an XML text (root PrinterLayout or
// PrinterLayouts); std::invalid_argument when it has none or is not XML.
TPrinterLayoutValues PrinterLayoutValuesFromXml(std::string_view xml);

// The first number of a layout that is unreadable or outside its range
// (Lines, Columns, Space, the font's Size, the four margins), as a sentence
// naming it; empty when every number given fits.
std::string PrinterLayoutRangeError(const TXMLPrinterLayout& layout);

// The PrinterSetup element of a layout as job options (see above).
TJobOptions PrinterSetupOptions(const TXMLPrinterLayout& layout);
// Writes options as the layout's PrinterSetup element; removes the element
// when they ask nothing.
void SetPrinterSetupOptions(const TXMLPrinterLayout& layout, const TJobOptions& options);
// A job option value as the layout keeps it: lower-case letters, digits,
// "-", "_" and ".", 1 to 64 of them.
bool IsJobKeyword(std::string_view value);

// Applies a layout in this order: device, job options, orientation, font, margins,
// spacing, RefreshMetrics, then Cols and Lines against the final metrics
// (EPrinter when they do not fit).
void ApplyPrinterLayout(TZebPrinter& printer, const TPrinterLayoutValues& layout);
void ApplyPrinterLayout(TZebPrinter& printer, const TXMLPrinterLayout& layout);

// BeginDoc, Write(text), EndDoc on a printer already set up; the document.
std::shared_ptr<const TPrintedDocument> LayOutText(TZebPrinter& printer, std::string_view text);
// The same with the text kept by the document rather than copied.
std::shared_ptr<const TPrintedDocument> LayOutText(TZebPrinter& printer,
                                                   std::shared_ptr<const std::string> text);

// A document's text as UTF-8, byte for byte (line ends and form feeds
// kept): a byte the charset leaves undefined keeps its value as a code
// point.
std::string DocumentTextUtf8(std::string_view text, std::string_view charset);

}  // namespace zeb
