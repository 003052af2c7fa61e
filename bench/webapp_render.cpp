// The HTML emulation's form for a screen copy: 24 x 80 with 60 fields and
// 27 x 132 with 400 fields, a third of them inputs.
#include <benchmark/benchmark.h>

#include <string>

#include "webapp/uISvrHtmlScreen.h"

namespace {

using namespace zeb;

THtmlSnapshot MakeScreen(int rows, int cols, int fields) {
  THtmlSnapshot s;
  s.connected = true;
  s.state = 2;
  s.rows = rows;
  s.cols = cols;
  s.screenCount = 5;
  int cells = rows * cols;
  int each = cells / fields;
  for (int i = 0; i < fields; ++i) {
    THtmlField f;
    int pos = i * each + 2;  // 1-based, after its attribute
    f.pos = pos;
    f.row = (pos - 1) / cols + 1;
    f.col = (pos - 1) % cols + 1;
    f.len = each - 1;
    if (f.col + f.len - 1 > cols) f.len = cols - f.col + 1;
    f.name = "R" + std::to_string(f.row) + "C" + std::to_string(f.col);
    f.editable = i % 3 == 0;
    f.data = std::string(static_cast<size_t>(f.len) / 2, i % 2 ? 'A' : '&');
    f.color = f.editable ? 0x8000 : 0xFF0000;
    s.fields.push_back(std::move(f));
  }
  s.cursor = s.fields.front().pos;
  return s;
}

void Render(benchmark::State& state, int rows, int cols, int fields) {
  THtmlSnapshot screen = MakeScreen(rows, cols, fields);
  std::string out;
  for (auto _ : state) {
    out.clear();
    HtmlEmuRenderScreen(screen, 1, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_Render24x80_60(benchmark::State& state) {
  Render(state, 24, 80, 60);
}
void BM_Render27x132_400(benchmark::State& state) {
  Render(state, 27, 132, 400);
}

BENCHMARK(BM_Render24x80_60);
BENCHMARK(BM_Render27x132_400);

}  // namespace

BENCHMARK_MAIN();
