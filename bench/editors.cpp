// The item editors' server work, each with its peer where there is one.
//
// Screen styles:
// - the preview answer of POST /scrpreview.cgi: the posted form parsed and
//   checked, applied to display settings, the 9 x 40 sample painted and the
//   layout, frame and caret messages written (budget 300 us);
// - the font catalogue: a cold build (fontconfig's configuration loaded and
//   one font list with coverage) against `fc-list : family spacing
//   fontformat charset` run in the same process (wall time, printed at the
//   end with the ratio; budget 1.5x), and the warm read every page uses;
// - the editor state of a layout (the form, the font and colour lists).
// Keyboard maps:
// - the state the page gets for the built-in 5250 map (66 functions):
//   State() alone (budget 150 us), and with the Load that makes the map;
// - a store of that map posted back: ReadState + BuildMap, the item read,
//   then the old item replaced and a file of 20 maps saved under one
//   TConfigEdit, against an atomic save of the same group
//   (BM_KeyboardAtomicGroupSave), the figure the first is held to (1.5x).
// Printer layouts (fonts measured once before the loops: the figures are
// the warm requests' cost):
// - the metrics answer of prnmetrics.cgi as the print pool makes it: the
//   posted form read, applied to a printer output object of its own, and
//   the JSON (maxima, faces, scripts, sizes, marks); its peer is the printer
//   output's own measure of the same setup (TZebPrinter::Metrics);
// - the layout a save builds from the same form, and the form of a stored
//   layout the editor page starts from.
// The editor pages: a warm GET of editscrs and editkeyb through the web
// application in-process, on 20 screen styles and 20 keyboard maps of the
// user beside the built-in ones. Warm: the sheets are compiled and the font
// catalogue built by a first request; the loop counts the fontconfig calls
// made on the requests (fontconfig_calls) and the catalogue builds they
// started (catalogue_builds), both of which must stay 0;
// fontconfig_calls_process, those of the whole process, shows that the
// calls are seen.
// The list pages of the same documents are the peers (listscrs, listkeyb).
// Configuration folders are on tmpfs (/dev/shm when there is one).
//
//   bench_editors [Google Benchmark options]
//   (pin it to one core, taskset -c N, for steady ratios)
//   bench_editors --fixed OPERATION COUNT
// The second form runs one operation (scrpreview, fontcatalog_warm,
// kbdstate, kbdsave, prnmetrics, editget_scrs, editget_keyb) COUNT times
// inside zeb_editors_measure, for instruction counts under callgrind
// (bench/callgrind_gate.py editors); each is warmed up first, so that no
// first-time cost (fontconfig, the sheets, the catalogue) is counted.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ConfigBench.h"
#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebFontCatalog.h"
#include "config/uZebXmlParse.h"
#include "controls/uVxKeyboardMap.h"
#include "controls/uVxPrintEditor.h"
#include "controls/uVxScreenPreview.h"
#include "controls/uVxScreenStyles.h"
#include "controls/uZebLoadConfig.h"
#include "printing/uZebPrinter.h"
#include "tests/config/TestWebStore.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwWebRequest.h"

// Every call of the program into fontconfig's font listing and loading
// comes here first (the program's own definition wins) and is counted.
namespace {
std::atomic<long> gFontconfigCalls{0};

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
FcFontSet* FcFontList(FcConfig* config, FcPattern* p, FcObjectSet* os) {
  ++gFontconfigCalls;
  static auto next = Next<FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*)>("FcFontList");
  return next(config, p, os);
}
FcConfig* FcInitLoadConfigAndFonts() {
  ++gFontconfigCalls;
  static auto next = Next<FcConfig* (*)()>("FcInitLoadConfigAndFonts");
  return next();
}
FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp,
                      FcResult* result) {
  ++gFontconfigCalls;
  static auto next =
      Next<FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*)>("FcFontSort");
  return next(config, p, trim, csp, result);
}
FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
  ++gFontconfigCalls;
  static auto next = Next<FcPattern* (*)(FcConfig*, FcPattern*, FcResult*)>("FcFontMatch");
  return next(config, p, result);
}
}

namespace zeb {
namespace {

constexpr int kItems = 20;
constexpr char kClassic[] = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}";
constexpr char kMap3270[] = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}";

std::string Id(char kind, int i) {
  char id[40];
  std::snprintf(id, sizeof id, "{%c0000000-0000-4000-8000-%012d}", kind, i);
  return id;
}

// The element <tag Name="name" ...>...</tag> of a built-in file of web/.
std::string BuiltIn(const char* file, const std::string& tag, const std::string& name) {
  const std::string all = testing::ReadFile(bench::kSourceDir / "web" / file);
  const size_t from = all.find("<" + tag + " Name=\"" + name + "\"");
  const size_t to = all.find("</" + tag + ">", from) + tag.size() + 3;
  if (from == std::string::npos || to < from) std::abort();
  return all.substr(from, to - from);
}

// A group file of kItems copies of an element's content, each named
// prefix N with its own Id (of the kind letter idKind) and the attributes
// attrs.
std::string Copies(const std::string& group, const std::string& element, const std::string& prefix,
                   const std::string& attrs, char idKind) {
  const size_t tagEnd = element.find_first_of(" >", 1);
  const std::string tag = element.substr(1, tagEnd - 1);
  const size_t body = element.find('>') + 1;
  const std::string inner = element.substr(body, element.rfind("</") - body);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + group + ">\n";
  for (int i = 0; i < kItems; ++i)
    text += "<" + tag + " Name=\"" + prefix + std::to_string(i) + "\"" + attrs + " Id=\"" +
            Id(idKind, i) + "\">" + inner + "</" + tag + ">\n";
  return text + "</" + group + ">\n";
}

const std::string& ClassicText() {
  static const std::string text = BuiltIn("basescrn.xml", "ScreenLayout", "Classic");
  return text;
}
const std::string& Halvern3270() {
  static const std::string text = BuiltIn("basekbmap.xml", "KeyboardMap", "Halvern 3270");
  return text;
}
const std::string& Halvern5250() {
  static const std::string text = BuiltIn("basekbmap.xml", "KeyboardMap", "Halvern 5250");
  return text;
}

// ---- Screen styles ----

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

// The preview request's work on a posted body: its answer.
std::string PreviewAnswer(const std::string& body) {
  TFormFields fields(SplitFormFields(body));
  TScreenProps props;
  props.SelectStyle(0);
  FormToProps(ReadForm(fields), props);
  return TScreenPreview::Answer(props, TScreenPreview::ReadCanvas(fields));
}

void BM_ScrPreviewAnswer(benchmark::State& state) {
  const std::string body = PreviewBody();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = PreviewAnswer(body);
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

// The mean wall time of n runs of a command, in ms; -1 when it fails.
double CommandMs(const char* command, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (std::system(command) != 0) return -1;
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count() / n;
}

double ColdBuildMs(int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(TFontCatalog::Build());
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count() / n;
}

// ---- Keyboard maps ----

// A user whose keyboard file holds 20 copies of the 5250 map.
bench::TConfigFolder& KeyboardFolder() {
  static bench::TConfigFolder folder(
      "zebkbd", {{"KeyboardMaps", "keyboards.xml",
                  Copies("KeyboardMaps", Halvern5250(), "Keys ", " Kind=\"TN5250\"", 'D')}});
  return folder;
}

TXmlNode BuiltInNode() {
  static const TXmlNode node = ConfigDocumentRoot(Halvern5250(), "KeyboardMap");
  return node;
}

// The posted state of the built-in 5250 map, as the page sends it back.
std::string PostedKeyboardState() {
  TKeyboardMap shown;
  shown.Load(BuiltInNode());
  return shown.State();
}

// The store of one posted map: read, built, the old item (map 7) replaced
// and the file saved. Empty, or what failed.
std::string SavePostedMap(TZebConfig& store, const std::string& posted) {
  static const std::string id = Id('D', 7);
  TKeyboardMap map;
  map.ReadState(posted);
  const TXMLKeyboardMap item = KeyboardMapFromXml(map.BuildMap());
  const TXmlNode root = store.GetKeyboardMaps().Node();
  const TXMLKeyboardMap old = store.FindKeyboardMapById(id, "", false);
  if (!old) return "no such map";
  const TXmlNode built = item.Node();
  built.SetAttribute("Id", id);
  built.SetAttribute("Kind", "TN5250");
  built.SetAttribute("Name", "Keys 7");
  built.SetAttribute("Owner", old.Node().AttributeText("Owner"));
  built.SetAttribute("Url", old.Node().AttributeText("Url"));
  TConfigEdit edit(store, root);
  edit.Remove(old.Node());
  edit.Append(built);
  std::string error;
  if (edit.Commit(error) != TConfigEdit::TResult::Saved) return error.empty() ? "not saved" : error;
  return {};
}

void BM_KeyboardState(benchmark::State& state) {
  TKeyboardMap map;
  map.Load(BuiltInNode());
  for (auto _ : state) {
    std::string json = map.State();
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_KeyboardState)->Unit(benchmark::kMicrosecond);

void BM_KeyboardLoadAndState(benchmark::State& state) {
  const TXmlNode node = BuiltInNode();
  for (auto _ : state) {
    TKeyboardMap map;
    map.Load(node);
    std::string json = map.State();
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_KeyboardLoadAndState)->Unit(benchmark::kMicrosecond);

void BM_KeyboardReadAndBuild(benchmark::State& state) {
  const std::string posted = PostedKeyboardState();
  for (auto _ : state) {
    TKeyboardMap map;
    map.ReadState(posted);
    std::string xml = map.BuildMap();
    benchmark::DoNotOptimize(xml);
  }
}
BENCHMARK(BM_KeyboardReadAndBuild)->Unit(benchmark::kMicrosecond);

// The group is read before the loop, as the page's store has it already.
void BM_KeyboardPostAndSave(benchmark::State& state) {
  auto store = KeyboardFolder().Store();
  store->GetKeyboardMaps();
  const std::string posted = PostedKeyboardState();
  for (auto _ : state) {
    const std::string error = SavePostedMap(*store, posted);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}
BENCHMARK(BM_KeyboardPostAndSave)->Unit(benchmark::kMicrosecond);

void BM_KeyboardAtomicGroupSave(benchmark::State& state) {
  auto store = KeyboardFolder().Store();
  const TXmlNode doc = store->GetKeyboardMaps().Node();
  for (auto _ : state) {
    std::string error = store->Save(doc);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}
BENCHMARK(BM_KeyboardAtomicGroupSave)->Unit(benchmark::kMicrosecond);

// ---- Printer layouts ----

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

TFormFields PostedPrinterForm() {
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

// The metrics request's work on a posted form: its answer.
std::string MetricsAnswer(const TPrinterSnapshot& dests, const TFormFields& fields) {
  TPrintEditor editor(dests);
  editor.SetForm(ReadPrintForm(fields));
  return editor.MetricsJson();
}

// The faces listed and the posted face measured, once.
void WarmPrinter() {
  static const bool warm = [] {
    PrinterFaces();
    return !MetricsAnswer(Destinations(), PostedPrinterForm()).empty();
  }();
  benchmark::DoNotOptimize(warm);
}

void BM_PrnMetricsAnswer(benchmark::State& state) {
  WarmPrinter();
  TPrinterSnapshot dests = Destinations();
  TFormFields fields = PostedPrinterForm();
  for (auto _ : state) {
    std::string json = MetricsAnswer(dests, fields);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PrnMetricsAnswer);

// The peer: the printer output's own measure of the same setup.
void BM_PrinterMetricsPeer(benchmark::State& state) {
  WarmPrinter();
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
  WarmPrinter();
  TPrinterSnapshot dests = Destinations();
  TPrintEditorForm form = ReadPrintForm(PostedPrinterForm());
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
  WarmPrinter();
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

// ---- The editor pages ----

// 20 screen styles (copies of Classic's rules) and 20 keyboard maps (copies
// of the built-in 3270 map) of the user.
bench::TConfigFolder& PagesFolder() {
  static bench::TConfigFolder folder(
      "zebeditors",
      {{"ScreenLayouts", "screens.xml", Copies("ScreenLayouts", ClassicText(), "Style ", "", 'B')},
       {"KeyboardMaps", "keyboards.xml",
        Copies("KeyboardMaps", Halvern3270(), "Map ", " Kind=\"TN3270\"", 'C')},
       {"PrinterLayouts", "printers.xml", "<PrinterLayouts/>\n"}});
  return folder;
}

const std::string kEditScreenStyle = "/editscrs?rqType=Edit&SCRID=" + Id('B', kItems / 2);
const std::string kEditKeyboardMap =
    "/editkeyb?rqType=Edit&Kind=TN3270&KBDID=" + Id('C', kItems / 2);

// The web application on the pages' folder with one session; Get answers
// a GET of target.
struct TPages {
  TPages() : app(PagesFolder()), session(app.NewSession()) {}
  TAnswer Get(const std::string& target) { return app.Run(*session, "GET", target); }
  bench::TInProcessApp app;
  std::shared_ptr<TWebSession> session;
};

// A warm GET of target, repeated; its page size and the fontconfig calls
// of the timed requests as counters.
void WarmGet(benchmark::State& state, const std::string& target) {
  TPages pages;
  TAnswer first = pages.Get(target);
  if (first.status != 200) {
    state.SkipWithError((target + " answered " + std::to_string(first.status)).c_str());
    return;
  }
  const long calls = gFontconfigCalls.load();
  const int builds = TFontCatalog::BuildCount();
  size_t bytes = 0;
  for (auto _ : state) {
    TAnswer answer = pages.Get(target);
    if (answer.status != 200) state.SkipWithError("the page did not answer 200");
    bytes = answer.body ? answer.body->size() : 0;
    benchmark::DoNotOptimize(answer.body);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.counters["fontconfig_calls"] = static_cast<double>(gFontconfigCalls.load() - calls);
  state.counters["catalogue_builds"] = static_cast<double>(TFontCatalog::BuildCount() - builds);
  state.counters["fontconfig_calls_process"] = static_cast<double>(gFontconfigCalls.load());
}

// The pages, and their peers the list pages of the same documents.
void RegisterPageBenchmarks() {
  const std::pair<const char*, std::string> pages[] = {
      {"BM_EditScreenStyleWarm", kEditScreenStyle},
      {"BM_CopyBuiltInScreenStyleWarm", std::string("/editscrs?rqType=Copy&SCRID=") + kClassic},
      {"BM_EditKeyboardMapWarm", kEditKeyboardMap},
      {"BM_CopyBuiltInKeyboardMapWarm",
       std::string("/editkeyb?rqType=Copy&Kind=TN3270&KBDID=") + kMap3270},
      {"BM_ListScreenStyles", "/listscrs"},
      {"BM_ListKeyboardMaps", "/listkeyb"},
  };
  for (const auto& [name, target] : pages)
    benchmark::RegisterBenchmark(name, WarmGet, target)->Unit(benchmark::kMicrosecond);
}

// ---- Figures after the run ----

void PrintRatios(const bench::TFigureReporter& figures) {
  auto ms = [&](const char* name) { return figures.Ms(name); };
  if (ms("BM_FontCatalogCold/iterations:20") > 0) {
    const double peer =
        CommandMs("fc-list : family spacing fontformat charset > /dev/null 2>&1", 20);
    const double own = ColdBuildMs(20);
    std::printf(
        "font catalogue cold build %.2f ms, fc-list : family spacing fontformat charset %.2f ms "
        "(wall, mean of 20): ratio %.2f (budget 1.5)\n",
        own, peer, peer > 0 ? own / peer : 0.0);
  }
  if (ms("BM_KeyboardPostAndSave") > 0 && ms("BM_KeyboardAtomicGroupSave") > 0)
    std::printf(
        "keyboard map store / atomic save of the group: %.2f (%.3f ms / %.3f ms; budget 1.5)\n",
        ms("BM_KeyboardPostAndSave") / ms("BM_KeyboardAtomicGroupSave"),
        ms("BM_KeyboardPostAndSave"), ms("BM_KeyboardAtomicGroupSave"));
  if (ms("BM_PrnMetricsAnswer") > 0 && ms("BM_PrinterMetricsPeer") > 0)
    std::printf("printer metrics answer / printer output's measure: %.1f (%.1f us / %.3f us)\n",
                ms("BM_PrnMetricsAnswer") / ms("BM_PrinterMetricsPeer"),
                ms("BM_PrnMetricsAnswer") * 1000, ms("BM_PrinterMetricsPeer") * 1000);
}

// ---- The --fixed form ----

// One operation: made and warmed up outside the counted function, Run
// inside.
struct TOperation {
  virtual ~TOperation() = default;
  virtual void Run(long i) = 0;
};

struct TScrPreviewOp : TOperation {
  TScrPreviewOp() : body(PreviewBody()) { Run(0); }
  void Run(long) override { benchmark::DoNotOptimize(PreviewAnswer(body)); }
  std::string body;
};
struct TFontCatalogWarmOp : TOperation {
  TFontCatalogWarmOp() { Run(0); }
  void Run(long) override { benchmark::DoNotOptimize(TFontCatalog::Get().Faces().size()); }
};
struct TKbdStateOp : TOperation {
  TKbdStateOp() {
    map.Load(BuiltInNode());
    Run(0);
  }
  void Run(long) override { benchmark::DoNotOptimize(map.State()); }
  TKeyboardMap map;
};
struct TKbdSaveOp : TOperation {
  TKbdSaveOp() : store(KeyboardFolder().Store()), posted(PostedKeyboardState()) { Run(0); }
  void Run(long) override {
    if (!SavePostedMap(*store, posted).empty()) std::abort();
  }
  std::unique_ptr<TZebConfig> store;
  std::string posted;
};
struct TPrnMetricsOp : TOperation {
  TPrnMetricsOp() : dests(Destinations()), fields(PostedPrinterForm()) {
    WarmPrinter();
    Run(0);
  }
  void Run(long) override { benchmark::DoNotOptimize(MetricsAnswer(dests, fields)); }
  TPrinterSnapshot dests;
  TFormFields fields;
};
struct TEditGetOp : TOperation {
  explicit TEditGetOp(std::string t) : target(std::move(t)) { Run(0); }
  void Run(long) override {
    if (pages.Get(target).status != 200) std::abort();
  }
  std::string target;
  TPages pages;
};

std::unique_ptr<TOperation> OperationNamed(const std::string& name) {
  if (name == "scrpreview") return std::make_unique<TScrPreviewOp>();
  if (name == "fontcatalog_warm") return std::make_unique<TFontCatalogWarmOp>();
  if (name == "kbdstate") return std::make_unique<TKbdStateOp>();
  if (name == "kbdsave") return std::make_unique<TKbdSaveOp>();
  if (name == "prnmetrics") return std::make_unique<TPrnMetricsOp>();
  if (name == "editget_scrs") return std::make_unique<TEditGetOp>(kEditScreenStyle);
  if (name == "editget_keyb") return std::make_unique<TEditGetOp>(kEditKeyboardMap);
  return nullptr;
}

}  // namespace
}  // namespace zeb

// What callgrind counts (--toggle-collect=zeb_editors_measure).
extern "C" __attribute__((noinline)) void zeb_editors_measure(zeb::TOperation* op, long i) {
  op->Run(i);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fixed") {
    auto op = zeb::OperationNamed(argv[2]);
    if (!op) return 2;
    for (long i = 0, n = std::atol(argv[3]); i < n; ++i) zeb_editors_measure(op.get(), i);
    return 0;
  }
  zeb::RegisterPageBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zeb::bench::TFigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zeb::PrintRatios(reporter);
  return 0;
}
