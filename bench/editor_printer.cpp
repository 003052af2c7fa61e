// The printer layout editor's server work, each with its peer of the same
// run:
// - the metrics answer of prnmetrics.cgi as the print pool makes it: the
//   posted form read, applied to a printer output object of its own, and
//   the JSON (maxima, faces, scripts, sizes, marks); its peer is the printer
//   output's own measure of the same setup (TZebPrinter::Metrics);
// - the layout a save builds from the same form (BuildLayout), and the
//   form of a stored layout the editor page starts from.
// Fonts are measured once before the loops (the printer output keeps its
// measures), so the figures are the warm requests' cost.
//
//   bench_editor_printer [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/uZebConfig2.h"
#include "controls/uVxPrintEditor.h"
#include "printing/uZebPrinter.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {
namespace {

TPrinterSnapshot Destinations() {
  auto list = std::make_shared<TPrinterList>(TPrinterCatalog::FixedDestinations({}));
  TPrinterDest a4;
  a4.name = "ZebCap";
  a4.kind = TPrinterKind::Cups;
  a4.isDefault = true;
  a4.media = "iso_a4_210x297mm";
  list->push_back(a4);
  return list;
}

TFormFields PostedForm() {
  return TFormFields({{"cbPrinter", "ZebCap"},
                      {"Orientation", "poLandscape"},
                      {"eLines", "50"},
                      {"eCols", "132"},
                      {"eLineSpacing", "2"},
                      {"eMLeft", "1,234"},
                      {"eMRight", "0"},
                      {"eMTop", "1"},
                      {"eMBottom", "0"},
                      {"cbFont", "DejaVu Sans Mono"},
                      {"cbCharSet", "Western"},
                      {"cbFontSize", "8"},
                      {"maxLines", "60"},
                      {"maxCols", "150"}});
}

struct TWarm {
  TWarm() {
    PrinterFaces();
    TPrintEditor editor(Destinations());
    editor.SetForm(ReadPrintForm(PostedForm()));
    editor.MetricsJson();
  }
};
const TWarm warm;

void BM_PrnMetricsAnswer(benchmark::State& state) {
  TPrinterSnapshot dests = Destinations();
  TFormFields fields = PostedForm();
  for (auto _ : state) {
    TPrintEditor editor(dests);
    editor.SetForm(ReadPrintForm(fields));
    std::string json = editor.MetricsJson();
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PrnMetricsAnswer);

// The peer: the printer output's own measure of the same setup.
void BM_PrinterMetricsPeer(benchmark::State& state) {
  TPrinterSnapshot dests = Destinations();
  TPrinterSetup setup;
  setup.Device = "ZebCap";
  setup.Font = {"DejaVu Sans Mono", 8};
  setup.LeftCm = 1.23;
  setup.TopCm = 1;
  for (auto _ : state) {
    TPrinterMetrics m = TZebPrinter::Metrics(setup, dests);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_PrinterMetricsPeer);

void BM_BuildLayout(benchmark::State& state) {
  TPrinterSnapshot dests = Destinations();
  TPrintEditorForm form = ReadPrintForm(PostedForm());
  form.shownMaxLines = form.shownMaxCols = 0;
  for (auto _ : state) {
    TPrintEditor editor(dests);
    editor.SetForm(form);
    std::string xml = editor.BuildLayout();
    benchmark::DoNotOptimize(xml);
  }
}
BENCHMARK(BM_BuildLayout);

void BM_FormOfStoredLayout(benchmark::State& state) {
  TXMLPrinterLayout layout = PrinterLayoutFromXml(
      R"(<PrinterLayout Name="Office" Printer="ZebCap" Orientation="poLandscape" Lines="50"
        Columns="132" Space="2"><Margins Left="1,234" Right="0" Top="1" Bottom="0"/>
        <Font Name="DejaVu Sans Mono" Size="8" Encoding="Western"/></PrinterLayout>)");
  TPrinterSnapshot dests = Destinations();
  for (auto _ : state) {
    TPrintEditorForm form = PrintFormOfLayout(layout);
    auto printers = PrinterChoices(*dests, form.cbPrinter);
    auto faces = FaceChoices(PrinterFaces(), form.cbFont);
    benchmark::DoNotOptimize(printers);
    benchmark::DoNotOptimize(faces);
  }
}
BENCHMARK(BM_FormOfStoredLayout);

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
