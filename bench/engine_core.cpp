// Costs of the engine core that every session pays: firing an event to its
// subscribers, a log call below the log level, a level-6 dump, and the
// 5250 sign-on password substitute.
//
// Heap allocations are counted by replacing malloc, calloc and realloc of
// the program with counting wrappers around the C library's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/uZebComApi.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebLogg.h"
#include "engine/uZebPasswordSubst.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {
std::atomic<uint64_t> g_allocations{0};
}

extern "C" void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}

namespace {

using namespace zeb;

class TBenchSession : public TZebComApi {
 public:
  using TZebComApi::TZebComApi;
  std::string GetRowText(int) override { return {}; }
  std::string GetConversionTable() const override { return {}; }
  void SetConversionTable(std::string) override {}
  void BuildFields() override {}
  void SendKeys(std::string_view) override {}
  bool SendAidKey(std::string_view) override { return true; }
  bool IsConnected() const override { return true; }
};

struct TSubscriber {
  uint64_t calls = 0;
  void OnScreen(TZebComApi&) { benchmark::DoNotOptimize(++calls); }
};

// A private log folder for the logging benchmarks, removed at the end.
struct TLogFolder {
  TLogFolder() {
    char tmpl[] = "/tmp/zebbench.XXXXXX";
    path = mkdtemp(tmpl);
    LogSetDir(path.string());
  }
  ~TLogFolder() {
    LogSetLevel(0);
    std::filesystem::remove_all(path);
  }
  // Empties the dump files so that a long run does not fill the disk.
  void Truncate() const {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      std::filesystem::resize_file(entry.path(), 0);
  }
  std::filesystem::path path;
};

// ceScreenChanged with five subscribers, fired on the session's strand as the
// reader does.
void BM_FireEventScreenChanged(benchmark::State& state) {
  TZebIoPool pool(1);
  TZebStrand strand(pool);
  TBenchSession session(strand);
  std::vector<TSubscriber> subscribers(5);
  for (size_t i = 0; i < subscribers.size(); ++i)
    session.AddNotification(nullptr, ceScreenChanged,
                            NotifyMethod<&TSubscriber::OnScreen>(&subscribers[i]), true,
                            static_cast<int>(i % 3) * 50 - 50);
  std::promise<void> done;
  strand.Post([&] {
    const uint64_t before = g_allocations.load();
    for (auto _ : state) session.FireEvent(ceScreenChanged);
    const uint64_t allocations = g_allocations.load() - before;
    state.counters["allocs/event"] = benchmark::Counter(static_cast<double>(allocations) /
                                                        static_cast<double>(state.iterations()));
    done.set_value();
  });
  done.get_future().wait();
  if (subscribers[4].calls != static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("a subscriber missed events");
}
BENCHMARK(BM_FireEventScreenChanged)->UseRealTime();

// A text line below the log level: the level test alone.
void BM_LogWriteBelowLevel(benchmark::State& state) {
  TLogFolder folder;
  LogSetLevel(4);
  const std::string text = "Status text: X SYSTEM";
  for (auto _ : state) LogWrite(5, text);
}
BENCHMARK(BM_LogWriteBelowLevel);

// A dump of 8 KiB through an EBCDIC table at level 6, written to the file.
void BM_LogDumpEbcdic8K(benchmark::State& state) {
  TLogFolder folder;
  LogSetLevel(6);
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> data(8192);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  int64_t written = 0;
  for (auto _ : state) {
    LogDumpEbcdic(6, "DATA STREAM RECEIVED (EBCDIC): 8192 BYTES", data.data(), data.size(), table);
    if (++written % 512 == 0) {
      state.PauseTiming();
      folder.Truncate();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(written * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LogDumpEbcdic8K)->Unit(benchmark::kMicrosecond);

// The 5250 sign-on password substitute, once per sign-on: arg 0 the DES
// form (10 characters), 1 the SHA-1 form (a 20-character passphrase).
void BM_PasswordSubstitute(benchmark::State& state) {
  const zeb::TSignOnSeed host = {1, 2, 3, 4, 5, 6, 7, 8}, client = {9, 8, 7, 6, 5, 4, 3, 2};
  const char* password = state.range(0) == 0 ? "SECRET7890" : "Long-passphrase-2026";
  for (auto _ : state)
    benchmark::DoNotOptimize(zeb::PasswordSubstitute("QSECOFR", password, host, client));
}
BENCHMARK(BM_PasswordSubstitute)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
