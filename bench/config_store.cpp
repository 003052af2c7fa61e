// The configuration store against plain libxml2 on the same files, in the
// same run:
// - load and merge: BuildGroups plus the working document of every group
//   (4 groups of 250 items, about 1.5 MB) against xmlReadFile of the files;
//   once as a page finds them (nothing changed: each file's identity looked
//   at, none read), once with every file read again;
// - save: an atomic save of a 250-item group against xmlSaveFile of the same
//   document, both on tmpfs (/dev/shm when there is one);
// - a typed attribute read, and FindScreenLayoutById among 1000 layouts.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <string>

#include "config/uZebConfig.h"
#include "tests/config/TestWebStore.h"

namespace zeb {
namespace {

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();

std::filesystem::path FastTemp() {
  std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

std::string Connection(int i) {
  std::string n = std::to_string(i);
  return "<Connection Name=\"Host " + n + "\" Kind=\"TN3270\" Types=\"Screen Printer\" Id=\"{C-" +
         n + "}\"><Host Address=\"host" + n +
         ".example.com\" GatewayIP=\"\" GatewayPort=\"24\" Port=\"23\" KeepAlive=\"True\" "
         "Dump=\"False\" Extended=\"True\" SSL=\"False\"/><Socks Version=\"svNoSocks\" "
         "Authentication=\"saNoAuthentication\" Host=\"\" Port=\"1080\" UserId=\"\" "
         "Password=\"\"/><CharacterTable UseExternalFile=\"False\" Name=\"\" CodePage=\"United "
         "States [CP037/2]\"/><DisplayTerminal Type=\"IBM-3278-2-E\" Extended=\"True\" "
         "LUName=\"LU" +
         n +
         "\" UserId=\"\" Password=\"\" Resolution=\"\"/><PrinterTerminal Type=\"\" "
         "TNAssociated=\"False\" LUName=\"PR" +
         n +
         "\"><MessageQueue Name=\"\" Library=\"\" SCSLib=\"\"/><PrinterSettings Model=\"\" "
         "Paper=\"\" Envelope=\"\"/></PrinterTerminal><ConnPrefs ScreenLayout=\"\" "
         "PrinterLayout=\"\" KeyboardMap=\"\" EmulationKind=\"HTML\" AutoDisplaySessions=\"0\" "
         "AutoPrinterSession=\"0\"/></Connection>\n";
}

std::string ScreenLayout(int i) {
  std::string s = "<ScreenLayout Name=\"Layout " + std::to_string(i) + "\" Id=\"{S-" +
                  std::to_string(i) + "}\"><FieldMapping>";
  for (const char* c : {"Lime", "Blue", "Aqua", "Red", "Yellow", "Fuchsia", "White"})
    s += std::string("<FieldMap><Input ExtColor=\"") + c +
         "\"/><Output Color=\"-16777208\" BackColor=\"0\" Attribute=\"bold\"/></FieldMap>";
  for (int k = 0; k < 6; ++k)
    s += "<FieldMap><Input High=\"True\" Unprotected=\"False\"/><Output Color=\"255\" "
         "Attribute=\"\"/></FieldMap>";
  return s +
         "</FieldMapping><General><Font Name=\"Halvern\" Mono=\"True\" Encoding=\"Western\" "
         "Size=\"10\" Auto=\"True\" ChSpacing=\"0\"/><Screen ReverseVideo=\"3D\" "
         "UnprotectedField=\"3D\" Cursor=\"Block\"/></General></ScreenLayout>\n";
}

std::string PrinterLayout(int i) {
  return "<PrinterLayout Name=\"Printer " + std::to_string(i) + "\" Id=\"{P-" + std::to_string(i) +
         "}\" Orientation=\"poLandscape\" Printer=\"lp" + std::to_string(i) +
         "\" Lines=\"66\" Columns=\"132\" Space=\"0\"><Margins Left=\"1.5\" Right=\"1.5\" "
         "Top=\"1\" Bottom=\"1\"/><Font Name=\"Courier New\" Size=\"8\" "
         "Encoding=\"Western\"/></PrinterLayout>\n";
}

std::string KeyboardMap(int i) {
  std::string s = "<KeyboardMap Name=\"Keys " + std::to_string(i) + "\" Kind=\"TN3270\" Id=\"{K-" +
                  std::to_string(i) + "}\">";
  for (int k = 0; k < 20; ++k)
    s += "<KeyMap><HostKey FunctionName=\"PF" + std::to_string(k + 1) + "\" AidKey=\"PF" +
         std::to_string(k + 1) +
         "\"/><MappedKeys LShift=\"False\" RShift=\"False\" LControl=\"False\" "
         "RControl=\"False\" LMenu=\"False\" RMenu=\"False\" NumLock=\"False\" ScanCode=\"" +
         std::to_string(59 + k) + "\"/></KeyMap>";
  return s + "</KeyboardMap>\n";
}

struct Fixture {
  std::filesystem::path base;
  std::filesystem::path root;
  std::shared_ptr<TZebConfigHome> home;
  std::vector<std::filesystem::path> files;

  explicit Fixture(int items) {
    std::string tmpl = (FastTemp() / "zebbenchXXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    root = base / "config";
    std::filesystem::create_directories(root / "bench");
    testing::WriteFile(
        root / "globals.xml",
        "<Globals><ConfigFile FileType=\"Connections\" Url=\"c.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"ScreenLayouts\" Url=\"s.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"PrinterLayouts\" Url=\"p.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"KeyboardMaps\" Url=\"k.xml\" Owner=\"User\"/></Globals>");
    struct Kind {
      const char* file;
      const char* root;
      std::string (*item)(int);
    } kinds[] = {{"c.xml", "Connections", Connection},
                 {"s.xml", "ScreenLayouts", ScreenLayout},
                 {"p.xml", "PrinterLayouts", PrinterLayout},
                 {"k.xml", "KeyboardMaps", KeyboardMap}};
    for (const Kind& k : kinds) {
      std::string text =
          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + k.root + ">\n";
      for (int i = 0; i < items; ++i) text += k.item(i);
      text += std::string("</") + k.root + ">\n";
      files.push_back(root / "bench" / k.file);
      testing::WriteFile(files.back(), text);
    }
    home =
        TZebConfigHome::Start({root, base / "secret.key"}, testing::WebStoreFrom(kSource / "web"));
  }
  ~Fixture() { std::filesystem::remove_all(base); }
  std::unique_ptr<TZebConfig> Store() {
    return std::make_unique<TZebConfig>(home, TUserIdentity::ForName("bench", true));
  }
  size_t Bytes() const {
    size_t n = 0;
    for (auto& f : files) n += std::filesystem::file_size(f);
    return n;
  }
};

// libxml2's own loader, taken before the configuration model puts its
// refusing one in place (xmlReadFile opens files through it).
const xmlExternalEntityLoader kPlainLoader = xmlGetExternalEntityLoader();

void BM_PlainXmlReadFile(benchmark::State& state) {
  Fixture fx(250);
  xmlExternalEntityLoader ours = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(kPlainLoader);
  for (auto _ : state)
    for (auto& f : fx.files) {
      xmlDocPtr doc = xmlReadFile(f.c_str(), nullptr, 0);
      benchmark::DoNotOptimize(doc);
      if (!doc) state.SkipWithError("xmlReadFile failed");
      xmlFreeDoc(doc);
    }
  xmlSetExternalEntityLoader(ours);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.Bytes()));
}
BENCHMARK(BM_PlainXmlReadFile)->Unit(benchmark::kMillisecond);

void BM_BuildGroupsAndDocuments(benchmark::State& state) {
  Fixture fx(250);
  auto store = fx.Store();
  for (auto _ : state) {
    store->BuildGroups();
    for (auto& g : store->Groups()) benchmark::DoNotOptimize(g->GetDocument());
  }
  state.counters["file_bytes"] = static_cast<double>(fx.Bytes());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.Bytes()));
}
BENCHMARK(BM_BuildGroupsAndDocuments)->Unit(benchmark::kMillisecond);

// The same when every file is read again (a store that forgot its groups).
void BM_BuildGroupsAndDocumentsFromDisk(benchmark::State& state) {
  Fixture fx(250);
  auto store = fx.Store();
  for (auto _ : state) {
    store->ClearGroups();
    store->BuildGroups();
    for (auto& g : store->Groups()) benchmark::DoNotOptimize(g->GetDocument());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.Bytes()));
}
BENCHMARK(BM_BuildGroupsAndDocumentsFromDisk)->Unit(benchmark::kMillisecond);

void BM_PlainXmlSaveFile(benchmark::State& state) {
  Fixture fx(250);
  auto store = fx.Store();
  XmlDocPtr doc = LoadXmlFile(fx.files[0]);
  std::filesystem::path out = fx.base / "plain.xml";
  for (auto _ : state) benchmark::DoNotOptimize(xmlSaveFile(out.c_str(), doc->Get()));
}
BENCHMARK(BM_PlainXmlSaveFile)->Unit(benchmark::kMillisecond);

void BM_AtomicGroupSave(benchmark::State& state) {
  Fixture fx(250);
  auto store = fx.Store();
  TXmlNode doc = store->GetConnections().Node();
  for (auto _ : state) {
    std::string error = store->Save(doc);
    if (!error.empty()) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_AtomicGroupSave)->Unit(benchmark::kMillisecond);

void BM_TypedAttributeRead(benchmark::State& state) {
  TXMLConnection c = ConnectionFromXml(Connection(7));
  TXMLHost host = c.Host();
  for (auto _ : state) benchmark::DoNotOptimize(host.Port().Get());
}
BENCHMARK(BM_TypedAttributeRead);

void BM_TypedBooleanRead(benchmark::State& state) {
  TXMLConnection c = ConnectionFromXml(Connection(7));
  TXMLHost host = c.Host();
  for (auto _ : state) benchmark::DoNotOptimize(host.SSL().Get());
}
BENCHMARK(BM_TypedBooleanRead);

void BM_FindScreenLayoutById(benchmark::State& state) {
  Fixture fx(1000);
  auto store = fx.Store();
  store->GetScreenLayouts();
  for (auto _ : state) benchmark::DoNotOptimize(store->FindScreenLayoutById("{S-999}", false));
}
BENCHMARK(BM_FindScreenLayoutById)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zeb

BENCHMARK_MAIN();
