// A 1.2 MB PDF handed to a queue of the private cupsd
// (tests/printing/cupsd_fixture.py): each submission looks the destination
// and its information up, creates the job, sends the document and finishes
// it, as the print service does for every print. Reports p50 and p95 over
// the runs ("p50_ms", "p95_ms"). --smoke: a few runs only.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "printing/uZebPrintService.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;

struct TFixture {
  fs::path dir;
  pid_t pid = -1;
  int in = -1;
  bool ok = false;

  TFixture() {
    dir = fs::temp_directory_path() / ("zebcupsbench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::string script =
          fs::path(__FILE__).parent_path().parent_path() / "tests/printing/cupsd_fixture.py";
      execlp("python3", "python3", script.c_str(), "--dir", dir.c_str(), nullptr);
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
    close(fromChild[0]);
    auto key = line.find("\"CUPS_SERVER\": \"");
    if (key == std::string::npos) return;
    auto start = key + 16, end = line.find('"', start);
    setenv("CUPS_SERVER", line.substr(start, end - start).c_str(), 1);
    ok = true;
  }
  ~TFixture() {
    if (in >= 0) close(in);
    if (pid > 0) waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
  }
};

bool gSmoke = false;
bool gFailed = false;

std::string BigPdf() {
  std::string text;
  unsigned seed = 7;
  for (int i = 0; i < 8800; ++i) {  // about 1.2 MB of PDF
    std::string line;
    for (int c = 0; c < 132; ++c) {
      seed = seed * 1103515245 + 12345;
      line += static_cast<char>('!' + (seed >> 16) % 94);
    }
    text += line + "\r\n";
  }
  TZebPrinter printer;
  ApplyPrinterLayout(
      printer, PrinterLayoutValuesFromXml(R"(<PrinterLayout Lines="50" Columns="132" Space="2">)"
                                          R"(<Margins Left="1" Top="1"/></PrinterLayout>)"));
  auto doc = LayOutText(printer, text);
  std::string pdf = RenderPdf(*doc, "bench");
  return pdf;
}

void BM_CupsSubmit(benchmark::State& state) {
  static TFixture fixture;
  if (!fixture.ok) {
    gFailed = true;
    state.SkipWithError("no private cupsd");
    return;
  }
  static std::string pdf = BigPdf();
  TPrintService service;
  service.Catalog().WaitLoaded(std::chrono::seconds(10));
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = service.Submit("ZebCap", "bench", pdf, 1);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(r);
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["pdf_MB"] = static_cast<double>(pdf.size()) / 1e6;
}

}  // namespace
}  // namespace zeb

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0)
      zeb::gSmoke = true;
    else
      args.push_back(argv[i]);
  }
  benchmark::RegisterBenchmark("BM_CupsSubmit", zeb::BM_CupsSubmit)
      ->Iterations(zeb::gSmoke ? 3 : 60)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return zeb::gFailed ? 1 : 0;
}
