// A long print job of short lines, laid out as the print preview and as
// "Send Directly To Printer" do: peak memory and time to the first page.
//
//   bench_print_layout_memory preview <MB> [line bytes]
//       TPreviewPrinter::Make, then the first page's picture at 1152 px
//   bench_print_layout_memory direct <MB> [line bytes]
//       lay out and render every page to one PDF, as a printer job
//
// Prints one line: mode, MB, pages, ms to the first page (preview: Make +
// first PNG; direct: the whole PDF), peak RSS in MiB. One run per process,
// so the peak is that run's own; a fourth argument names a file for the
// picture or the PDF. ZEB_MAX_PAGES sets the page bound (10000 unless
// told). The job: numbered lines of 4 bytes with their CR LF unless told,
// the reference layout (A4 landscape, Courier New 8, 50 lines).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "PrintBench.h"
#include "controls/uVxPrevPrinter.h"
#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

namespace {

using namespace zeb;

// Lines of lineBytes bytes (at least 3) with their CR LF: the line's
// number, cut to fit.
std::string ShortLines(size_t bytes, size_t lineBytes) {
  std::string text;
  text.reserve(bytes + 32);
  const size_t chars = std::max<size_t>(lineBytes, 3) - 2;
  for (unsigned i = 0; text.size() < bytes; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%012u", i);
    text.append(line + 12 - std::min<size_t>(chars, 12), std::min<size_t>(chars, 12));
    text.append(chars - std::min<size_t>(chars, 12), 'x');
    text += "\r\n";
  }
  return text;
}

double PeakMiB() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "preview";
  const double mb = argc > 2 ? std::atof(argv[2]) : 2;
  const size_t lineBytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4;
  if (const char* max = std::getenv("ZEB_MAX_PAGES")) SetDefaultMaxPrintPages(std::atoi(max));
  const auto dests = bench::CapDestinations();
  std::string text = ShortLines(static_cast<size_t>(mb * 1024 * 1024), lineBytes);
  const auto start = std::chrono::steady_clock::now();
  int pages = 0;
  std::string out;
  if (mode == "preview") {
    TPreviewPrinter::TOptions o;
    o.layout = bench::ReferenceLayout();
    o.text = std::move(text);
    auto preview = TPreviewPrinter::Make(std::move(o), dests);
    pages = preview->PageCount();
    out = *preview->Png(1, 1152);
  } else {
    TZebPrinter printer(dests);
    ApplyPrinterLayout(printer, bench::ReferenceLayout());
    auto doc = LayOutText(printer, text);
    pages = doc->PageCount();
    out = RenderPdf(*doc, "bench");
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%s %.1f MB: %d pages, %.0f ms to the first page, peak RSS %.0f MiB (%zu bytes out)\n",
      std::string(mode).c_str(), mb, pages, ms, PeakMiB(), out.size());
  if (argc > 4) std::ofstream(argv[4], std::ios::binary) << out;
  return 0;
}
