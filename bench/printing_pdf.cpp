// Text to PDF with the reference layout (A4 landscape, Courier New 8,
// Space 2, Lines 50, Columns 132, margins left and top 1 cm):
// - BM_TextToPdf/N: N lines of 132 columns laid out and rendered to PDF
//   bytes; "us_per_line" is the cost of one printed line in microseconds
//   (Google Benchmark prints the inverted rate with an "s"), PDF
//   serialisation included;
// - BM_LargeDocument: 80,000 lines once, on this thread; the CPU time and
//   "peak_rss_growth_MiB" (peak resident size after the run less before it).
// A smoke run: --benchmark_filter=BM_TextToPdf/100.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "printing/uZebPrinter.h"

namespace zeb {
namespace {

constexpr const char* kReference =
    R"(<PrinterLayout Lines="50" Columns="132" Space="2"><Font Name="Courier New" Size="8"/>)"
    R"(<Margins Left="1" Top="1" Right="0" Bottom="0"/></PrinterLayout>)";

// A report: numbers and words of varied lengths, 132 columns a line.
std::string Report(int lines) {
  static const char* words[] = {"ACCOUNT",  "BALANCE", "0001234.56", "TRANSFER",
                                "CUSTOMER", "NAME",    "Ref",        "2026-12-13",
                                "Total:",   "XFER",    "PENDING"};
  std::string text;
  unsigned seed = 12345;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    while (line.size() < 132) {
      seed = seed * 1103515245 + 12345;
      line += words[(seed >> 16) % 11];
      line += ' ';
    }
    line.resize(132);
    text += line;
    text += "\r\n";
  }
  return text;
}

size_t RenderOnce(const std::string& text) {
  TZebPrinter printer;
  ApplyPrinterLayout(printer, PrinterLayoutValuesFromXml(kReference));
  auto doc = LayOutText(printer, text);
  return RenderPdf(*doc, "Halvern Printer").size();
}

void BM_TextToPdf(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::string text = Report(lines);
  RenderOnce(Report(10));  // fonts measured and cached before timing
  size_t bytes = 0;
  for (auto _ : state) bytes = RenderOnce(text);
  state.counters["us_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * lines * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TextToPdf)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_LargeDocument(benchmark::State& state) {
  RenderOnce(Report(10));
  std::string text = Report(80000);
  long before = PeakRssKiB();
  size_t bytes = 0;
  for (auto _ : state) bytes = RenderOnce(text);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LargeDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
