// Field list record of a full 27 x 132 screen: written with
// THostFields::SaveToStream and read back into new fields. Then the work a
// host screen of 27 x 132 with 400 fields (every other one an input) costs
// the session: the field lists built from it and the 200 inputs looked up by
// name, as a posted page does, for a screen whose fields stay where they
// were (only the text changes) and for one whose layout changes each time.
//
//   bench_engine_fields [Google Benchmark options]
//   bench_engine_fields --fixed same|moved|enter COUNT
// The second form runs COUNT screens of that kind (enter: the answer to
// Enter with one input typed into, on the screen with the same layout),
// each measured inside
// zeb_engine_fields_measure, for instruction counts under callgrind:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect=zeb_engine_fields_measure bench_engine_fields --fixed same 50
// (one command line).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/uZeb3270Fields.h"
#include "engine/uZebTables.h"

namespace {

using namespace zeb;

constexpr int kFields = 300;

void FillScreen(TZEBFields& list) {
  list.Cursor = 1;
  list.FirstRow = 1;
  list.FirstColumn = 1;
  list.RowCount = 27;
  list.ColumnCount = 132;
  for (int i = 0; i < kFields; ++i) {
    auto f = std::make_unique<TZeb3270Field>(132, 27);
    f->SetPos(static_cast<int16_t>(i * 11 + 2));
    f->SetLen(10);
    const bool input = i % 3 == 0;
    f->SetAttr(
        input ? AttrSet({attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified})
              : AttrSet({attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified}));
    f->SetEab(static_cast<uint8_t>((i % 8) << 3));
    f->StoreData("FIELD " + std::to_string(i));
    list.Add(std::move(f));
  }
}

// Reads a field list record back into fields of a new list.
void ReadBack(const std::vector<uint8_t>& record, TZEBFields& into) {
  TValueReader reader(record);
  reader.ReadInteger();
  into.Cursor = static_cast<int16_t>(reader.ReadInteger());
  into.FirstRow = reader.ReadChar();
  into.FirstColumn = reader.ReadChar();
  into.RowCount = reader.ReadChar();
  into.ColumnCount = reader.ReadChar();
  reader.ReadChar();
  reader.ReadListBegin();
  into.StatusField().LoadFromReader(reader);
  while (!reader.EndOfList()) {
    auto f = std::make_unique<TZeb3270Field>(into.ColumnCount, into.RowCount);
    f->LoadFromReader(reader);
    into.Add(std::move(f));
  }
  reader.ReadListEnd();
}

void BM_FieldListWriteAndReadBack(benchmark::State& state) {
  TZEBFields screen;
  FillScreen(screen);
  std::vector<uint8_t> record;
  for (auto _ : state) {
    screen.SaveToStream(record, true);
    TZEBFields back;
    ReadBack(record, back);
    benchmark::DoNotOptimize(back.GetCount());
  }
  state.counters["bytes"] = static_cast<double>(record.size());
}
BENCHMARK(BM_FieldListWriteAndReadBack)->Unit(benchmark::kMicrosecond);

void BM_FieldListWrite(benchmark::State& state) {
  TZEBFields screen;
  FillScreen(screen);
  std::vector<uint8_t> record;
  for (auto _ : state) {
    screen.SaveToStream(record, true);
    benchmark::DoNotOptimize(record.data());
  }
}
BENCHMARK(BM_FieldListWrite)->Unit(benchmark::kMicrosecond);

void BM_FieldListReadBack(benchmark::State& state) {
  TZEBFields screen;
  FillScreen(screen);
  std::vector<uint8_t> record;
  screen.SaveToStream(record, true);
  for (auto _ : state) {
    TZEBFields back;
    ReadBack(record, back);
    benchmark::DoNotOptimize(back.GetCount());
  }
}
BENCHMARK(BM_FieldListReadBack)->Unit(benchmark::kMicrosecond);

// The wide screen of the load runs: Erase/Write Alternate of 27 x 132, a number field
// on row 1, then fields of an attribute and 7 cells, every other one an
// input holding four characters, until there are 400. shift moves every
// field after the first by that many cells.
std::vector<uint8_t> WideScreen(const TCodeTable& toEbcdic, long number, int shift) {
  std::vector<uint8_t> out = {0x7E, 0xC3};
  auto address = [&](int row, int col) {
    const int a = (row - 1) * 132 + (col - 1) + shift;
    out.push_back(0x11);
    out.push_back(static_cast<uint8_t>((a >> 8) & 0x3F));
    out.push_back(static_cast<uint8_t>(a & 0xFF));
  };
  auto text = [&](const std::string& t) {
    for (char c : t) out.push_back(toEbcdic[static_cast<uint8_t>(c)]);
  };
  char head[32];
  std::snprintf(head, sizeof head, "SCREEN %06ld", number % 1000000);
  out.insert(out.end(), {0x11, 0x40, 0x40, 0x1D, 0xE8});
  text(head);
  int fields = 1;
  for (int row = 1; row <= 27 && fields < 400; ++row) {
    for (int col = row == 1 ? 19 : 1; col + 7 <= 132 && fields < 400; col += 8, ++fields) {
      const bool input = fields % 2 == 1;
      address(row, col);
      out.push_back(0x1D);
      out.push_back(input ? 0x40 : 0x60);
      text(input ? "DATA" : "LABEL");
    }
  }
  return out;
}

// A session's field lists over the wide screen; each Next feeds the host's
// next screen, each Step builds the lists and looks every input up by name.
struct TWideRig {
  explicit TWideRig(bool moving) : moving(moving) {
    LoadCodePage(kDefaultCodePage, stream.AnsiToEbcdic, stream.EbcdicToAnsi);
    stream.SendProc = [this](const uint8_t*, size_t n) { sent += n; };
    stream.DataStreamMode = true;
    log.SetLevel(0);
    Next();
    BuildFields(stream, lists);
    for (TZebField* f : edit) names.push_back(f->GetName());
  }
  void Next() {
    ++number;
    const std::vector<uint8_t> record =
        WideScreen(stream.AnsiToEbcdic, number, moving ? static_cast<int>(number % 2) : 0);
    stream.AddData(record.data(), record.size());
    stream.ProcessData();
  }
  void Step() {
    BuildFields(stream, lists);
    for (const std::string& name : names) found += edit.GetItem(name) != nullptr;
  }

  bool moving;
  TZeb3270stream stream{27, 0, 132};
  TZEBFields fields;
  TZEBFieldRefs edit;
  std::vector<uint8_t> snapshot;
  TZebSessionLog log;
  TZeb3270FieldLists lists{fields, edit, snapshot, log};
  std::vector<std::string> names;
  long number = 0;
  size_t found = 0;
  size_t sent = 0;
};

void WideScreenLookups(benchmark::State& state, bool moving) {
  TWideRig rig(moving);
  for (auto _ : state) {
    state.PauseTiming();
    rig.Next();
    state.ResumeTiming();
    rig.Step();
  }
  benchmark::DoNotOptimize(rig.found);
  state.counters["fields"] = rig.fields.GetCount();
  state.counters["inputs"] = rig.edit.GetCount();
}

// The answer to Enter on the wide screen, one input typed into (as the
// session puts typed text into the screen buffer).
void EnterOnWideScreen(TWideRig& rig) {
  TZeb3270display& d = rig.stream.Display3270();
  const int cell = 132 + 2;  // row 2, the first input's second cell
  d.WriteFieldText(cell, 3, "XYZ");
  d.MarkFieldModified(cell);
  rig.stream.Aid = 0x7D;
  rig.stream.SendInput();
}

void BM_WideScreenEnter(benchmark::State& state) {
  TWideRig rig(false);
  for (auto _ : state) EnterOnWideScreen(rig);
}
BENCHMARK(BM_WideScreenEnter)->Unit(benchmark::kMicrosecond);

void BM_WideScreenSameLayout(benchmark::State& state) {
  WideScreenLookups(state, false);
}
BENCHMARK(BM_WideScreenSameLayout)->Unit(benchmark::kMicrosecond);

void BM_WideScreenNewLayout(benchmark::State& state) {
  WideScreenLookups(state, true);
}
BENCHMARK(BM_WideScreenNewLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

// What callgrind counts (--toggle-collect=zeb_engine_fields_measure): one
// build of the lists and the lookups.
extern "C" __attribute__((noinline)) void zeb_engine_fields_measure(TWideRig* rig, bool enter) {
  if (enter)
    EnterOnWideScreen(*rig);
  else
    rig->Step();
}

// bench_engine_fields --fixed same|moved|enter COUNT: COUNT screens, each fed
// outside and measured inside zeb_engine_fields_measure.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fixed") {
    const std::string op = argv[2];
    if (op != "same" && op != "moved" && op != "enter") return 64;
    TWideRig rig(op == "moved");
    for (long i = 0, n = std::atol(argv[3]); i < n; ++i) {
      rig.Next();
      zeb_engine_fields_measure(&rig, op == "enter");
    }
    return op == "enter" || rig.found > 0 ? 0 : 1;  // Enter looks nothing up
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
