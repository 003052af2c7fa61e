// A terminal screen to a PDF (printing/uZebScreenPrint.h), on the "Download
// PDF" destination (A4), the face measured before timing:
// - BM_ScreenToPdf/rows/cols: a full screen of words and numbers placed,
//   drawn and serialised; "pdf_bytes" is the size of the PDF (one page).
// The aim: a 27x132 screen in under 20 ms and a few kilobytes.
// A smoke run: --benchmark_filter=BM_ScreenToPdf/27/132 --benchmark_min_time=0.01.
#include <benchmark/benchmark.h>

#include <string>

#include "printing/uZebScreenPrint.h"

namespace zeb {
namespace {

TScreenText Screen(int rows, int cols) {
  static const char* words[] = {"ACCOUNT",  "BALANCE", "0001234.56", "===>",   "CUSTOMER", "NAME",
                                "PF3=Exit", "F12",     "2026-12-14", "Total:", "PENDING"};
  TScreenText s;
  s.Cols = cols;
  unsigned seed = 4711;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    while (static_cast<int>(row.size()) < cols) {
      seed = seed * 1103515245 + 12345;
      row += words[(seed >> 16) % 11];
      row.append(1 + (seed >> 8) % 3, ' ');
    }
    row.resize(static_cast<size_t>(cols));
    s.Rows.push_back(row);
  }
  return s;
}

void BM_ScreenToPdf(benchmark::State& state) {
  const TScreenText screen =
      Screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TScreenPrintLayout layout;
  layout.Setup.LeftCm = layout.Setup.RightCm = layout.Setup.TopCm = layout.Setup.BottomCm = 1;
  RenderScreenPdf(screen, "warm", layout, nullptr);  // the face measured and cached
  size_t bytes = 0;
  for (auto _ : state) {
    std::string pdf = RenderScreenPdf(screen, "Host A", layout, nullptr);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenToPdf)
    ->Args({24, 80})
    ->Args({43, 80})
    ->Args({27, 132})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
