// The print preview's server work:
//   LayOut10Pages  what prevpages.cgi does for a 10-page document: lay it out
//                  with the reference layout (the pages are drawn when asked);
//   FirstPng       the first picture of a page at 1152 px (the page drawn + PNG);
//   CachedPng      the same picture asked again (kept by the preview).
// The reference layout: A4 landscape, Courier New 8, Space 2, Lines 50,
// Columns 132, margins left 1 and top 1; 500 lines of 132 characters.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "PrintBench.h"
#include "controls/uVxPrevPrinter.h"
#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

namespace zeb {
namespace {

TPreviewPrinter::TOptions Options(int lines) {
  TPreviewPrinter::TOptions o;
  o.layout = bench::ReferenceLayout();
  for (int i = 0; i < lines; ++i) {
    std::string line = "LINE " + std::to_string(100000 + i) + " ";
    while (line.size() < 132) line += static_cast<char>('A' + (line.size() * 7 + i) % 26);
    o.text += line + "\r\n";
  }
  return o;
}

void LayOut10Pages(benchmark::State& state) {
  const auto dests = bench::CapDestinations();
  const auto options = Options(500);
  for (auto _ : state) {
    auto preview = TPreviewPrinter::Make(options, dests);
    if (preview->PageCount() != 10) state.SkipWithError("not 10 pages");
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(LayOut10Pages)->Unit(benchmark::kMillisecond);

void FirstPng(benchmark::State& state) {
  const auto dests = bench::CapDestinations();
  const auto options = Options(50);
  for (auto _ : state) {
    state.PauseTiming();
    auto preview = TPreviewPrinter::Make(options, dests);
    state.ResumeTiming();
    benchmark::DoNotOptimize(preview->Png(1, static_cast<int>(state.range(0))));
  }
}
BENCHMARK(FirstPng)->Arg(1152)->Arg(2048)->Unit(benchmark::kMillisecond);

// Laid out on one thread and drawn on another, as the print pool does.
void FirstPngOtherThread(benchmark::State& state) {
  const auto dests = bench::CapDestinations();
  const auto options = Options(50);
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<const TPreviewPrinter> preview;
    std::thread([&] { preview = TPreviewPrinter::Make(options, dests); }).join();
    state.ResumeTiming();
    benchmark::DoNotOptimize(preview->Png(1, 1152));
  }
}
BENCHMARK(FirstPngOtherThread)->Unit(benchmark::kMillisecond);

void CachedPng(benchmark::State& state) {
  auto preview = TPreviewPrinter::Make(Options(50), bench::CapDestinations());
  preview->Png(1, 1152);
  for (auto _ : state) benchmark::DoNotOptimize(preview->Png(1, 1152));
}
BENCHMARK(CachedPng)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
