// The AID -> screen round trip of a 3270 session with the session trace off
// (Arg 0) and on (Arg 1): ENTER with ten modified fields, then the host's
// answer (a 24 x 80 Erase/Write with 40 fields) fed at once, in process, as
// an instantly answering host would. With the trace on, each turn writes
// the AID, the sent fields, the screen event and the screen's fields.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/uZeb3270E.h"
#include "engine/uZebTrace.h"

namespace {

using namespace zeb;

std::vector<uint8_t> ScreenRecord() {
  static const uint8_t codes[64] = {
      0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C,
      0x4D, 0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
      0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
      0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3,
      0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
  std::vector<uint8_t> r = {0xF5, 0xC3};
  for (int f = 0; f < 40; ++f) {
    const int at = f * 48;
    r.insert(r.end(), {0x11, codes[(at >> 6) & 0x3F], codes[at & 0x3F], 0x1D,
                       static_cast<uint8_t>(f % 2 ? 0x40 : 0x60)});
    for (char c : std::string("FIELD TEXT ") + std::to_string(f)) r.push_back(0xC1 + (c & 7));
  }
  r.insert(r.end(), {0xFF, 0xEF});
  return r;
}

void BM_AidToScreen(benchmark::State& state) {
  const bool traced = state.range(0) != 0;
  const auto dir =
      std::filesystem::temp_directory_path() / ("zebtrace_rt_" + std::to_string(::getpid()));
  TTraceSettings settings;
  settings.maxBytes = int64_t{1} << 40;
  TTraceServer::Instance().Configure(settings, dir);
  TZeb3270E s;
  s.RawSink = [](const uint8_t*, size_t) {};
  s.GetStream()->SendProc = [&s](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
  const uint8_t binary[] = {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00};
  s.ReceiveBlock(binary, sizeof binary);
  auto trace = std::make_shared<TZebTrace>();
  trace->PurgeTraceFiles = true;
  trace->SetZebCom(&s);
  trace->SetActive(traced);
  const std::vector<uint8_t> screen = ScreenRecord();
  s.ReceiveBlock(screen.data(), screen.size());
  int64_t n = 0;
  for (auto _ : state) {
    int modified = 0;
    for (TZebField* f : s.EditFields())
      if (modified++ < 10) f->SetData("HELLO");
    s.PublishStatus();
    s.SendAid(1);
    s.ReceiveBlock(screen.data(), screen.size());
    if (traced && ++n % 5000 == 0) {
      state.PauseTiming();
      trace->SetActive(false);  // a new, empty file
      TTraceServer::Instance().Clear();
      trace->SetActive(true);
      state.ResumeTiming();
    }
  }
  trace->SetActive(false);
  trace->SetZebCom(nullptr);
  TTraceServer::Instance().Clear();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AidToScreen)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
