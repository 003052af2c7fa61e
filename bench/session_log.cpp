// A session's log call below the level in force: the session following the
// process level, and the session with a level of its own.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/uZebIntfLogg.h"
#include "engine/uZebSessionLog.h"

namespace {

using namespace zeb;

void BM_SessionLogWriteBelowProcessLevel(benchmark::State& state) {
  LogSetLevel(0);
  TZebSessionLog log;
  const std::string text = "Status text: X SYSTEM";
  for (auto _ : state) log.Write(5, text);
}
BENCHMARK(BM_SessionLogWriteBelowProcessLevel);

void BM_SessionLogWriteBelowOwnLevel(benchmark::State& state) {
  LogSetLevel(0);
  TZebSessionLog log;
  log.SetLevel(0);  // own level 0: silenced, opens no file
  const std::string text = "Status text: X SYSTEM";
  for (auto _ : state) log.Write(5, text);
}
BENCHMARK(BM_SessionLogWriteBelowOwnLevel);

}  // namespace

BENCHMARK_MAIN();
