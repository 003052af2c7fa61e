// The cost of the session trace: one field list record of a 24 x 80 screen
// with 60 fields (masked list written, then appended with one pwrite, no
// fsync), as each new screen writes it, and one short text record. The
// files go to a private folder beneath /tmp, renewed every few thousand
// records so the disk use stays small.
//
// The ...OnStrand cases bind the trace to a session with a strand and run
// on it, as a live session does: there a record is only built and buffered,
// and the write of each run of records follows later. Their time is what
// the strand spends before it goes on (the run's write is left out);
// BM_TraceFlushScreenRun is that write. Only their real time counts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/uZebBasFld.h"
#include "engine/uZebComApi.h"
#include "engine/uZebTrace.h"
#include "platform/uZebStrand.h"

namespace {

using namespace zeb;
using Clock = std::chrono::steady_clock;

class TBenchSession : public TZebComApi {
 public:
  explicit TBenchSession(TZebStrand strand = {}) : TZebComApi(std::move(strand)) {}
  std::string GetRowText(int) override { return {}; }
  std::string GetConversionTable() const override { return {}; }
  void SetConversionTable(std::string) override {}
  // 60 fields of 32 cells: every third an input field, every ninth hidden.
  void BuildFields() override {
    editFields_.Clear();
    fields_.FreeFields();
    fields_.StartScreen(24, 80);
    for (int i = 0; i < 60; ++i) {
      auto& f = fields_.Add(std::make_unique<TZebField>(80, 24));
      f.SetRow(static_cast<int16_t>(i * 32 / 80 + 1));
      f.SetCol(static_cast<int16_t>(i * 32 % 80 + 1));
      f.SetLen(31);
      const bool input = i % 3 == 0;
      f.SetAttr(input ? AttrSet({attUnProtected, i % 9 == 0 ? attNonDisplay : attDisplay})
                      : AttrSet({attProtected, attDisplay}));
      f.SetData("FIELD TEXT " + std::to_string(i) + " OF THE SCREEN");
      if (input) editFields_.Add(&f);
    }
  }
  void SendKeys(std::string_view) override {}
  bool SendAidKey(std::string_view) override { return true; }
  bool IsConnected() const override { return true; }
};

struct TSetup {
  std::filesystem::path dir;
  TBenchSession session;
  std::shared_ptr<TZebTrace> trace = std::make_shared<TZebTrace>();
  explicit TSetup(TZebStrand strand = {}) : session(std::move(strand)) {
    dir = std::filesystem::temp_directory_path() / ("zebtrace_bench_" + std::to_string(::getpid()));
    TTraceSettings s;
    s.maxBytes = int64_t{1} << 40;
    TTraceServer::Instance().Configure(s, dir);
    session.RunOnStrand([this] {
      session.BuildFields();
      trace->PurgeTraceFiles = true;
      trace->SetZebCom(&session);
      trace->SetActive(true);
    });
  }
  ~TSetup() {
    session.RunOnStrand([this] {
      trace->SetActive(false);
      trace->SetZebCom(nullptr);
    });
    TTraceServer::Instance().Clear();
    std::filesystem::remove_all(dir);
  }
  // A new trace file, the old one gone.
  void Renew() {
    session.FireEvent(ceSessionDisconnected);
    TTraceServer::Instance().Clear();
  }
};

void BM_TraceScreenRecord(benchmark::State& state) {
  TSetup s;
  std::vector<uint8_t> list;
  s.session.Fields().SaveToStream(list, true);
  state.counters["record_bytes"] = static_cast<double>(list.size());
  int64_t n = 0;
  for (auto _ : state) {
    s.session.Fields().SaveToStream(list, true);
    s.trace->WriteData(tkScreen, list);
    if (++n % 20000 == 0) {
      state.PauseTiming();
      s.Renew();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TraceScreenRecord);

void BM_TraceTextRecord(benchmark::State& state) {
  TSetup s;
  int64_t n = 0;
  for (auto _ : state) {
    s.trace->WriteText(tkEvent, "OnScreenChange");
    if (++n % 100000 == 0) {
      state.PauseTiming();
      s.Renew();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TraceTextRecord);

// The whole event as a screen arrives: the event's name and the list.
void BM_TraceScreenEvent(benchmark::State& state) {
  TSetup s;
  int64_t n = 0;
  for (auto _ : state) {
    s.trace->SessionEvent(s.session, ceScreenChanged);
    if (++n % 20000 == 0) {
      state.PauseTiming();
      s.Renew();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TraceScreenEvent);

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The screen's field list record on the session's strand: built and
// buffered; the run's write (every second record, as a screen event makes
// two) outside the time taken.
void BM_TraceScreenRecordOnStrand(benchmark::State& state) {
  TZebIoPool pool(1);
  TSetup s{TZebStrand(pool)};
  s.session.RunOnStrand([&] {
    std::vector<uint8_t> list;
    int64_t n = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      s.session.Fields().SaveToStream(list, true);
      s.trace->WriteData(tkScreen, list);
      state.SetIterationTime(Seconds(start));
      if (++n % 2 == 0) s.trace->Current()->Flush();
      if (n % 20000 == 0) s.Renew();
    }
  });
}
BENCHMARK(BM_TraceScreenRecordOnStrand)->UseManualTime();

// The whole screen event on the strand (the event's name and the list),
// its write outside the time taken.
void BM_TraceScreenEventOnStrand(benchmark::State& state) {
  TZebIoPool pool(1);
  TSetup s{TZebStrand(pool)};
  s.session.RunOnStrand([&] {
    int64_t n = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      s.trace->SessionEvent(s.session, ceScreenChanged);
      state.SetIterationTime(Seconds(start));
      s.trace->Current()->Flush();
      if (++n % 20000 == 0) s.Renew();
    }
  });
}
BENCHMARK(BM_TraceScreenEventOnStrand)->UseManualTime();

// The write the strand does afterwards for a screen event's run: both
// records with one pwrite.
void BM_TraceFlushScreenRun(benchmark::State& state) {
  TZebIoPool pool(1);
  TSetup s{TZebStrand(pool)};
  s.session.RunOnStrand([&] {
    int64_t n = 0;
    for (auto _ : state) {
      s.trace->SessionEvent(s.session, ceScreenChanged);
      const auto start = Clock::now();
      s.trace->Current()->Flush();
      state.SetIterationTime(Seconds(start));
      if (++n % 20000 == 0) s.Renew();
    }
  });
}
BENCHMARK(BM_TraceFlushScreenRun)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
