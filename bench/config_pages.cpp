// The configuration pages' server work, 250 connections, on tmpfs
// (/dev/shm when there is one), each with its peer of the same run:
// - the connection list: the list sheet over the working document (what the
//   page module does, called directly), and the page through the web
//   application in-process; xsltproc --timing on the same sheet and the same
//   prepared document is printed at the end with the ratio;
// - an editor's Modify of one connection (name rules, duplicate test, the
//   item built in a scratch document, TConfigEdit, save) against an atomic
//   save of the same group (BM_AtomicGroupSave);
// - a post refused by the name rules, which writes nothing: the rule called
//   directly, and the editor's post (POST /editcnxs) in-process;
// - the same Modify when the write fails (the file size limit makes write()
//   fail with EFBIG, which works as root too): the rollback;
// - an import of 4000 connections (about 1 MiB of XML) through POST
//   /importitem.cgi of the web application in-process (its checks are not
//   reachable otherwise), with the process's RSS growth.
//
//   bench_config_pages [Google Benchmark options]
//   (pin it to one core, taskset -c N, for steady ratios: xsltproc then runs
//   on the same core)
//   bench_config_pages --fixed OPERATION COUNT
// The second form runs one operation (list, modify, refused, refusedpost,
// rollback, import) COUNT times inside zeb_config_pages_measure, for instruction
// counts under callgrind (bench/callgrind_gate.py config_pages).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "bench/ConfigBench.h"
#include "config/uZebConfig.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebItemRules.h"
#include "config/uZebTransform.h"
#include "platform/uZebStrand.h"
#include "tests/config/TestWebStore.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb {
namespace {

constexpr int kConnections = 250;
constexpr int kImported = 4000;

std::string Connection(int i) {
  std::string n = std::to_string(i);
  char id[40];
  std::snprintf(id, sizeof id, "{3C0F1D2E-0000-4000-8000-%012d}", i);
  return "<Connection Name=\"Host " + n + "\" Kind=\"TN3270\" Types=\"Screen Printer\" Id=\"" + id +
         "\"><Host Address=\"host" + n +
         ".example.com\" GatewayIP=\"\" GatewayPort=\"24\" Port=\"23\" KeepAlive=\"true\" "
         "Dump=\"false\" Extended=\"true\" SSL=\"false\"/><Socks Version=\"svNoSocks\" "
         "Authentication=\"saNoAuthentication\" Host=\"\" Port=\"0\" UserId=\"\" "
         "Password=\"\"/><CharacterTable UseExternalFile=\"false\" Name=\"\" CodePage=\"United "
         "States [CP037/2]\"/><DisplayTerminal Type=\"IBM-3278-2-E\" Extended=\"true\" "
         "LUName=\"LU" +
         n +
         "\" UserId=\"\" Password=\"\" Resolution=\"\"/><PrinterTerminal Type=\"\" "
         "TNAssociated=\"false\" LUName=\"PR" +
         n +
         "\"><MessageQueue Name=\"\" Library=\"\" SCSLib=\"\"/><PrinterSettings Model=\"\" "
         "Paper=\"\" Envelope=\"\"/></PrinterTerminal><ConnPrefs ScreenLayout=\"\" "
         "PrinterLayout=\"\" KeyboardMap=\"\" EmulationKind=\"HTML\" AutoDisplaySessions=\"0\" "
         "AutoPrinterSession=\"0\"/></Connection>\n";
}

std::string ConnectionsText(int count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connections>\n";
  for (int i = 0; i < count; ++i) text += Connection(i);
  return text + "</Connections>\n";
}

// A file to import: 4000 connections of 260 bytes each, just under 1 MiB.
const std::string& ImportText() {
  static const std::string text = [] {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connections>\n";
    for (int i = 0; i < kImported; ++i) {
      std::string n = std::to_string(i);
      auto item = [&](const std::string& host) {
        return "<Connection Name=\"Imported " + n + "\" Kind=\"TN3270\" Types=\"Screen\" Id=\"{I-" +
               n + "}\"><Host Address=\"" + host +
               ".example.com\" Port=\"23\"/><Socks Version=\"svNoSocks\"/><DisplayTerminal "
               "Type=\"IBM-3278-2-E\"/><ConnPrefs EmulationKind=\"HTML\"/></Connection>\n";
      };
      std::string host = "h" + n;
      size_t size = item(host).size();
      if (size < 260) host += std::string(260 - size, 'x');
      t += item(host);
    }
    return t + "</Connections>\n";
  }();
  return text;
}

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A configuration folder of the process's user with 250 connections, the
// web files of the source tree, and the web application on it.
struct Fixture : bench::TConfigFolder {
  Fixture()
      : TConfigFolder("zebpages",
                      {{"Connections", "connections.xml", ConnectionsText(kConnections)}}),
        file(userDir / "connections.xml"),
        original(testing::ReadFile(file)) {}
  // Puts the connection file back as it was made.
  void Reset() { testing::WriteFile(file, original); }

  std::filesystem::path file;
  std::string original;
};

using App = bench::TInProcessApp;

Fixture& Shared() {
  static Fixture fx;
  return fx;
}

// An editor's Modify of connection `index`: the posted name through the
// rules and the duplicate test, a new element built in a scratch document
// with the next port, then the old one removed and the new one appended and
// saved under one TConfigEdit. Returns the edit's result.
TConfigEdit::TResult Modify(TZebConfig& store, int index, int port, std::string& error) {
  char id[40];
  std::snprintf(id, sizeof id, "{3C0F1D2E-0000-4000-8000-%012d}", index);
  TXmlNode root = store.GetConnections().Node();
  TXMLConnection found = store.FindConnectionById(id);
  if (!found) {
    error = "no such connection";
    return TConfigEdit::TResult::Failed;
  }
  TXmlNode old = found.Node();
  TNameCheck name = CheckItemName(" Host " + std::to_string(index) + " ");
  if (!name.error.empty() || FindDuplicateName(root, name.name, old)) {
    error = "refused";
    return TConfigEdit::TResult::Failed;
  }
  TXmlNode scratch = NewConnections().Node();
  TXmlNode built = scratch.AppendCopyOf(old);
  built.SetAttribute("Name", name.name);
  built.FindChild("Host").SetAttribute("Port", std::to_string(port));
  TConfigEdit edit(store, root);
  edit.Remove(old);
  edit.Append(built);
  return edit.Commit(error);
}

// A post whose name the rules refuse: the check, and nothing else happens.
bool Refused(TZebConfig& store) {
  TNameCheck name = CheckItemName("A/B");
  if (!name.error.empty()) return true;
  return static_cast<bool>(FindDuplicateName(store.GetConnections().Node(), name.name));
}

// The list page's work, as the page module does it.
std::string ListPage(TZebConfig& store) {
  return store.TransformNode(store.GetConnections().Node(), "zeblistconnections.xsl");
}

std::string ImportBody() {
  return "Type=Connections&FileName=" + UrlComponent("many.xml") +
         "&XML=" + UrlComponent(ImportText());
}

// Whether an import answer navigated to the list (no message).
bool Imported(const TAnswer& answer) {
  return answer.status == 200 && answer.body &&
         answer.body->find("data-navigate=\"listcnxs\"") != std::string::npos &&
         answer.body->find("data-message=\"") == std::string::npos;
}

// The file size limit that makes the store's writes fail, while it lives.
class TFailingWrites {
 public:
  TFailingWrites() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // libxml2 reports each failed write on stderr; these are expected.
    std::fflush(stderr);
    stderr_ = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 2);
    close(null);
  }
  ~TFailingWrites() {
    setrlimit(RLIMIT_FSIZE, &old_);
    dup2(stderr_, 2);
    close(stderr_);
  }

 private:
  rlimit old_{};
  int stderr_ = -1;
};

void BM_ListConnections(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string page = ListPage(*store);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListConnections)->Unit(benchmark::kMillisecond);

void BM_ListConnectionsPage(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  App app(fx);
  auto session = app.NewSession();
  for (auto _ : state) {
    TAnswer answer = app.Run(*session, "GET", "/listcnxs");
    if (answer.status != 200) state.SkipWithError("listcnxs did not answer 200");
    benchmark::DoNotOptimize(answer.body);
  }
}
BENCHMARK(BM_ListConnectionsPage)->Unit(benchmark::kMillisecond);

void BM_AtomicGroupSave(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  TXmlNode doc = store->GetConnections().Node();
  for (auto _ : state) {
    std::string error = store->Save(doc);
    if (!error.empty()) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_AtomicGroupSave)->Unit(benchmark::kMillisecond);

void BM_ModifyOne(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  int port = 1000;
  for (auto _ : state) {
    std::string error;
    if (Modify(*store, 125, ++port, error) != TConfigEdit::TResult::Saved)
      state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_ModifyOne)->Unit(benchmark::kMillisecond);

void BM_RefusedName(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  store->GetConnections();
  auto before = std::filesystem::last_write_time(fx.file);
  for (auto _ : state)
    if (!Refused(*store)) state.SkipWithError("the name was taken");
  if (std::filesystem::last_write_time(fx.file) != before)
    state.SkipWithError("a file was written");
}
BENCHMARK(BM_RefusedName)->Unit(benchmark::kMicrosecond);

// The editor's post of connection 125 with the name "A/B".
std::string RefusedPostBody() {
  std::string body;
  for (auto [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"CNXID", "{3C0F1D2E-0000-4000-8000-000000000125}"},
           {"rqType", "Modify"},
           {"CnxName", "A/B"},
           {"Kind", "TN3270"},
           {"typScreen", "on"},
           {"Host", "host125.example.com"},
           {"Port", "23"},
           {"TrmType", "IBM-3278-2-E"},
           {"EmulationKind", "HTML"},
           {"Socks_Version", "svNoSocks"},
           {"ChTableOrigin", "codepage"},
           {"CodePage", "United States [CP037/2]"}})
    body += std::string(body.empty() ? "" : "&") + key + "=" + UrlComponent(value);
  return body;
}

// The same refusal as the editor's post through the web application: the
// page's fields with the name "A/B".
void BM_RefusedPostPage(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  App app(fx);
  auto session = app.NewSession();
  app.module->Config(*session).GetConnections();
  const std::string body = RefusedPostBody();
  auto before = std::filesystem::last_write_time(fx.file);
  for (auto _ : state) {
    TAnswer answer = app.Run(*session, "POST", "/editcnxs", body);
    if (!answer.body || answer.body->find("invalid characters") == std::string::npos) {
      state.SkipWithError("the post was not refused by the name rule");
      break;
    }
  }
  if (std::filesystem::last_write_time(fx.file) != before)
    state.SkipWithError("a file was written");
}
BENCHMARK(BM_RefusedPostPage)->Unit(benchmark::kMicrosecond);

void BM_ModifyRolledBack(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  store->GetConnections();
  TFailingWrites failing;
  int port = 1000;
  for (auto _ : state) {
    std::string error;
    if (Modify(*store, 125, ++port, error) != TConfigEdit::TResult::Failed)
      state.SkipWithError("the save did not fail");
  }
  // The document is as before: connection 125 is still in its place.
  if (store->GetConnections().Node().ElementChildren().at(125).AttributeText("Name") != "Host 125")
    state.SkipWithError("the rollback did not restore the document");
}
BENCHMARK(BM_ModifyRolledBack)->Unit(benchmark::kMillisecond);

void BM_Import4000(benchmark::State& state) {
  Fixture& fx = Shared();
  App app(fx);
  const std::string body = ImportBody();
  long grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fx.Reset();
    auto session = app.NewSession();
    app.module->Config(*session).GetConnections();
    long before = RssKiB();
    state.ResumeTiming();
    TAnswer answer = app.Run(*session, "POST", "/importitem.cgi", body);
    state.PauseTiming();
    grown = std::max(grown, RssKiB() - before);
    app.sessions->End(*session);
    if (!Imported(answer)) {
      state.SkipWithError(
          ("import refused: " + (answer.body ? answer.body->substr(0, 400) : "")).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(ImportText().size());
  state.counters["rss_growth_kib"] = static_cast<double>(grown);
}
BENCHMARK(BM_Import4000)->Unit(benchmark::kMillisecond)->Iterations(10);

// xsltproc on the same sheet and the same prepared document: mean
// "Applying stylesheet" per run (20 repeats) plus "Saving result".
double PeerListMs() {
  Fixture& fx = Shared();
  fx.Reset();
  auto store = fx.Store();
  std::filesystem::path copy = fx.base / "prepared.xml";
  testing::WriteFile(copy, NodeToXmlText(TXmlNode::RootOf(
                               TdmTransform::PrepareNode(store->GetConnections().Node(), true))));
  const std::regex apply("Applying stylesheet 20 times took (\\d+) ms");
  const std::regex save("Saving result took (\\d+) ms");
  double applyMs = 0, saveMs = 0;
  const int runs = 10;
  for (int i = 0; i < runs; ++i) {
    std::string cmd = "xsltproc --timing --repeat --nonet '" +
                      (bench::kSourceDir / "web" / "zeblistconnections.xsl").string() + "' '" +
                      copy.string() + "' 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) {
      std::printf("xsltproc: not available (%s)\n", out.c_str());
      return -1;
    }
    std::smatch m;
    if (std::regex_search(out, m, apply)) applyMs += std::stod(m[1]) / 20;
    if (std::regex_search(out, m, save)) saveMs += std::stod(m[1]);
  }
  std::printf("xsltproc (same sheet, same document): applying %.3f ms + saving %.3f ms = %.3f ms\n",
              applyMs / runs, saveMs / runs, (applyMs + saveMs) / runs);
  return (applyMs + saveMs) / runs;
}

void PrintRatios(const bench::TFigureReporter& figures) {
  auto ms = [&](const char* name) { return figures.Ms(name); };
  double peer = PeerListMs();
  if (peer > 0 && ms("BM_ListConnections") > 0)
    std::printf(
        "list page / xsltproc: %.2f (page module %.3f ms, through the application %.3f ms)\n",
        ms("BM_ListConnections") / peer, ms("BM_ListConnections"), ms("BM_ListConnectionsPage"));
  if (ms("BM_AtomicGroupSave") > 0) {
    std::printf("modify / atomic save: %.2f (%.3f ms / %.3f ms)\n",
                ms("BM_ModifyOne") / ms("BM_AtomicGroupSave"), ms("BM_ModifyOne"),
                ms("BM_AtomicGroupSave"));
    std::printf("rollback after a failed write / atomic save: %.2f (%.3f ms)\n",
                ms("BM_ModifyRolledBack") / ms("BM_AtomicGroupSave"), ms("BM_ModifyRolledBack"));
  }
  std::printf("refused post: %.1f us (the name rule), %.1f us (editcnxs through the application)\n",
              ms("BM_RefusedName") * 1000, ms("BM_RefusedPostPage") * 1000);
  std::printf("import of %d connections (%zu bytes): %.1f ms\n", kImported, ImportText().size(),
              ms("BM_Import4000/iterations:10"));
}

// One operation of the --fixed form: Prepare runs outside the counted
// function, Run inside.
struct TOperation {
  virtual ~TOperation() = default;
  virtual void Prepare(long) {}
  virtual void Run(long i) = 0;
};

struct TStoreOperation : TOperation {
  TStoreOperation() : store(Shared().Store()) { store->GetConnections(); }
  std::unique_ptr<TZebConfig> store;
  std::string error;
};

struct TListOp : TStoreOperation {
  void Run(long) override { benchmark::DoNotOptimize(ListPage(*store)); }
};
struct TModifyOp : TStoreOperation {
  void Run(long i) override { Modify(*store, 125, 2000 + static_cast<int>(i), error); }
};
struct TRefusedOp : TStoreOperation {
  void Run(long) override { benchmark::DoNotOptimize(Refused(*store)); }
};
struct TRollbackOp : TStoreOperation {
  void Run(long i) override {
    TFailingWrites failing;
    Modify(*store, 125, 2000 + static_cast<int>(i), error);
  }
};
struct TRefusedPostOp : TOperation {
  TRefusedPostOp() : app(Shared()), body(RefusedPostBody()) {
    session = app.NewSession();
    app.module->Config(*session).GetConnections();
  }
  void Run(long) override {
    benchmark::DoNotOptimize(app.Run(*session, "POST", "/editcnxs", body));
  }
  App app;
  std::string body;
  std::shared_ptr<TWebSession> session;
};
struct TImportOp : TOperation {
  TImportOp() : app(Shared()), body(ImportBody()) {}
  void Prepare(long) override {
    if (session) app.sessions->End(*session);
    Shared().Reset();
    session = app.NewSession();
    app.module->Config(*session).GetConnections();
  }
  void Run(long) override {
    if (!Imported(app.Run(*session, "POST", "/importitem.cgi", body))) std::abort();
  }
  App app;
  std::string body;
  std::shared_ptr<TWebSession> session;
};

std::unique_ptr<TOperation> OperationNamed(const std::string& name) {
  if (name == "list") return std::make_unique<TListOp>();
  if (name == "modify") return std::make_unique<TModifyOp>();
  if (name == "refused") return std::make_unique<TRefusedOp>();
  if (name == "rollback") return std::make_unique<TRollbackOp>();
  if (name == "refusedpost") return std::make_unique<TRefusedPostOp>();
  if (name == "import") return std::make_unique<TImportOp>();
  return nullptr;
}

}  // namespace

}  // namespace zeb

// What callgrind counts (--toggle-collect=zeb_config_pages_measure).
extern "C" __attribute__((noinline)) void zeb_config_pages_measure(zeb::TOperation* op, long i) {
  op->Run(i);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fixed") {
    auto op = zeb::OperationNamed(argv[2]);
    if (!op) return 2;
    for (long i = 0, n = std::atol(argv[3]); i < n; ++i) {
      op->Prepare(i);
      zeb_config_pages_measure(op.get(), i);
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  zeb::bench::TFigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zeb::PrintRatios(reporter);
  return 0;
}
