// The key path: the lookup of an unmapped key against the 5250 built-in
// keyboard (every combination visited; allocations counted), a key through
// the hook to a stub handler, and the key set of the 5250 built-in keyboard.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "engine/uZebComApi.h"
#include "view/uZebAidHook.h"
#include "view/uZebKbdMap.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// The replaced operators pair malloc with free; GCC cannot see that through
// inlined callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

void BM_FindKeyMapUnmapped5250(benchmark::State& state) {
  zeb::TZeb5250KeyboardMap map;
  const zeb::TZebKeyboard& k = *map.GetActiveKeyboard();
  const zeb::TKeyState held{false, false, true, false, true, false, true};  // LCtrl+LAlt, Num Lock
  const long before = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(k.FindKeyMap(30, held));  // A: no combination has it
  }
  state.counters["allocs"] = static_cast<double>(gAllocations.load() - before);
}
BENCHMARK(BM_FindKeyMapUnmapped5250);

// A connected session that does nothing: the hook is active with it.
class TStubSession : public zeb::TZebComApi {
 public:
  TStubSession() { SetKind("TN5250"); }
  std::string GetRowText(int) override { return {}; }
  std::string GetConversionTable() const override { return {}; }
  void SetConversionTable(std::string) override {}
  void BuildFields() override {}
  void SendKeys(std::string_view) override {}
  bool SendAidKey(std::string_view) override { return true; }
  bool IsConnected() const override { return true; }
};

// A key-down of F12 (PF12, late in the keyboard) through the hook to a stub
// handler, and its key-up.
void BM_HookKeyEventToStub(benchmark::State& state) {
  TStubSession session;
  zeb::TZebAidHook hook;
  hook.SetSession(&session);
  hook.SetActive(true);
  long fired = 0;
  hook.OnAidKey = [&fired](const std::string&) { return ++fired > 0; };
  hook.OnLocalKey = hook.OnAidKey;
  const zeb::TKeyState none{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(hook.KeyEvent(88, true, none));
    benchmark::DoNotOptimize(hook.KeyEvent(88, false, none));
  }
  if (fired != static_cast<long>(state.iterations())) state.SkipWithError("the hook did not fire");
}
BENCHMARK(BM_HookKeyEventToStub);

void BM_KeySet5250(benchmark::State& state) {
  zeb::TZeb5250KeyboardMap map;
  for (auto _ : state) benchmark::DoNotOptimize(map.KeySet());
}
BENCHMARK(BM_KeySet5250);

}  // namespace

BENCHMARK_MAIN();
