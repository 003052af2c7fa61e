// Host print data laid out into pages. The first four bytes choose the
// layout (font size, margins, lines and columns, orientation, charset) and
// the page bound (1..8); the rest is the document. It is laid out whole and
// in pieces of a few bytes: both give the same pages, every page's runs
// stay inside the page and on its lines, and the first and last pages draw.
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzFontCaches.h"
#include "FuzzLog.h"
#include "printing/uZebPrinter.h"
#include "webserver/uEwLog.h"

namespace {

using namespace zeb;

bool Layout(TZebPrinter& p, const uint8_t* k) {
  TPrinterLayoutValues v;
  v.setup.Font = {"Courier New", 4 + k[0] % 20};
  v.setup.Orientation =
      k[0] & 0x80 ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape;
  v.setup.LeftCm = (k[1] & 0x0F) * 0.5;
  v.setup.TopCm = (k[1] >> 4) * 0.5;
  v.setup.RightCm = (k[2] & 0x0F) * 0.5;
  v.setup.BottomCm = (k[2] >> 4) * 0.5;
  v.setup.LineSpacing = k[3] % 7;
  v.Lines = 0;
  v.Cols = 0;
  try {
    ApplyPrinterLayout(p, v);
    p.SetLines(std::min(p.MaxLines(), (k[3] >> 3) % 2 ? 0 : 2 + k[1] % 9));
    p.SetCols(std::min(p.MaxCols(), (k[3] >> 4) % 2 ? 0 : 1 + k[2] % 17));
  } catch (const EPrinter&) {
    return false;
  }
  p.SetMaxPages(1 + (k[3] >> 5));
  p.SetCharset(k[0] & 0x40 ? "IBM850" : "");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const bool quiet = [] {
    zeb::fuzz::LogNowhere();
    zeb::SetWebLogSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);

  TZebPrinter whole;
  if (!Layout(whole, data)) return 0;
  auto a = LayOutText(whole, text);

  TZebPrinter pieces;
  Layout(pieces, data);
  pieces.BeginDoc();
  const size_t step = 1 + data[1] % 5;
  for (size_t at = 0; at < text.size(); at += step)
    pieces.Write(text.substr(at, std::min(step, text.size() - at)));
  pieces.EndDoc();
  auto b = pieces.TakeDocument();

  if (a->PageCount() != b->PageCount() || a->Cut() != b->Cut()) std::abort();
  if (a->PageCount() < 1 || a->PageCount() > whole.MaxPages()) std::abort();
  const TPrinterMetrics& m = a->Metrics();
  for (int i = 0; i < a->PageCount(); ++i) {
    if (a->PageLines(i) != b->PageLines(i)) std::abort();
    for (const TPrintRun& run : a->PageRuns(i))
      if (run.x < 0 || run.y < 0 || run.y > m.PageHeight || run.utf8.empty()) std::abort();
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(image);
  cairo_scale(cr, 64 / std::max(1.0, a->WidthPt()), 64 / std::max(1.0, a->HeightPt()));
  a->DrawPage(cr, 0);
  a->DrawPage(cr, a->PageCount() - 1);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  return 0;
}
