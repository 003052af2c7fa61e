// The item editor pages' server work: a warm GET of the screen style editor
// (editscrs) and of the keyboard map editor (editkeyb) through the web
// application in-process, on a configuration of 20 screen styles and 20
// keyboard maps of the user beside the built-in ones, on tmpfs (/dev/shm
// when there is one). Warm: the sheets are compiled and the font catalogue
// built by a first request before the timed loop; the loop counts the
// fontconfig calls made on the requests (fontconfig_calls, which must stay
// 0: the catalogue is warm); fontconfig_calls_process, those of the whole
// process, shows that the calls are seen, and catalogue_builds that the
// catalogue was built once. The list page of the same document is the peer
// (listscrs, listkeyb): the editor page costs the sheet plus the editor's
// state.
//
//   bench_editor_pages [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/uZebConfig.h"
#include "config/uZebFontCatalog.h"
#include "platform/uZebStrand.h"
#include "tests/config/TestWebStore.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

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

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();
constexpr int kItems = 20;
constexpr char kClassic[] = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}";
constexpr char kMap3270[] = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}";

std::filesystem::path FastTemp() {
  std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

std::string Id(char kind, int i) {
  char id[40];
  std::snprintf(id, sizeof id, "{%c0000000-0000-4000-8000-%012d}", kind, i);
  return id;
}

// The user's screen styles: each a copy of the built-in Classic's rules.
std::string ScreensText() {
  std::string base = testing::ReadFile(kSource / "web" / "basescrn.xml");
  size_t open = base.find("<ScreenLayout ");
  size_t body = base.find('>', open) + 1;
  size_t end = base.find("</ScreenLayout>", body);
  std::string inner = base.substr(body, end - body);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScreenLayouts>\n";
  for (int i = 0; i < kItems; ++i)
    text += "<ScreenLayout Name=\"Style " + std::to_string(i) + "\" Id=\"" + Id('B', i) + "\">" +
            inner + "</ScreenLayout>\n";
  return text + "</ScreenLayouts>\n";
}

// The user's keyboard maps: each a copy of the built-in 3270 map.
std::string KeyboardsText() {
  std::string base = testing::ReadFile(kSource / "web" / "basekbmap.xml");
  size_t open = base.find("<KeyboardMap ");
  size_t body = base.find('>', open) + 1;
  size_t end = base.find("</KeyboardMap>", body);
  std::string inner = base.substr(body, end - body);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeyboardMaps>\n";
  for (int i = 0; i < kItems; ++i)
    text += "<KeyboardMap Name=\"Map " + std::to_string(i) + "\" Kind=\"TN3270\" Id=\"" +
            Id('C', i) + "\">" + inner + "</KeyboardMap>\n";
  return text + "</KeyboardMaps>\n";
}

struct Fixture {
  std::filesystem::path base, root, userDir;
  std::shared_ptr<const TFileStore> files;
  std::shared_ptr<TZebConfigHome> home;

  Fixture() {
    std::string tmpl = (FastTemp() / "zebeditorsXXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    root = base / "config";
    userDir = root / TUserIdentity::FromProcess(true).folderKey;
    std::filesystem::create_directories(userDir);
    testing::WriteFile(
        root / "globals.xml",
        "<Globals>"
        "<ConfigFile FileType=\"ScreenLayouts\" Url=\"screens.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"KeyboardMaps\" Url=\"keyboards.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"PrinterLayouts\" Url=\"printers.xml\" Owner=\"User\"/>"
        "<ConnPrefs ShowSplash=\"false\" SessionTimeout=\"30\"/></Globals>");
    testing::WriteFile(userDir / "screens.xml", ScreensText());
    testing::WriteFile(userDir / "keyboards.xml", KeyboardsText());
    files = testing::WebStoreFrom(kSource / "web");
    home = TZebConfigHome::Start({root, base / "secret.key"}, files);
  }
  ~Fixture() { std::filesystem::remove_all(base); }
};

Fixture& Shared() {
  static Fixture fx;
  return fx;
}

struct App {
  explicit App(Fixture& fx) : pool(2) {
    TWebAppSettings settings;
    settings.config.configPath = fx.root;
    module = std::make_shared<TWebAppModule>(*fx.files, fx.home, settings, pool);
    dispatcher = std::make_shared<TWebDispatcher>();
    sessions = std::make_shared<TSessionService>();
    InstallWebApplication(*dispatcher, *sessions, module);
    app = std::make_shared<TEwWebApplication>(dispatcher, sessions);
    bool isNew = false;
    session = sessions->Acquire("", &isNew);
  }
  TAnswer Get(const std::string& target) {
    TRequestHead head;
    head.method = "GET";
    head.target = target;
    TBindStrings vars;
    BuildBindStrings(head, "bench", vars);
    return app->Dispatch(*session, vars);
  }

  TZebIoPool pool;
  std::shared_ptr<TWebAppModule> module;
  std::shared_ptr<TWebDispatcher> dispatcher;
  std::shared_ptr<TSessionService> sessions;
  std::shared_ptr<TEwWebApplication> app;
  std::shared_ptr<TWebSession> session;
};

// A warm GET of target, repeated; its page size and the fontconfig calls
// of the timed requests as counters.
void WarmGet(benchmark::State& state, const std::string& target) {
  App app(Shared());
  TAnswer first = app.Get(target);
  if (first.status != 200) {
    state.SkipWithError((target + " answered " + std::to_string(first.status)).c_str());
    return;
  }
  long calls = gFontconfigCalls.load();
  size_t bytes = 0;
  for (auto _ : state) {
    TAnswer answer = app.Get(target);
    if (answer.status != 200) state.SkipWithError("the page did not answer 200");
    bytes = answer.body ? answer.body->size() : 0;
    benchmark::DoNotOptimize(answer.body);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.counters["fontconfig_calls"] = static_cast<double>(gFontconfigCalls.load() - calls);
  state.counters["catalogue_builds"] = static_cast<double>(TFontCatalog::BuildCount());
  state.counters["fontconfig_calls_process"] = static_cast<double>(gFontconfigCalls.load());
}

void BM_EditScreenStyleWarm(benchmark::State& state) {
  WarmGet(state, "/editscrs?rqType=Edit&SCRID=" + Id('B', kItems / 2));
}
BENCHMARK(BM_EditScreenStyleWarm)->Unit(benchmark::kMicrosecond);

void BM_CopyBuiltInScreenStyleWarm(benchmark::State& state) {
  WarmGet(state, std::string("/editscrs?rqType=Copy&SCRID=") + kClassic);
}
BENCHMARK(BM_CopyBuiltInScreenStyleWarm)->Unit(benchmark::kMicrosecond);

void BM_EditKeyboardMapWarm(benchmark::State& state) {
  WarmGet(state, "/editkeyb?rqType=Edit&Kind=TN3270&KBDID=" + Id('C', kItems / 2));
}
BENCHMARK(BM_EditKeyboardMapWarm)->Unit(benchmark::kMicrosecond);

void BM_CopyBuiltInKeyboardMapWarm(benchmark::State& state) {
  WarmGet(state, std::string("/editkeyb?rqType=Copy&Kind=TN3270&KBDID=") + kMap3270);
}
BENCHMARK(BM_CopyBuiltInKeyboardMapWarm)->Unit(benchmark::kMicrosecond);

// The peers: the list pages of the same documents.
void BM_ListScreenStyles(benchmark::State& state) {
  WarmGet(state, "/listscrs");
}
BENCHMARK(BM_ListScreenStyles)->Unit(benchmark::kMicrosecond);

void BM_ListKeyboardMaps(benchmark::State& state) {
  WarmGet(state, "/listkeyb");
}
BENCHMARK(BM_ListKeyboardMaps)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
