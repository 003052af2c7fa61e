// 3270 session costs: a host record through the data stream and the field
// rebuild, the telnet parser's throughput, and an ENTER with modified fields.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/uZeb3270E.h"
#include "engine/uZebTelnetParser.h"

namespace {

using namespace zeb;

// An Erase/Write of `fields` unprotected fields with colour (SFE), each
// followed by text, spread over the screen; as wire bytes with IAC EOR.
std::vector<uint8_t> ScreenRecord(int rows, int cols, int fields) {
  std::vector<uint8_t> r = {0xF5, 0xC3};
  const int cells = rows * cols;
  const int step = cells / fields;
  static const uint8_t codes[64] = {
      0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C,
      0x4D, 0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
      0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
      0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3,
      0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
  for (int f = 0; f < fields; ++f) {
    const int at = f * step;
    r.push_back(0x11);
    r.push_back(codes[(at >> 6) & 0x3F]);
    r.push_back(codes[at & 0x3F]);
    r.insert(r.end(), {0x29, 0x02, 0xC0, static_cast<uint8_t>(f % 2 ? 0x60 : 0x40), 0x42,
                       static_cast<uint8_t>(0xF1 + f % 7)});
    for (int k = 0; k < step - 2; ++k) r.push_back(static_cast<uint8_t>(0xC1 + k % 9));
  }
  r.push_back(0x13);
  r.push_back(0xFF);
  r.push_back(0xEF);
  return r;
}

struct QuietSession {
  QuietSession() {
    s.RawSink = [](const uint8_t*, size_t) {};
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
    const uint8_t binary[] = {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00};
    s.ReceiveBlock(binary, sizeof binary);
  }
  TZeb3270E s;
};

void BM_RecordAndFields(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
  const int fields = static_cast<int>(state.range(2));
  QuietSession q;
  q.s.SetTerminalType(cols == 132 ? tt3278m5E : tt3278m2E);
  q.s.GetStream()->SendProc = [&q](const uint8_t* d, size_t n) { q.s.SendRecord(d, n); };
  std::vector<uint8_t> record = ScreenRecord(rows, cols, fields);
  if (cols == 132) record[0] = 0x7E;  // Erase/Write Alternate for the wide screen
  for (auto _ : state) {
    q.s.ReceiveBlock(record.data(), record.size());
    benchmark::DoNotOptimize(q.s.Fields().GetCount());
  }
  state.counters["fields"] = q.s.Fields().GetCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_RecordAndFields)->Args({24, 80, 40})->Args({27, 132, 300});

class NullSink : public ITelnetSink {
 public:
  size_t bytes = 0;
  void TelnetData(const uint8_t*, size_t count) override { bytes += count; }
  void TelnetEndOfRecord() override {}
  void TelnetDataMark() override {}
  void TelnetOption(uint8_t, uint8_t) override {}
  void TelnetSubnegotiation(const uint8_t*, size_t) override {}
  void TelnetSubnegotiationTooLong(uint8_t) override {}
};

void BM_TelnetParser(benchmark::State& state) {
  const int iacPerMille = static_cast<int>(state.range(0));
  std::vector<uint8_t> block;
  std::mt19937 rng(7);
  while (block.size() < 8192) {
    if (static_cast<int>(rng() % 1000) < iacPerMille) {
      block.push_back(0xFF);
      block.push_back(0xFF);
    } else {
      block.push_back(static_cast<uint8_t>(0x40 + rng() % 0x80));
    }
  }
  NullSink sink;
  TZebTelnetParser parser(sink);
  for (auto _ : state) parser.Feed(block.data(), block.size());
  benchmark::DoNotOptimize(sink.bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_TelnetParser)->Arg(0)->Arg(10);

void BM_SendAidEnter(benchmark::State& state) {
  QuietSession q;
  std::vector<uint8_t> record = ScreenRecord(24, 80, 40);
  q.s.ReceiveBlock(record.data(), record.size());
  size_t sent = 0;
  q.s.RawSink = [&sent](const uint8_t*, size_t n) { sent += n; };
  for (auto _ : state) {
    state.PauseTiming();
    int modified = 0;
    for (TZebField* f : q.s.EditFields()) {
      if (modified == 20) break;
      f->SetData(modified % 2 ? "HELLO WORLD" : "hello world");
      ++modified;
    }
    q.s.PublishStatus();
    state.ResumeTiming();
    q.s.SendAid(1);
  }
  benchmark::DoNotOptimize(sent);
}
BENCHMARK(BM_SendAidEnter);

}  // namespace

BENCHMARK_MAIN();
