#include "uZebPrinter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>

#include "config/uZebXmlParse.h"
#include "config/uZebXmlPrinterLayouts.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebSessionCharset.h"
#include "platform/uZebText.h"
#include "uZebPrinterFonts.h"
#include "uZebPrinterLog.h"

namespace zeb {

namespace {

constexpr double kUnitsPerPt = kPrinterDpi / 72.0;

int PtToUnits(double pt) {
  return static_cast<int>(std::lround(pt * kUnitsPerPt));
}

// Next character of UTF-8 text we wrote ourselves (well formed); its length
// in bytes goes to len.
char32_t NextUtf8(std::string_view s, size_t at, int& len) {
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (at + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t c = b & (0x3F >> (n - 1));
  for (int i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  len = n;
  return c;
}

std::string LogSafeName(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return out;
}

int CmUnits(double cm) {
  // NaN and margins past the range (a hand-made file's) count as the range's ends.
  cm = std::isnan(cm) ? 0.0 : std::clamp(cm, 0.0, kLayoutMaxMarginCm);
  return static_cast<int>(std::lround(cm / 2.54 * kPrinterDpi));
}

// The + 2 and the - 1 are the established rule: layouts made with it keep
// their line and column counts.
int MaxLinesOf(const TPrinterMetrics& m, const TPrinterSetup& s) {
  int lineHeight = std::max(1, m.CharHeight + s.LineSpacing);
  return std::max(0, (m.PageHeight - CmUnits(s.TopCm) - CmUnits(s.BottomCm)) / lineHeight + 2);
}

int MaxColsOf(const TPrinterMetrics& m, const TPrinterSetup& s) {
  return std::max(
      0, (m.PageWidth - CmUnits(s.LeftCm) - CmUnits(s.RightCm)) / std::max(1, m.CharWidth) - 1);
}

std::string FormatInt(std::string_view prefix, int n) {
  return std::string(prefix) + std::to_string(n);
}

}  // namespace

// The face a document is drawn with, shared by its copies.
struct TPrintedDocument::Face {
  std::shared_ptr<const TPrinterFace> face;
};

namespace {

// Text on the grid a byte at a time: where each character goes and where
// lines and pages break. Tabs stop every 8 cells counted from the sheet's
// printable edge; a line feed on a page with nothing printed yet and a
// carriage return move nothing; other control bytes are printer data and
// are not drawn. The sink hears of each character placed (Place, false
// stops the pen before it), the end of each run of characters (EndRun) and
// each page begun (NewPage with the offset its layout starts from, false
// stops the pen).
template <class Sink>
class TPen {
 public:
  TPen(const TPrintedDocument::TGrid& grid, const TSessionCharset& charset, Sink& sink)
      : g_(grid), cs_(charset), sink_(sink), lineHeight_(grid.charHeight + grid.lineSpacing) {}

  void BeginPage(bool freshAuto) {
    x_ = g_.left;
    y_ = g_.top;
    pendingHeight_ = 0;
    lineOnPage_ = 1;
    printedOnPage_ = false;
    freshAutoPage_ = freshAuto;
  }

  bool Stopped() const { return stopped_; }
  bool PrintedOnPage() const { return printedOnPage_; }

  // A page begun by the program (not by the text): its layout starts at
  // offset.
  void NewPage(size_t offset) { StartPage(offset, false); }

  // Lays out text[from, to) unless stopped.
  void Feed(std::string_view text, size_t from, size_t to) {
    const int tab = 8 * g_.cell;
    for (size_t i = from; i < to && !stopped_; ++i) {
      const auto b = static_cast<uint8_t>(text[i]);
      switch (b) {
        case 0x09:
          sink_.EndRun();
          x_ = x_ + tab + 1 - ((x_ + 1) % tab);
          if (x_ > g_.rightEdge) {
            if (printedOnPage_)
              NewLine(i + 1);
            else  // past the edge every x lays out alike: keep it from growing
              x_ = std::min(x_, std::max(g_.rightEdge, g_.left) + tab);
          }
          break;
        case 0x0A:
          sink_.EndRun();
          if (printedOnPage_) NewLine(i + 1);
          break;
        case 0x0C:
          sink_.EndRun();
          if (freshAutoPage_ && !printedOnPage_)
            freshAutoPage_ = false;  // the page was just begun
          else
            StartPage(i + 1, false);
          break;
        case 0x0D:
          sink_.EndRun();
          break;
        default:
          if (b < 0x20) break;  // printer control data: not drawn
          char32_t c = cs_.ToUnicode(b);
          if (c == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U' ';
          Place(c, i);
      }
    }
    sink_.EndRun();
  }

 private:
  void Place(char32_t c, size_t at) {
    for (;;) {
      int fit = g_.rightEdge > x_ ? (g_.rightEdge - x_) / g_.cell : 0;
      if (g_.cols > 0) fit = std::min(fit, g_.cols - std::max(0, x_ - g_.left) / g_.cell);
      if (fit > 0 || x_ <= g_.left) break;  // at the left edge one always fits
      sink_.EndRun();
      NewLine(at);
      if (stopped_) return;
    }
    if (!sink_.Place(x_, y_, c)) {
      stopped_ = true;
      return;
    }
    pendingHeight_ = lineHeight_;
    printedOnPage_ = true;
    freshAutoPage_ = false;
    x_ += g_.cell;
  }

  // A line with nothing drawn is as high as a printed one, so that blank
  // lines keep the page's line grid.
  void NewLine(size_t resume) {
    const int height = pendingHeight_ > 0 ? pendingHeight_ : lineHeight_;
    x_ = g_.left;
    y_ += height;
    ++lineOnPage_;
    pendingHeight_ = 0;
    if ((g_.lines > 0 && lineOnPage_ > g_.lines) || y_ > g_.bottomEdge - 2 * height)
      StartPage(resume, true);
  }

  void StartPage(size_t resume, bool automatic) {
    BeginPage(automatic);
    if (!sink_.NewPage(resume, automatic)) stopped_ = true;
  }

  const TPrintedDocument::TGrid& g_;
  const TSessionCharset& cs_;
  Sink& sink_;
  const int lineHeight_;
  int x_ = 0, y_ = 0, pendingHeight_ = 0, lineOnPage_ = 1;
  bool printedOnPage_ = false, freshAutoPage_ = false, stopped_ = false;
};

// Collects one page's runs: a run ends at a control byte and at a line's
// end.
struct TRunSink {
  std::vector<TPrintRun>& runs;
  bool open = false;
  bool Place(int x, int y, char32_t c) {
    if (!open || runs.back().y != y) {
      runs.push_back({x, y, {}});
      open = true;
    }
    AppendUtf8(runs.back().utf8, c);
    return true;
  }
  void EndRun() { open = false; }
  bool NewPage(size_t, bool) { return false; }  // the page is over
};

}  // namespace

TPrintedDocument::TPrintedDocument() = default;
TPrintedDocument::~TPrintedDocument() = default;
TPrintedDocument::TPrintedDocument(TPrintedDocument&&) noexcept = default;
TPrintedDocument& TPrintedDocument::operator=(TPrintedDocument&&) noexcept = default;

size_t TPrintedDocument::PageOffset(int index) const {
  if (index < 0 || index >= PageCount()) return textEnd_;
  return pages_[static_cast<size_t>(index)].offset;
}

std::string_view TPrintedDocument::LaidOutText() const {
  if (!text_) return {};
  return std::string_view(*text_).substr(0, textEnd_);
}

template <class Sink>
void TPrintedDocument::Replay(int index, Sink& sink) const {
  if (index < 0 || index >= PageCount() || !charset_) return;
  const TPageStart& start = pages_[static_cast<size_t>(index)];
  const size_t end =
      index + 1 < PageCount() ? pages_[static_cast<size_t>(index) + 1].offset : textEnd_;
  TPen<Sink> pen(grid_, *charset_, sink);
  pen.BeginPage(start.freshAuto);
  pen.Feed(LaidOutText(), start.offset, end);
}

std::vector<TPrintRun> TPrintedDocument::PageRuns(int index) const {
  std::vector<TPrintRun> runs;
  TRunSink sink{runs};
  Replay(index, sink);
  return runs;
}

void TPrintedDocument::DrawPage(cairo_t* cr, int index) const {
  if (index < 0 || index >= PageCount() || !face_ || !face_->face->Face()) return;
  const TPrinterFace& f = *face_->face;
  const std::vector<TPrintRun> runs = PageRuns(index);
  cairo_save(cr);
  cairo_scale(cr, 1 / kUnitsPerPt, 1 / kUnitsPerPt);
  cairo_translate(cr, metrics_.OffsetX, metrics_.OffsetY);
  cairo_set_font_face(cr, f.Face());
  cairo_set_font_size(cr, f.sizePt * kUnitsPerPt);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double cell = metrics_.CharWidth;
  const double ascent = f.ascentPt * kUnitsPerPt;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  for (const TPrintRun& run : runs) {
    glyphs.clear();
    clusters.clear();
    const double baseline = run.y + ascent;
    size_t at = 0;
    int column = 0;
    while (at < run.utf8.size()) {
      int len = 1;
      char32_t c = NextUtf8(run.utf8, at, len);
      glyphs.push_back({f.Glyph(c), run.x + column * cell, baseline});
      clusters.push_back({len, 1});
      at += static_cast<size_t>(len);
      ++column;
    }
    if (glyphs.empty()) continue;
    cairo_show_text_glyphs(cr, run.utf8.data(), static_cast<int>(run.utf8.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(),
                           static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
  }
  cairo_restore(cr);
}

std::vector<std::string> TPrintedDocument::PageLines(int index) const {
  std::vector<std::string> lines;
  if (index < 0 || index >= PageCount()) return lines;
  const int cell = std::max(1, metrics_.CharWidth);
  const int pitch = std::max(1, grid_.charHeight + grid_.lineSpacing);
  std::vector<int> columns;
  for (const TPrintRun& run : PageRuns(index)) {
    size_t row = static_cast<size_t>(std::max(0, run.y - grid_.top) / pitch);
    if (row >= lines.size()) {
      lines.resize(row + 1);
      columns.resize(row + 1);
    }
    int want = std::max(0, run.x - grid_.left) / cell;
    for (; columns[row] < want; ++columns[row]) lines[row] += ' ';
    lines[row] += run.utf8;
    for (size_t at = 0; at < run.utf8.size(); ++columns[row]) {
      int len = 1;
      NextUtf8(run.utf8, at, len);
      at += static_cast<size_t>(len);
    }
  }
  return lines;
}

namespace {

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string RenderPdfPages(double widthPt, double heightPt, std::string_view title, int pages,
                           const std::function<void(cairo_t*, int)>& draw) {
  std::string out;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendToString, &out, widthPt, heightPt);
  std::string titleText(title);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, titleText.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "zebsrv");
  cairo_t* cr = cairo_create(surface);
  if (pages < 1) cairo_show_page(cr);  // a PDF needs one page
  for (int i = 0; i < pages; ++i) {
    draw(cr, i);
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    PrinterLog(1, std::string("PDF rendering failed: ") + cairo_status_to_string(status));
    throw EPrinter(std::string(kPrinterWriteErrorText));
  }
  return out;
}

std::string RenderPdf(const TPrintedDocument& doc, std::string_view title, int first, int last) {
  int count = doc.PageCount();
  if (first < 1) first = 1;
  if (last <= 0 || last > count) last = count;
  return RenderPdfPages(doc.WidthPt(), doc.HeightPt(), title, first > last ? 0 : last - first + 1,
                        [&](cairo_t* cr, int i) { doc.DrawPage(cr, first - 1 + i); });
}

namespace {

std::atomic<int> defaultMaxPages{kPrinterMaxPagesDefault};

}  // namespace

void SetDefaultMaxPrintPages(int pages) {
  defaultMaxPages.store(std::clamp(pages, 1, kPrinterMaxPagesLimit), std::memory_order_relaxed);
}

int DefaultMaxPrintPages() {
  return defaultMaxPages.load(std::memory_order_relaxed);
}

int ReadMaxPrintPages(const TZebIniFile& ini) {
  const std::string text = ini.ReadString("Printing", "MaxPagesPerDocument", "");
  int pages = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pages);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || pages < 1 ||
      pages > kPrinterMaxPagesLimit)
    return kPrinterMaxPagesDefault;
  return pages;
}

// The document being laid out: its text so far, where its pages begin and
// the pen. Page starts are all it keeps per page.
struct TZebPrinter::Job {
  // Notes page starts; one page past the bound is allowed while it is
  // empty (a form feed at the end), the first character on it cuts.
  struct Sink {
    Job& job;
    TZebPrinter& printer;
    bool Place(int, int, char32_t) {
      if (job.doc->pages_.size() > job.maxPages) return job.Cut();
      if (!job.inRun) {
        job.inRun = true;
        if (printer.OnSendToPrinter) printer.OnSendToPrinter(printer);
      }
      return true;
    }
    void EndRun() { job.inRun = false; }
    bool NewPage(size_t offset, bool automatic) {
      if (job.doc->pages_.size() > job.maxPages) return job.Cut();
      job.doc->pages_.push_back({offset, automatic});
      if (printer.OnNewPage) printer.OnNewPage(printer);
      return true;
    }
  };

  Job(TZebPrinter& printer, std::shared_ptr<TPrintedDocument> d, size_t max)
      : doc(std::move(d)),
        maxPages(max),
        sink{*this, printer},
        pen(doc->grid_, *doc->charset_, sink) {}

  // The page past the bound has something on it: the document ends with
  // the page before.
  bool Cut() {
    cutAt = doc->pages_.back().offset;
    doc->pages_.pop_back();
    return false;
  }

  std::shared_ptr<TPrintedDocument> doc;
  size_t maxPages;
  std::string text;                            // the bytes written
  std::shared_ptr<const std::string> adopted;  // or the text given whole
  size_t cutAt = std::string::npos;            // where the pages stopped
  size_t dropped = 0;                          // bytes written after the cut
  bool inRun = false;
  Sink sink;
  TPen<Sink> pen;
};

TZebPrinter::TZebPrinter(TPrinterSnapshot dests)
    : dests_(std::move(dests)),
      maxPages_(DefaultMaxPrintPages()),
      done_(std::make_shared<TPrintedDocument>()) {
  if (!dests_)
    dests_ = std::make_shared<const TPrinterList>(TPrinterCatalog::FixedDestinations({}));
  RefreshMetrics();
}

TZebPrinter::~TZebPrinter() = default;

TPrinterMetrics TZebPrinter::Metrics(const TPrinterSetup& setup, const TPrinterSnapshot& dests) {
  TPrinterMetrics m;
  TPrinterList fixed;
  const TPrinterList* list = dests.get();
  if (!list) {
    fixed = TPrinterCatalog::FixedDestinations({});
    list = &fixed;
  }
  const TPrinterDest* dest = FindPrinter(*list, setup.Device);
  m.DeviceFound = dest != nullptr;
  if (!dest) dest = DefaultPrinter(*list);
  TPrinterDest none;
  if (!dest) dest = &none;
  // The paper the job asks for, when the destination offers it.
  TPrinterDest withPaper;
  if (const TMediaChoice* paper = ChosenMedia(*dest, setup.Options)) {
    withPaper = *dest;
    withPaper.media = paper->media;
    withPaper.paperWidthPt = paper->widthPt;
    withPaper.paperHeightPt = paper->heightPt;
    withPaper.marginLeftPt = paper->marginLeftPt;
    withPaper.marginTopPt = paper->marginTopPt;
    withPaper.marginRightPt = paper->marginRightPt;
    withPaper.marginBottomPt = paper->marginBottomPt;
    dest = &withPaper;
  }
  m.Device = dest->name;
  m.Kind = dest->kind;
  const bool landscape = setup.Orientation == TPrinterOrientation::poLandscape;
  double w = std::min(dest->paperWidthPt, dest->paperHeightPt);
  double h = std::max(dest->paperWidthPt, dest->paperHeightPt);
  // Hardware margins follow the sheet turned a quarter anticlockwise.
  double ml = dest->marginLeftPt, mt = dest->marginTopPt, mr = dest->marginRightPt,
         mb = dest->marginBottomPt;
  if (landscape) {
    std::swap(w, h);
    double l = mb, t = ml, r = mt, b = mr;
    ml = l, mt = t, mr = r, mb = b;
  }
  m.PaperWidthPt = w;
  m.PaperHeightPt = h;
  m.OffsetX = PtToUnits(ml);
  m.OffsetY = PtToUnits(mt);
  m.PageWidth = std::max(0, PtToUnits(w) - m.OffsetX - PtToUnits(mr));
  m.PageHeight = std::max(0, PtToUnits(h) - m.OffsetY - PtToUnits(mb));
  int size = setup.Font.Size >= 1 && setup.Font.Size <= 1000 ? setup.Font.Size : 8;
  auto face = PrinterFace(setup.Font.Name.empty() ? "Courier New" : setup.Font.Name, size);
  m.CharWidth = std::max(1, PtToUnits(face->widthPt));
  m.CharHeight = std::max(1, PtToUnits(face->heightPt));
  m.FontFamily = face->family;
  m.FontReplaced = face->replaced;
  m.MaxLines = MaxLinesOf(m, setup);
  m.MaxCols = MaxColsOf(m, setup);
  return m;
}

int TZebPrinter::CmToPixels(char, double cm) const {
  return CmUnits(cm);
}

void TZebPrinter::CheckIdle() const {
  if (printing_) throw EPrinter(std::string(kPrinterBusyText));
}

void TZebPrinter::RefreshMetrics() {
  TPrinterMetrics m = Metrics(setup_, dests_);
  int oldMaxLines = metrics_.MaxLines, oldMaxCols = metrics_.MaxCols;
  metrics_ = m;
  metrics_.MaxLines = oldMaxLines;
  metrics_.MaxCols = oldMaxCols;
  CalcMaxLinesCols();
}

void TZebPrinter::CalcMaxLinesCols() {
  int lines = MaxLinesOf(metrics_, setup_), cols = MaxColsOf(metrics_, setup_);
  if (lines != metrics_.MaxLines) lines_ = lines;
  metrics_.MaxLines = lines;
  if (cols != metrics_.MaxCols) cols_ = cols;
  metrics_.MaxCols = cols;
}

void TZebPrinter::SetDevice(std::string name) {
  if (name == setup_.Device) return;
  setup_.Device = std::move(name);
  RefreshMetrics();
}

void TZebPrinter::SetJobOptions(TJobOptions options) {
  if (options == setup_.Options) return;
  setup_.Options = std::move(options);
  RefreshMetrics();
}

void TZebPrinter::SetOrientation(TPrinterOrientation o) {
  setup_.Orientation = o;
  RefreshMetrics();
}

void TZebPrinter::SetFont(TPrinterFont font) {
  setup_.Font = std::move(font);
  RefreshMetrics();
}

void TZebPrinter::SetLineSpacing(int n) {
  setup_.LineSpacing = std::clamp(n, 0, kLayoutMaxLineSpacing);
  CalcMaxLinesCols();
}

void TZebPrinter::SetLines(int n) {
  if (n < 0 || n > metrics_.MaxLines)
    throw EPrinter(FormatInt(kPrinterLinesText, metrics_.MaxLines));
  lines_ = n;
}

void TZebPrinter::SetCols(int n) {
  if (n < 0 || n > metrics_.MaxCols) throw EPrinter(FormatInt(kPrinterColsText, metrics_.MaxCols));
  cols_ = n;
}

void TZebPrinter::SetLeftMargin(double cm) {
  CheckIdle();
  setup_.LeftCm = std::max(0.0, cm);
}
void TZebPrinter::SetRightMargin(double cm) {
  CheckIdle();
  setup_.RightCm = std::max(0.0, cm);
}
void TZebPrinter::SetTopMargin(double cm) {
  CheckIdle();
  setup_.TopCm = std::max(0.0, cm);
}
void TZebPrinter::SetBottomMargin(double cm) {
  CheckIdle();
  setup_.BottomCm = std::max(0.0, cm);
}

void TZebPrinter::SetMaxPages(int pages) {
  maxPages_ = std::clamp(pages, 1, kPrinterMaxPagesLimit);
}

void TZebPrinter::BeginDoc() {
  if (printing_) throw EPrinter(std::string(kPrinterBusyText));
  if (!metrics_.DeviceFound && !setup_.Device.empty())
    PrinterLog(1, "printer " + LogSafeName(setup_.Device) + " not found; using " +
                      LogSafeName(metrics_.Device));
  printing_ = true;
  if (OnBeginDoc) OnBeginDoc(*this);
  auto doc = std::make_shared<TPrintedDocument>();
  doc->metrics_ = metrics_;
  doc->font_ = setup_.Font;
  TPrintedDocument::TGrid& g = doc->grid_;
  g.left = CmToPixels('X', setup_.LeftCm);
  g.top = CmToPixels('Y', setup_.TopCm);
  g.rightEdge = metrics_.PageWidth - CmToPixels('X', setup_.RightCm);
  g.bottomEdge = metrics_.PageHeight - CmToPixels('Y', setup_.BottomCm);
  g.cell = std::max(1, metrics_.CharWidth);
  g.charHeight = metrics_.CharHeight;
  g.lineSpacing = setup_.LineSpacing;
  g.lines = lines_;
  g.cols = cols_;
  doc->face_ = std::make_shared<TPrintedDocument::Face>();
  int size = setup_.Font.Size >= 1 && setup_.Font.Size <= 1000 ? setup_.Font.Size : 8;
  doc->face_->face = PrinterFace(setup_.Font.Name.empty() ? "Courier New" : setup_.Font.Name, size);
  doc->charset_ = &TSessionCharset::Of(charset_);
  doc->pages_.push_back({0, false});
  job_ = std::make_unique<Job>(*this, std::move(doc), static_cast<size_t>(maxPages_));
  job_->pen.BeginPage(false);
}

void TZebPrinter::NewPage() {
  if (!job_ || job_->pen.Stopped()) return;
  const size_t at = job_->adopted ? job_->adopted->size() : job_->text.size();
  job_->pen.NewPage(at);
  if (job_->pen.Stopped() && job_->cutAt == std::string::npos) job_->cutAt = at;
}

void TZebPrinter::Feed(size_t from) {
  Job& j = *job_;
  const std::string_view text = j.adopted ? std::string_view(*j.adopted) : j.text;
  try {
    j.pen.Feed(text, from, text.size());
  } catch (const EPrinter&) {
    throw;
  } catch (const std::exception& e) {
    PrinterLog(1, std::string("printing failed: ") + e.what());
    throw EPrinter(std::string(kPrinterWriteErrorText));
  }
}

size_t TZebPrinter::Write(const char* data, size_t length) {
  if (length == 0) return 0;
  if (!job_ || job_->adopted) throw EPrinter(std::string(kPrinterWriteErrorText));
  Job& j = *job_;
  if (j.pen.Stopped()) {
    j.dropped += length;  // past the page bound: not kept
    return length;
  }
  const size_t from = j.text.size();
  j.text.append(data, length);
  Feed(from);
  return length;
}

void TZebPrinter::WriteAll(std::shared_ptr<const std::string> text) {
  if (!job_ || job_->adopted || !job_->text.empty() || !text)
    throw EPrinter(std::string(kPrinterWriteErrorText));
  if (job_->pen.Stopped()) return;
  job_->adopted = std::move(text);
  Feed(0);
}

void TZebPrinter::EndDoc() {
  if (!printing_) return;
  if (OnEndDoc) OnEndDoc(*this);
  auto job = std::move(job_);
  printing_ = false;
  auto doc = std::move(job->doc);
  const size_t written = (job->adopted ? job->adopted->size() : job->text.size()) + job->dropped;
  if (job->cutAt != std::string::npos) {
    doc->cut_ = true;
    doc->textEnd_ = job->cutAt;
    const size_t pages = doc->pages_.size();
    doc->cutMessage_ = "The document was cut after " + std::to_string(pages) +
                       (pages == 1 ? " page" : " pages") +
                       ", the most one document may have ([Printing] MaxPagesPerDocument): " +
                       std::to_string(written - job->cutAt) + " of its " + std::to_string(written) +
                       " bytes were not printed.";
    PrinterLog(1, "print job " + LogSafeName(title_) + ": " + doc->cutMessage_);
    if (!job->adopted) job->text.resize(job->cutAt);
  } else {
    doc->textEnd_ = job->adopted ? job->adopted->size() : job->text.size();
    // A form feed or a full page at the end leaves an empty last sheet.
    if (doc->pages_.size() > 1 && !job->pen.PrintedOnPage()) doc->pages_.pop_back();
  }
  if (job->adopted) {
    doc->text_ = std::move(job->adopted);
  } else {
    job->text.shrink_to_fit();
    doc->text_ = std::make_shared<const std::string>(std::move(job->text));
  }
  doc->pages_.shrink_to_fit();
  done_ = std::move(doc);
  RefreshMetrics();
}

std::shared_ptr<const TPrintedDocument> TZebPrinter::TakeDocument() {
  auto doc = std::move(done_);
  done_ = std::make_shared<TPrintedDocument>();
  return doc;
}

TPrinterLayoutValues PrinterLayoutValues(const TXMLPrinterLayout& layout) {
  TPrinterLayoutValues v;
  v.setup.Device = layout.Printer().GetOr("");
  std::string o = layout.Orientation().GetOr("poLandscape");
  bool landscape = o.size() == 11;
  for (size_t i = 0; landscape && i < o.size(); ++i)
    landscape = std::tolower(static_cast<unsigned char>(o[i])) ==
                std::tolower(static_cast<unsigned char>("poLandscape"[i]));
  v.setup.Orientation =
      landscape ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait;
  v.setup.LineSpacing = layout.Space().GetOr(2);
  v.Cols = layout.Columns().GetOr(45);
  v.Lines = layout.Lines().GetOr(45);
  if (auto font = layout.FindChild<TXMLFontGeneral>()) {
    v.setup.Font.Name = font.Name().GetOr("Courier New");
    v.setup.Font.Size = font.Size().GetOr(8);
  }
  v.setup.Options = PrinterSetupOptions(layout);
  if (auto margins = layout.FindChild<TXMLMargins>()) {
    v.setup.LeftCm = ParseMargin(margins.Left().GetOr("")).value_or(0);
    v.setup.RightCm = ParseMargin(margins.Right().GetOr("")).value_or(0);
    v.setup.TopCm = ParseMargin(margins.Top().GetOr("")).value_or(0);
    v.setup.BottomCm = ParseMargin(margins.Bottom().GetOr("")).value_or(0);
  }
  return v;
}

std::string PrinterLayoutRangeError(const TXMLPrinterLayout& layout) {
  auto whole = [](const TXmlNode& node, const char* name, const char* label, int low,
                  int high) -> std::string {
    if (!node || !node.HasAttribute(name)) return {};
    const std::string text = node.AttributeText(name);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high)
      return {};
    return std::string(label) + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + " (it is \"" + LogSafeName(text.substr(0, 40)) + "\").";
  };
  const TXmlNode& node = layout.Node();
  for (const std::string& error :
       {whole(node, "Lines", "Lines", 0, kLayoutMaxLinesOrCols),
        whole(node, "Columns", "Columns", 0, kLayoutMaxLinesOrCols),
        whole(node, "Space", "Space (line spacing)", 0, kLayoutMaxLineSpacing),
        whole(layout.FindChild<TXMLFontGeneral>().Node(), "Size", "The font size", 1,
              kLayoutMaxFontSize)})
    if (!error.empty()) return error;
  if (auto margins = layout.FindChild<TXMLMargins>()) {
    for (const char* side : {"Left", "Right", "Top", "Bottom"}) {
      if (!margins.Node().HasAttribute(side)) continue;
      const std::string text = margins.Node().AttributeText(side);
      const auto cm = ParseMargin(text);
      if (!cm || *cm < 0 || *cm > kLayoutMaxMarginCm)
        return std::string("The ") + side + " margin must be a number of centimetres from 0 to " +
               FormatMargin(kLayoutMaxMarginCm) + " (it is \"" + LogSafeName(text.substr(0, 40)) +
               "\").";
    }
  }
  return {};
}

TPrinterLayoutValues PrinterLayoutValuesFromXml(std::string_view xml) {
  XmlDocPtr doc;
  try {
    doc = ParseXmlText(xml);
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("not a printing layout: ") + e.what());
  }
  TXmlNode root = TXmlNode::RootOf(doc);
  if (root && root.NameIs("PrinterLayouts")) root = root.FindChild("PrinterLayout");
  if (!root || !root.NameIs("PrinterLayout"))
    throw std::invalid_argument("not a printing layout: no PrinterLayout element");
  return PrinterLayoutValues(TXMLPrinterLayout(root));
}

bool IsJobKeyword(std::string_view value) {
  if (value.empty() || value.size() > 64) return false;
  for (char c : value)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

TJobOptions PrinterSetupOptions(const TXMLPrinterLayout& layout) {
  TJobOptions o;
  auto setup = layout.FindChild<TXMLPrinterSetup>();
  if (!setup) return o;
  auto keyword = [](const TTextAttr& attr) {
    std::string v = attr.GetOr("");
    return IsJobKeyword(v) ? v : std::string();
  };
  o.media = keyword(setup.Media());
  o.mediaSource = keyword(setup.MediaSource());
  o.sides = keyword(setup.Sides());
  int copies = setup.Copies().GetOr(0);
  o.copies = copies >= 1 && copies <= 99 ? copies : 0;
  return o;
}

void SetPrinterSetupOptions(const TXMLPrinterLayout& layout, const TJobOptions& options) {
  if (options.Empty()) {
    while (layout.Node().FindChild(TXMLPrinterSetup::kTag))
      layout.Node().DeleteChild(TXMLPrinterSetup::kTag);
    return;
  }
  TXMLPrinterSetup setup = layout.PrinterSetup();
  TXmlNode node = setup.Node();
  for (const char* name : {"Media", "MediaSource", "Sides", "Copies"}) node.RemoveAttribute(name);
  if (!options.media.empty()) setup.Media().Set(options.media);
  if (!options.mediaSource.empty()) setup.MediaSource().Set(options.mediaSource);
  if (!options.sides.empty()) setup.Sides().Set(options.sides);
  if (options.copies > 0) setup.Copies().Set(options.copies);
}

void ApplyPrinterLayout(TZebPrinter& printer, const TPrinterLayoutValues& layout) {
  const TPrinterSetup& s = layout.setup;
  printer.SetDevice(s.Device);
  printer.SetJobOptions(s.Options);
  printer.SetOrientation(s.Orientation);
  TPrinterFont font = s.Font;
  if (font.Name.empty()) font.Name = "Courier New";
  if (font.Size < 1 || font.Size > 1000) font.Size = 8;
  printer.SetFont(font);
  printer.SetLeftMargin(s.LeftCm);
  printer.SetRightMargin(s.RightCm);
  printer.SetTopMargin(s.TopCm);
  printer.SetBottomMargin(s.BottomCm);
  printer.SetLineSpacing(s.LineSpacing);
  printer.RefreshMetrics();
  printer.SetCols(layout.Cols);
  printer.SetLines(layout.Lines);
}

void ApplyPrinterLayout(TZebPrinter& printer, const TXMLPrinterLayout& layout) {
  ApplyPrinterLayout(printer, PrinterLayoutValues(layout));
}

std::shared_ptr<const TPrintedDocument> LayOutText(TZebPrinter& printer, std::string_view text) {
  printer.BeginDoc();
  try {
    printer.Write(text);
  } catch (...) {
    printer.EndDoc();
    throw;
  }
  printer.EndDoc();
  return printer.TakeDocument();
}

std::shared_ptr<const TPrintedDocument> LayOutText(TZebPrinter& printer,
                                                   std::shared_ptr<const std::string> text) {
  printer.BeginDoc();
  try {
    if (text && !text->empty()) printer.WriteAll(std::move(text));
  } catch (...) {
    printer.EndDoc();
    throw;
  }
  printer.EndDoc();
  return printer.TakeDocument();
}

std::string DocumentTextUtf8(std::string_view text, std::string_view charset) {
  const TSessionCharset& cs = TSessionCharset::Of(charset);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (unsigned char b : text) {
    char32_t c = b < 0x80 ? b : cs.ToUnicode(b);
    AppendUtf8(out, c == 0 ? b : c);
  }
  return out;
}

}  // namespace zeb
