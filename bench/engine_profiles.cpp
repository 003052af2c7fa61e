// Profile store on tmpfs with a file of 200 profiles (about 300 KiB).
// LoadProfile also reports the time olefile needs for the same read
// (OleFileIO(...).openstream(...).read(), timed inside Python with timeit)
// and the ratio of ours to it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/uZebProfiles.h"

namespace {

constexpr int kProfiles = 200;
constexpr size_t kProfileSize = 1150;

std::vector<uint8_t> ProfileData(int i) {
  std::string text = "HOST=host" + std::to_string(i) + ".example.com;PORT=992;TLS=1;LU=LU" +
                     std::to_string(i) + ";MODEL=3278-2-E;";
  std::vector<uint8_t> data(kProfileSize);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(text[k % text.size()]);
  return data;
}

// A profile file on tmpfs, made once for the whole run.
struct TFixture {
  TFixture() {
    char tmpl[] = "/dev/shm/zebbench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    home = tmpl;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    store.SetFileName("bench.zpf");
    for (int i = 0; i < kProfiles; ++i) {
      std::string name = "P";
      name += std::to_string(i);
      store.SaveProfile("Zeb3270E", name, ProfileData(i));
    }
    store.SetCurrentProfile("Zeb3270E", "P100");
    file = store.EffectiveFile();
  }
  ~TFixture() { std::filesystem::remove_all(home); }

  // Seconds per read as olefile does it, or 0 when olefile is not there.
  double OlefileSeconds() {
    if (olefile >= 0) return olefile;
    olefile = 0;
    std::string command =
        "/usr/bin/python3 -c \"import sys, timeit, olefile\n"
        "f = lambda: "
        "olefile.OleFileIO(sys.argv[1]).openstream('Default/Zeb3270E/P100/Data').read()\n"
        "print(min(timeit.repeat(f, number=50, repeat=5)) / 50)\" " +
        file.string() + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      if (std::fscanf(p, "%lf", &olefile) != 1) olefile = 0;
      pclose(p);
    }
    return olefile;
  }

  std::filesystem::path home, file;
  zeb::TZebProfiles store;
  double olefile = -1;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_LoadProfile(benchmark::State& state) {
  TFixture& f = Fixture();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<uint8_t> data = f.store.LoadProfile("Zeb3270E", "P100");
    benchmark::DoNotOptimize(data.data());
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(f.file)) / 1024;
  double peer = f.OlefileSeconds();
  if (peer > 0) {
    state.counters["olefile_ms"] = peer * 1e3;
    state.counters["ours_per_olefile"] =
        elapsed.count() / static_cast<double>(state.iterations()) / peer;
  }
}
BENCHMARK(BM_LoadProfile)->Unit(benchmark::kMicrosecond);

void BM_GetCurrentProfile(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.store.GetCurrentProfile("Zeb3270E"));
}
BENCHMARK(BM_GetCurrentProfile)->Unit(benchmark::kMicrosecond);

void BM_SaveProfile(benchmark::State& state) {
  TFixture& f = Fixture();
  std::vector<uint8_t> data = ProfileData(100);
  for (auto _ : state) {
    data[0] ^= 1;
    f.store.SaveProfile("Zeb3270E", "P100", data);
  }
}
BENCHMARK(BM_SaveProfile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
