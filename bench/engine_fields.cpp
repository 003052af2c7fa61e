// Field list record of a full 27 x 132 screen: written with
// THostFields::SaveToStream and read back into new fields.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/uZeb3270Fields.h"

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

}  // namespace

BENCHMARK_MAIN();
