#include "uZebPrinter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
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

TPrintedDocument::TPrintedDocument() = default;
TPrintedDocument::~TPrintedDocument() = default;
TPrintedDocument::TPrintedDocument(TPrintedDocument&&) noexcept = default;
TPrintedDocument& TPrintedDocument::operator=(TPrintedDocument&&) noexcept = default;

void TPrintedDocument::DrawPage(cairo_t* cr, int index) const {
  if (index < 0 || index >= PageCount() || !face_ || !face_->face->Face()) return;
  const TPrinterFace& f = *face_->face;
  const TPrintedPage& page = pages_[static_cast<size_t>(index)];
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
  for (const TPrintRun& run : page.runs) {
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
  const int pitch = std::max(1, lineHeight_);
  std::vector<int> columns;
  for (const TPrintRun& run : pages_[static_cast<size_t>(index)].runs) {
    size_t row = static_cast<size_t>(std::max(0, run.y - top_) / pitch);
    if (row >= lines.size()) {
      lines.resize(row + 1);
      columns.resize(row + 1);
    }
    int want = std::max(0, run.x - left_) / cell;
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

std::string RenderPdf(const TPrintedDocument& doc, std::string_view title, int first, int last) {
  int count = doc.PageCount();
  if (first < 1) first = 1;
  if (last <= 0 || last > count) last = count;
  std::string out;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendToString, &out, doc.WidthPt(), doc.HeightPt());
  std::string titleText(title);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, titleText.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "zebsrv");
  cairo_t* cr = cairo_create(surface);
  if (first > last) {
    cairo_show_page(cr);  // a PDF needs one page
  } else {
    for (int i = first - 1; i < last; ++i) {
      doc.DrawPage(cr, i);
      cairo_show_page(cr);
    }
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

// The pen and the page being filled while a document prints.
struct TZebPrinter::Job {
  std::shared_ptr<TPrintedDocument> doc;
  int x = 0, y = 0;
  int left = 0, top = 0, rightEdge = 0, bottomEdge = 0;
  int pendingHeight = 0;
  int lineOnPage = 1;
  bool printedOnPage = false;
  // The page began by an automatic break and nothing is on it yet: a form
  // feed here would only add an empty sheet.
  bool freshAutoPage = false;
  const TSessionCharset* charset = nullptr;
  std::u32string run;
};

TZebPrinter::TZebPrinter(TPrinterSnapshot dests)
    : dests_(std::move(dests)), done_(std::make_shared<TPrintedDocument>()) {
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

void TZebPrinter::StartPage() {
  Job& j = *job_;
  j.doc->pages_.emplace_back();
  j.lineOnPage = 1;
  j.printedOnPage = false;
  j.x = j.left;
  j.y = j.top;
  j.pendingHeight = 0;
}

void TZebPrinter::BeginDoc() {
  if (printing_) throw EPrinter(std::string(kPrinterBusyText));
  if (!metrics_.DeviceFound && !setup_.Device.empty())
    PrinterLog(1, "printer " + LogSafeName(setup_.Device) + " not found; using " +
                      LogSafeName(metrics_.Device));
  printing_ = true;
  if (OnBeginDoc) OnBeginDoc(*this);
  job_ = std::make_unique<Job>();
  Job& j = *job_;
  j.doc = std::make_shared<TPrintedDocument>();
  j.doc->metrics_ = metrics_;
  j.doc->font_ = setup_.Font;
  j.doc->left_ = CmToPixels('X', setup_.LeftCm);
  j.doc->top_ = CmToPixels('Y', setup_.TopCm);
  j.doc->lineHeight_ = metrics_.CharHeight + setup_.LineSpacing;
  j.doc->face_ = std::make_shared<TPrintedDocument::Face>();
  int size = setup_.Font.Size >= 1 && setup_.Font.Size <= 1000 ? setup_.Font.Size : 8;
  j.doc->face_->face =
      PrinterFace(setup_.Font.Name.empty() ? "Courier New" : setup_.Font.Name, size);
  j.charset = &TSessionCharset::Of(charset_);
  j.left = CmToPixels('X', setup_.LeftCm);
  j.top = CmToPixels('Y', setup_.TopCm);
  j.rightEdge = metrics_.PageWidth - CmToPixels('X', setup_.RightCm);
  j.bottomEdge = metrics_.PageHeight - CmToPixels('Y', setup_.BottomCm);
  StartPage();
}

void TZebPrinter::NewPage() {
  if (!job_) return;
  if (!job_->run.empty()) {
    std::u32string run;
    run.swap(job_->run);
    OutputText(run);
  }
  job_->freshAutoPage = false;
  StartPage();
  if (OnNewPage) OnNewPage(*this);
}

void TZebPrinter::NewLine() {
  Job& j = *job_;
  // A line with nothing drawn is as high as a printed one, so that blank
  // lines keep the page's line grid.
  int height = j.pendingHeight > 0 ? j.pendingHeight : metrics_.CharHeight + setup_.LineSpacing;
  j.x = j.left;
  j.y += height;
  ++j.lineOnPage;
  j.pendingHeight = 0;
  if ((lines_ > 0 && j.lineOnPage > lines_) || j.y > j.bottomEdge - 2 * height) {
    NewPage();
    job_->freshAutoPage = true;
  }
}

void TZebPrinter::OutputText(std::u32string_view run) {
  Job& j = *job_;
  const int cell = std::max(1, metrics_.CharWidth);
  const int lineHeight = metrics_.CharHeight + setup_.LineSpacing;
  while (!run.empty()) {
    int fit = j.rightEdge > j.x ? (j.rightEdge - j.x) / cell : 0;
    if (cols_ > 0) fit = std::min(fit, cols_ - std::max(0, j.x - j.left) / cell);
    if (fit <= 0) {
      if (j.x <= j.left) {
        fit = 1;  // not even one character fits: one per line
      } else {
        NewLine();
        continue;
      }
    }
    size_t n = std::min(run.size(), static_cast<size_t>(fit));
    TPrintRun out;
    out.x = j.x;
    out.y = j.y;
    out.utf8.reserve(n);
    for (size_t i = 0; i < n; ++i) AppendUtf8(out.utf8, run[i]);
    j.doc->pages_.back().runs.push_back(std::move(out));
    if (j.pendingHeight < lineHeight) j.pendingHeight = lineHeight;
    j.printedOnPage = true;
    j.freshAutoPage = false;
    if (OnSendToPrinter) OnSendToPrinter(*this);
    run.remove_prefix(n);
    if (!run.empty())
      NewLine();
    else
      j.x += static_cast<int>(n) * cell;
  }
}

size_t TZebPrinter::Write(const char* data, size_t length) {
  if (length == 0) return 0;
  if (!job_) throw EPrinter(std::string(kPrinterWriteErrorText));
  try {
    Job& j = *job_;
    auto flush = [&] {
      if (j.run.empty()) return;
      std::u32string run;
      run.swap(j.run);
      OutputText(run);
    };
    const int tab = 8 * std::max(1, metrics_.CharWidth);
    for (size_t i = 0; i < length; ++i) {
      auto b = static_cast<uint8_t>(data[i]);
      switch (b) {
        case 0x09:
          flush();
          // Tab stops every 8 cells, counted from the sheet's printable edge.
          j.x = j.x + tab + 1 - ((j.x + 1) % tab);
          if (j.x > j.rightEdge && j.printedOnPage) NewLine();
          break;
        case 0x0A:
          flush();
          if (j.printedOnPage) NewLine();
          break;
        case 0x0C:
          flush();
          if (job_->freshAutoPage && !job_->printedOnPage)
            job_->freshAutoPage = false;  // the page was just begun
          else
            NewPage();
          break;
        case 0x0D:
          flush();
          break;
        default:
          if (b < 0x20) break;  // printer control data: not drawn
          {
            char32_t c = j.charset->ToUnicode(b);
            if (c == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U' ';
            j.run.push_back(c);
          }
      }
    }
    flush();
  } catch (const EPrinter&) {
    throw;
  } catch (const std::exception& e) {
    PrinterLog(1, std::string("printing failed: ") + e.what());
    throw EPrinter(std::string(kPrinterWriteErrorText));
  }
  return length;
}

void TZebPrinter::EndDoc() {
  if (!printing_) return;
  if (OnEndDoc) OnEndDoc(*this);
  auto doc = std::move(job_->doc);
  job_.reset();
  printing_ = false;
  // A form feed or a full page at the end leaves an empty last sheet.
  if (doc->pages_.size() > 1 && doc->pages_.back().runs.empty()) doc->pages_.pop_back();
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

void ApplyPrinterLayout(TZebPrinter& printer, const TPrinterLayoutValues& layout) {
  const TPrinterSetup& s = layout.setup;
  printer.SetDevice(s.Device);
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
