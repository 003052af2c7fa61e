// The keyboard map editor's server work:
// - the state the page gets for the built-in 5250 map (66 functions):
//   State() alone, and with the Load that makes the map;
// - a store of that map posted back: ReadState + BuildMap, the item read,
//   then the old item replaced and the 20-map file saved under one
//   TConfigEdit, against an atomic save of the same group
//   (BM_KeyboardAtomicGroupSave), the figure the first is held to (1.5x).
//
//   bench_editor_keyboard [Google Benchmark options]
//   (pin it to one core, taskset -c N, for steady ratios)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebConfigHome.h"
#include "config/uZebXmlParse.h"
#include "controls/uVxKeyboardMap.h"
#include "controls/uZebLoadConfig.h"
#include "tests/config/TestWebStore.h"

namespace zeb {
namespace {

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();
constexpr int kMaps = 20;

std::filesystem::path FastTemp() {
  std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

std::string MapId(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "{4B0F1D2E-0000-4000-8000-%012d}", i);
  return id;
}

// The built-in 5250 map's element text.
const std::string& Halvern5250() {
  static const std::string text = [] {
    const std::string all = testing::ReadFile(kSource / "web" / "basekbmap.xml");
    const size_t start = all.find("<KeyboardMap Name=\"Halvern 5250\"");
    const size_t end = all.find("</KeyboardMap>", start) + 14;
    return all.substr(start, end - start);
  }();
  return text;
}

// A user folder whose keyboard file holds 20 copies of the 5250 map.
struct Fixture {
  std::filesystem::path base, root, file;
  std::shared_ptr<const TFileStore> files;
  std::shared_ptr<TZebConfigHome> home;
  std::string original;

  Fixture() {
    std::string tmpl = (FastTemp() / "zebkbdXXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    root = base / "config";
    const auto userDir = root / TUserIdentity::FromProcess(true).folderKey;
    std::filesystem::create_directories(userDir);
    testing::WriteFile(
        root / "globals.xml",
        "<Globals><ConfigFile FileType=\"KeyboardMaps\" Url=\"keyboards.xml\" Owner=\"User\"/>"
        "<ConnPrefs ShowSplash=\"false\" SessionTimeout=\"30\"/></Globals>");
    file = userDir / "keyboards.xml";
    original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeyboardMaps>\n";
    for (int i = 0; i < kMaps; ++i) {
      std::string item = Halvern5250();
      item.replace(item.find("Halvern 5250"), 12, "Keys " + std::to_string(i));
      const size_t id = item.find("Id=\"") + 4;
      item.replace(id, item.find('"', id) - id, MapId(i));
      original += item + "\n";
    }
    original += "</KeyboardMaps>\n";
    testing::WriteFile(file, original);
    files = testing::WebStoreFrom(kSource / "web");
    home = TZebConfigHome::Start({root, base / "secret.key"}, files);
  }
  ~Fixture() { std::filesystem::remove_all(base); }
  std::unique_ptr<TZebConfig> Store() {
    return std::make_unique<TZebConfig>(home, TUserIdentity::FromProcess(true));
  }
  void Reset() { testing::WriteFile(file, original); }
};

Fixture& Shared() {
  static Fixture fx;
  return fx;
}

TXmlNode BuiltInNode() {
  static const TXmlNode node = ConfigDocumentRoot(Halvern5250(), "KeyboardMap");
  return node;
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
  TKeyboardMap shown;
  shown.Load(BuiltInNode());
  const std::string posted = shown.State();
  for (auto _ : state) {
    TKeyboardMap map;
    map.ReadState(posted);
    std::string xml = map.BuildMap();
    benchmark::DoNotOptimize(xml);
  }
}
BENCHMARK(BM_KeyboardReadAndBuild)->Unit(benchmark::kMicrosecond);

// The store of one posted map: read, built, the old item replaced and the
// file saved.
void BM_KeyboardPostAndSave(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  TKeyboardMap shown;
  shown.Load(BuiltInNode());
  const std::string posted = shown.State();
  const std::string id = MapId(7);
  for (auto _ : state) {
    TKeyboardMap map;
    map.ReadState(posted);
    const TXMLKeyboardMap item = KeyboardMapFromXml(map.BuildMap());
    const TXmlNode root = store->GetKeyboardMaps().Node();
    const TXMLKeyboardMap old = store->FindKeyboardMapById(id, "", false);
    if (!old) {
      state.SkipWithError("no such map");
      break;
    }
    const TXmlNode built = item.Node();
    built.SetAttribute("Id", id);
    built.SetAttribute("Kind", "TN5250");
    built.SetAttribute("Name", "Keys 7");
    built.SetAttribute("Owner", old.Node().AttributeText("Owner"));
    built.SetAttribute("Url", old.Node().AttributeText("Url"));
    TConfigEdit edit(*store, root);
    edit.Remove(old.Node());
    edit.Append(built);
    std::string error;
    if (edit.Commit(error) != TConfigEdit::TResult::Saved) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}
BENCHMARK(BM_KeyboardPostAndSave)->Unit(benchmark::kMicrosecond);

void BM_KeyboardAtomicGroupSave(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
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

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
