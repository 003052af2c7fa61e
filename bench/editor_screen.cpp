// The screen styles editor's server work, each with its peer where there is
// one:
// - the preview answer of POST /scrpreview.cgi: the posted form parsed and
//   checked, applied to display settings, the 9 x 40 sample painted and the
//   layout, frame and caret messages written (budget 300 us);
// - the font catalogue: a cold build (fontconfig's configuration loaded and
//   one font list with coverage) against `fc-list : family spacing
//   fontformat charset` run in the same process (wall time, printed at the
//   end with the ratio; budget 1.5x), and the warm read every page uses;
// - the editor state of a layout (the form, the font and colour lists).
//
//   bench_editor_screen [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/uZebFontCatalog.h"
#include "controls/uVxScreenPreview.h"
#include "controls/uVxScreenStyles.h"
#include "controls/uZebLoadConfig.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwWebRequest.h"

namespace {

using namespace zeb;

std::string ClassicText() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "web" /
                   "basescrn.xml");
  std::stringstream s;
  s << in.rdbuf();
  const std::string all = s.str();
  const size_t from = all.find("<ScreenLayout Name=\"Classic\"");
  const size_t to = all.find("</ScreenLayout>", from);
  return all.substr(from, to + 15 - from);
}

// What the page posts for Classic with a colour changed.
std::string PreviewBody() {
  TScreenStyles styles;
  styles.SetLayout(ConfigDocumentRoot(ClassicText(), "ScreenLayout"));
  std::string body = "SCRNAME=Copy+of+Classic&rqType=none";
  const std::string json = FormJson(styles.Form());
  // {"colBack":0,...}: the pairs as form fields (check boxes "on").
  size_t i = 1;
  while (i < json.size() && json[i] != '}') {
    const size_t k0 = json.find('"', i) + 1, k1 = json.find('"', k0);
    const std::string key = json.substr(k0, k1 - k0);
    size_t v0 = k1 + 2, v1 = v0;
    if (json[v0] == '"') {
      v1 = json.find('"', v0 + 1) + 1;
    } else {
      while (json[v1] != ',' && json[v1] != '}') ++v1;
    }
    std::string value = json.substr(v0, v1 - v0);
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
    i = json[v1] == ',' ? v1 + 1 : v1;
    if (value == "false") continue;
    if (value == "true") value = "on";
    if (key == "colP") value = "255";
    for (char& c : value)
      if (c == ' ') c = '+';
    body += "&" + key + "=" + value;
  }
  body += "&w=480&h=216&dpr=1&family=HALVERN&asc=76.0&desc=23.6&advX=60.2&bold=true";
  return body;
}

void BM_ScrPreviewAnswer(benchmark::State& state) {
  const std::string body = PreviewBody();
  size_t bytes = 0;
  for (auto _ : state) {
    TFormFields fields(SplitFormFields(body));
    TScreenProps props;
    props.SelectStyle(0);
    FormToProps(ReadForm(fields), props);
    std::string answer = TScreenPreview::Answer(props, TScreenPreview::ReadCanvas(fields));
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScrPreviewAnswer)->Unit(benchmark::kMicrosecond);

void BM_FontCatalogCold(benchmark::State& state) {
  for (auto _ : state) {
    TFontCatalog c = TFontCatalog::Build();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_FontCatalogCold)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FontCatalogWarm(benchmark::State& state) {
  TFontCatalog::Get();
  for (auto _ : state) benchmark::DoNotOptimize(TFontCatalog::Get().Faces().size());
}
BENCHMARK(BM_FontCatalogWarm)->Unit(benchmark::kNanosecond);

void BM_EditorState(benchmark::State& state) {
  const TXmlNode classic = ConfigDocumentRoot(ClassicText(), "ScreenLayout");
  ScreenStylesState({});  // the lists are built once
  for (auto _ : state) {
    TScreenStyles styles;
    styles.SetLayout(classic);
    std::string text = ScreenStylesState(styles.Form());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EditorState)->Unit(benchmark::kMicrosecond);

// The wall time of the fc-list peer, mean of n runs, in ms.
double FcListMs(int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (std::system("fc-list : family spacing fontformat charset > /dev/null 2>&1") != 0) return -1;
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count() / n;
}

double ColdBuildMs(int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(TFontCatalog::Build());
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double peer = FcListMs(20), own = ColdBuildMs(20);
  std::printf(
      "font catalogue cold build %.2f ms, fc-list : family spacing fontformat charset %.2f ms "
      "(wall, mean of 20): ratio %.2f (budget 1.5)\n",
      own, peer, peer > 0 ? own / peer : 0.0);
  return 0;
}
