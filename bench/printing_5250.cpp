// TN5250E printer record handling: one print record through the telnet
// layer and the print stream (the record parsed, its data appended to the
// document, the 12-byte reply built and written), and whole documents of
// N records with the conversion to text at their end.
//
//   bench_printing_5250 [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "printing/uZeb3812.h"
#include "tests/printing/uZeb3812Records.h"

namespace {

using namespace zeb;

// One line of a 132-column report in EBCDIC with NL, repeated to size.
std::vector<uint8_t> ReportData(size_t size) {
  std::vector<uint8_t> line;
  for (int i = 0; i < 132; ++i) line.push_back(static_cast<uint8_t>(0xC1 + i % 9));
  line.push_back(0x15);
  std::vector<uint8_t> out;
  while (out.size() < size) out.insert(out.end(), line.begin(), line.end());
  out.resize(size);
  return out;
}

struct TBench {
  TZeb3812 session;
  size_t written = 0;
  size_t delivered = 0;
  TBench() {
    session.RawSink = [this](const uint8_t*, size_t n) { written += n; };
    session.PrintStream()->OnEndDocument = [this] {
      delivered += session.GetDocumentText().size();
    };
    static const uint8_t kBinary[] = {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00,
                                      0xFF, 0xFD, 0x19, 0xFF, 0xFB, 0x19};
    session.ReceiveBlock(kBinary, sizeof kBinary);
  }
  void Feed(const std::vector<uint8_t>& wire) { session.ReceiveBlock(wire.data(), wire.size()); }
};

// Middle records of a document that stays open: per record, the parse, the
// data appended and the reply. The document is ended (untimed) every 256
// records so that it does not grow without end.
void BM_PrintRecord(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  TBench b;
  b.Feed(test::Wire(test::PrintRecord(test::kFirst, ReportData(size))));
  const std::vector<uint8_t> middle =
      test::Wire(test::PrintRecord(test::kMiddle, ReportData(size)));
  const std::vector<uint8_t> last = test::Wire(test::PrintRecord(test::kLast, {}));
  const std::vector<uint8_t> first = test::Wire(test::PrintRecord(test::kFirst, {}));
  int n = 0;
  for (auto _ : state) {
    b.Feed(middle);
    if (++n % 256 == 0) {
      state.PauseTiming();
      b.Feed(last);
      b.Feed(first);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  benchmark::DoNotOptimize(b.written);
}
BENCHMARK(BM_PrintRecord)->Arg(133)->Arg(3960);

// The same, handed to the print stream as the telnet layer hands it a
// record (the record's bytes, then the end of the record): the reply built
// and the data appended, without the telnet parse.
void BM_PrintRecordStream(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  TBench b;
  TZebPrintStream& stream = *b.session.PrintStream();
  b.Feed(test::Wire(test::PrintRecord(test::kFirst, ReportData(size))));
  const std::vector<uint8_t> middle = test::PrintRecord(test::kMiddle, ReportData(size));
  const std::vector<uint8_t> last = test::Wire(test::PrintRecord(test::kLast, {}));
  const std::vector<uint8_t> first = test::Wire(test::PrintRecord(test::kFirst, {}));
  int n = 0;
  for (auto _ : state) {
    stream.AddData(middle.data(), middle.size());
    stream.ProcessData();
    if (++n % 256 == 0) {
      state.PauseTiming();
      b.Feed(last);
      b.Feed(first);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  benchmark::DoNotOptimize(b.written);
}
BENCHMARK(BM_PrintRecordStream)->Arg(133)->Arg(3960);

// A document of N records of 3960 bytes: first, middles, last, and the
// conversion of the whole data at the end. Items are records.
void BM_Document(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::vector<uint8_t> data = ReportData(3960);
  const std::vector<uint8_t> first = test::Wire(test::PrintRecord(test::kFirst, data));
  const std::vector<uint8_t> middle = test::Wire(test::PrintRecord(test::kMiddle, data));
  const std::vector<uint8_t> last = test::Wire(test::PrintRecord(test::kLast, data));
  TBench b;
  for (auto _ : state) {
    b.Feed(first);
    for (int i = 2; i < records; ++i) b.Feed(middle);
    b.Feed(last);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * records * static_cast<int64_t>(data.size()));
  benchmark::DoNotOptimize(b.delivered);
}
BENCHMARK(BM_Document)->Arg(3)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
