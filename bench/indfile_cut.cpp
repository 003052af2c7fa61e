// The CUT frame encoding of the IND$FILE transfer: encode plus decode of one
// full frame (1909 characters) of random bytes and of text, with the
// quadrant carried over as between frames.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/uZebTables.h"
#include "view/uZebIndfile.h"

namespace {

using namespace zeb;

struct Tables {
  Tables() { LoadCodePage("CP037", a2e, e2a); }
  TCodeTable a2e{}, e2a{};
};

std::vector<uint8_t> Sample(bool text) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(4096);
  const std::string words = "The quick brown fox jumps over the lazy dog 0123456789.\r\n";
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = text ? static_cast<uint8_t>(words[i % words.size()]) : static_cast<uint8_t>(rng());
  return data;
}

void EncodeDecodeFrame(benchmark::State& state) {
  static const Tables t;
  const std::vector<uint8_t> data = Sample(state.range(0) != 0);
  std::string chars;
  std::vector<uint8_t> back;
  chars.reserve(2048);
  back.reserve(4096);
  int eq = -1, dq = -1;
  size_t made = 0;
  for (auto _ : state) {
    chars.clear();
    back.clear();
    cut::Encode(data, eq, t.e2a, chars);
    cut::Decode(chars, dq, t.a2e, t.e2a, back);
    (void)cut::Checksum(chars, t.a2e);
    made = chars.size();
    benchmark::DoNotOptimize(back.data());
  }
  state.counters["chars"] = static_cast<double>(made);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * back.size()));
}
BENCHMARK(EncodeDecodeFrame)->Arg(0)->Arg(1)->ArgName("text");

}  // namespace

BENCHMARK_MAIN();
