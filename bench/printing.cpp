// Host print data to text: the SCS interpreter on a mixed corpus, the
// 3270-data printer on Write records, and the TN3270E printer session's
// record path (header, SCS data appended and converted, response built).
//
//   bench_printing [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/uZebTables.h"
#include "printing/uZeb3287.h"
#include "printing/uZeb3287Buffer.h"
#include "printing/uZebScsDataStream.h"

namespace {

using namespace zeb;

const TCodeTable& Cp037ToAnsi() {
  static const TCodeTable table = [] {
    TCodeTable a{}, e{};
    LoadCodePage("CP037", a, e);
    return e;
  }();
  return table;
}

const TCodeTable& AnsiToCp037() {
  static const TCodeTable table = [] {
    TCodeTable a{}, e{};
    LoadCodePage("CP037", a, e);
    return a;
  }();
  return table;
}

void Text(std::vector<uint8_t>& out, std::string_view text) {
  for (char c : text) out.push_back(AnsiToCp037()[static_cast<uint8_t>(c)]);
}

// About 1 MB of SCS print data as a report has it: a format (SHF with tab
// stops, SVF with a page length), lines of text and blanks, tabs, a few
// overprinted lines, transparent data and form feeds every 60 lines.
const std::vector<uint8_t>& ScsCorpus() {
  static const std::vector<uint8_t> corpus = [] {
    std::vector<uint8_t> out = {0x2B, 0xC1, 0x06, 0x84, 0x01, 0x84,
                                0x0A, 0x14, 0x2B, 0xC2, 0x02, 66};
    int line = 0;
    while (out.size() < 1000000) {
      switch (line % 10) {
        case 0:
          Text(out, "ACCOUNT  0004711  STATEMENT OF CHARGES FOR THE PERIOD 01.01 - 31.01");
          break;
        case 3:
          Text(out, "ITEM");
          out.push_back(0x05);  // HT
          Text(out, "12.50");
          out.push_back(0x05);
          Text(out, "DESCRIPTION OF THE ITEM WITH SOME WORDS");
          break;
        case 5:
          Text(out, "TOTAL");
          out.push_back(0x0D);  // CR: overprint
          Text(out, "_____");
          break;
        case 7:
          Text(out, "RAW ");
          out.insert(out.end(), {0x35, 0x03, 0x1B, 0x28, 0x42});  // TRN
          break;
        case 9:
          break;  // a blank line
        default:
          Text(out, "  " + std::string(40 + line % 60, 'X') + "   ");
      }
      out.push_back(0x15);  // NL
      if (++line % 60 == 0) out.push_back(0x0C);
    }
    return out;
  }();
  return corpus;
}

void BM_ScsToText(benchmark::State& state) {
  const std::vector<uint8_t>& input = ScsCorpus();
  TZebScsDataStream scs(Cp037ToAnsi());
  size_t text = 0;
  for (auto _ : state) {
    scs.Reset();
    text = scs.Process(input, 0).size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["text_bytes"] = static_cast<double>(text);
}
BENCHMARK(BM_ScsToText)->Unit(benchmark::kMillisecond);

// 3270 Write records of about 4 KB (LU3 reports): unformatted lines with NL
// and a start print each; formatted (80) records placed by SBA.
std::vector<std::vector<uint8_t>> Records3270(bool formatted) {
  std::vector<std::vector<uint8_t>> records;
  size_t total = 0;
  int line = 0;
  while (total < 1000000) {
    std::vector<uint8_t> r = {0xF1, static_cast<uint8_t>(formatted ? 0xF8 : 0xC8)};
    if (formatted) r = {0xF5, 0xF8};
    for (int i = 0; i < 45 && r.size() < 3900; ++i, ++line) {
      if (formatted) {
        const int address = (i % 40) * 80;
        r.push_back(0x11);
        r.push_back(static_cast<uint8_t>(address >> 8));
        r.push_back(static_cast<uint8_t>(address & 0xFF));
      }
      Text(r, "  " + std::to_string(line) + ". 275-42-00800-1      COOKING STARCH    " +
                  std::string(line % 30, 'Y'));
      if (!formatted) r.push_back(0x15);
    }
    if (!formatted && records.size() % 15 == 14) r.push_back(0x0C);
    total += r.size();
    records.push_back(std::move(r));
  }
  return records;
}

void BM_3287Buffer(benchmark::State& state) {
  const bool formatted = state.range(0) != 0;
  const auto records = Records3270(formatted);
  size_t bytes = 0;
  for (const auto& r : records) bytes += r.size();
  TZeb3287Buffer buffer(Cp037ToAnsi());
  std::string document;
  for (auto _ : state) {
    // As the print stream does: each record's text appended to the document.
    document.clear();
    for (const auto& r : records) {
      buffer.Process(r);
      document += buffer.Text();
      buffer.ClearText();
    }
    buffer.EndDocument();
    document += buffer.Text();
    buffer.ClearText();
    benchmark::DoNotOptimize(document.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(formatted ? "formatted 80" : "unformatted");
}
BENCHMARK(BM_3287Buffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The session's record path: 3960-byte SCS-DATA records that ask for a
// response, PRINT-EOJ after each 2000 (the whole job converted again).
void BM_3287SessionScsRecords(benchmark::State& state) {
  TZeb3287 session;
  size_t sent = 0;
  session.RawSink = [&sent](const uint8_t*, size_t n) { sent += n; };
  session.GetStream()->SendProc = [&session](const uint8_t* d, size_t n) {
    session.SendRecord(d, n);
  };
  session.GetStream()->EojTimeoutMs = 0;
  const uint8_t tn3270e[] = {0xFF, 0xFD, 0x28};
  session.ReceiveBlock(tn3270e, sizeof tn3270e);
  std::vector<uint8_t> data(ScsCorpus().begin(), ScsCorpus().begin() + 3960);
  std::vector<uint8_t> block;
  int seq = 0;
  size_t documents = 0;
  session.PrintStream()->OnEndDocument = [&documents] { ++documents; };
  for (auto _ : state) {
    block = {0x01, 0x00, 0x02, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
    for (uint8_t b : data) {
      block.push_back(b);
      if (b == 0xFF) block.push_back(0xFF);
    }
    if (block[3] == 0xFF) block.insert(block.begin() + 4, 0xFF);
    block.push_back(0xFF);
    block.push_back(0xEF);
    session.ReceiveBlock(block.data(), block.size());
    if (++seq % 2000 == 0) {
      const uint8_t eoj[] = {0x08, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xEF};
      session.ReceiveBlock(eoj, sizeof eoj);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(BM_3287SessionScsRecords);

}  // namespace

BENCHMARK_MAIN();
