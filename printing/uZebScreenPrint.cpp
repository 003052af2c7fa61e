#include "uZebScreenPrint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/uZebText.h"
#include "uZebPrinterFonts.h"

namespace zeb {

namespace {

constexpr double kPtPerUnit = 72.0 / kPrinterDpi;
// The size the face is measured at; its cell scales from there.
constexpr int kMeasurePt = 10;

double MarginPt(double cm) {
  cm = std::isnan(cm) ? 0.0 : std::clamp(cm, 0.0, kLayoutMaxMarginCm);
  return cm / 2.54 * 72.0;
}

const std::string& FaceName(const TPrinterSetup& setup) {
  static const std::string kDefault = TPrinterFont{}.Name;
  return setup.Font.Name.empty() ? kDefault : setup.Font.Name;
}

// The grid on one orientation of the sheet.
TScreenPlacement PlaceOn(int rows, int cols, const TScreenPrintLayout& layout,
                         TPrinterOrientation orientation, const TPrinterSnapshot& dests) {
  TPrinterSetup setup = layout.Setup;
  setup.Orientation = orientation;
  TScreenPlacement p;
  p.Metrics = TZebPrinter::Metrics(setup, dests);
  p.Rows = std::max(1, rows);
  p.Cols = std::max(1, cols);
  auto face = PrinterFace(FaceName(setup), kMeasurePt);
  p.Family = face->family;
  const double left = p.Metrics.OffsetX * kPtPerUnit + MarginPt(setup.LeftCm);
  const double top = p.Metrics.OffsetY * kPtPerUnit + MarginPt(setup.TopCm);
  const double width = std::max(
      0.0, p.Metrics.PageWidth * kPtPerUnit - MarginPt(setup.LeftCm) - MarginPt(setup.RightCm));
  const double height = std::max(
      0.0, p.Metrics.PageHeight * kPtPerUnit - MarginPt(setup.TopCm) - MarginPt(setup.BottomCm));
  // The cell of a 1-point face.
  const double cw = face->widthPt / face->sizePt, ch = face->heightPt / face->sizePt;
  double size = std::min(width / (p.Cols * cw), height / (p.Rows * ch));
  size = std::clamp(size, 0.1, std::max(0.1, layout.MaxFontPt));
  p.FontPt = size;
  p.CellWidthPt = cw * size;
  p.CellHeightPt = ch * size;
  // Centred across the area, from its top.
  p.LeftPt = left + std::max(0.0, (width - p.Cols * p.CellWidthPt) / 2);
  p.TopPt = top;
  return p;
}

}  // namespace

TScreenPlacement PlaceScreen(int rows, int cols, const TScreenPrintLayout& layout,
                             const TPrinterSnapshot& dests) {
  if (!layout.AutoOrientation) return PlaceOn(rows, cols, layout, layout.Setup.Orientation, dests);
  TScreenPlacement wide = PlaceOn(rows, cols, layout, TPrinterOrientation::poLandscape, dests);
  TScreenPlacement tall = PlaceOn(rows, cols, layout, TPrinterOrientation::poPortrait, dests);
  if (tall.FontPt > wide.FontPt) return tall;
  if (wide.FontPt > tall.FontPt) return wide;
  return layout.Setup.Orientation == TPrinterOrientation::poPortrait ? tall : wide;
}

std::string RenderScreenPdf(const TScreenText& screen, std::string_view title,
                            const TScreenPrintLayout& layout, const TPrinterSnapshot& dests) {
  const int rows = static_cast<int>(screen.Rows.size());
  const TScreenPlacement p = PlaceScreen(rows, screen.Cols, layout, dests);
  auto face = PrinterFace(FaceName(layout.Setup), kMeasurePt);
  const double ascent = face->ascentPt / face->sizePt * p.FontPt;
  return RenderPdfPages(
      p.Metrics.PaperWidthPt, p.Metrics.PaperHeightPt, title, 1, [&](cairo_t* cr, int) {
        if (!face->Face()) return;
        cairo_save(cr);
        cairo_set_font_face(cr, face->Face());
        cairo_set_font_size(cr, p.FontPt);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr, o);
        cairo_font_options_destroy(o);
        cairo_set_source_rgb(cr, 0, 0, 0);
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        std::string text;
        for (int r = 0; r < rows; ++r) {
          const std::string& row = screen.Rows[static_cast<size_t>(r)];
          glyphs.clear();
          clusters.clear();
          text.clear();
          const double baseline = p.TopPt + r * p.CellHeightPt + ascent;
          size_t at = 0;
          for (int c = 0; c < p.Cols && at < row.size(); ++c) {
            char32_t code = 0xFFFD;
            size_t len = DecodeUtf8(row, at, code);
            if (len == 0) len = 1, code = 0xFFFD;
            at += len;
            // Blanks and control characters leave the cell empty; the
            // positions keep the spacing.
            if (code <= 0x20 || (code >= 0x7F && code < 0xA0)) continue;
            glyphs.push_back({face->Glyph(code), p.LeftPt + c * p.CellWidthPt, baseline});
            const size_t before = text.size();
            AppendUtf8(text, code);
            clusters.push_back({static_cast<int>(text.size() - before), 1});
          }
          if (glyphs.empty()) continue;
          cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                 static_cast<int>(glyphs.size()), clusters.data(),
                                 static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
        }
        cairo_restore(cr);
      });
}

std::string ScreenPdfFileName(std::string_view connection) {
  std::string name;
  size_t count = 0;
  for (size_t at = 0; at < connection.size() && count < 100;) {
    char32_t code = 0;
    size_t len = DecodeUtf8(connection, at, code);
    if (len == 0) {
      len = 1;
      code = '_';
    }
    at += len;
    const bool bad = code < 0x20 || (code >= 0x7F && code < 0xA0) ||
                     std::u32string_view(U"/\\:*?\"<>|").find(code) != std::u32string_view::npos;
    if (bad) code = '_';
    if (name.empty() && (code == '.' || code == ' ')) continue;
    AppendUtf8(name, code);
    ++count;
  }
  name.resize(Utf8Head(name, kMaxDownloadNameBytes).size());
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty()) name = "screen";
  return name + ".pdf";
}

}  // namespace zeb
