// Pages through XSL sheets: TransformNode of a connection list page for 250
// connections, against xsltproc on the same copy of the document in the same
// run (its "Applying stylesheet" and "Saving result" times from --timing),
// the number of compilations of the sheet, and how soon refused sheets and
// documents end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "config/uZebConfig.h"
#include "tests/config/TestWebStore.h"

namespace zeb {
namespace {

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();
const std::filesystem::path kSheets = kSource / "tests" / "config" / "data" / "xsl";
const std::filesystem::path kBad = kSource / "tests" / "config" / "data" / "xsl-bad";

std::string Connections(int count) {
  std::string text = "<Connections>";
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    text += "<Connection Name=\"Host " + n + "\" Kind=\"TN3270\" Id=\"{C-" + n +
            "}\" Url=\"connections.xml\" Owner=\"" + (i % 10 ? "User" : "Common") +
            "\"><Host Address=\"host" + n + ".example.com\" Port=\"23\" SSL=\"" +
            (i % 2 ? "True" : "false") + "\"/><Socks Version=\"svNoSocks\" UserId=\"u" + n +
            "\" Password=\"enc:v1:AAAA\"/><DisplayTerminal Type=\"IBM-3278-2-E\"/></Connection>";
  }
  return text + "</Connections>";
}

std::shared_ptr<const TFileStore> Sheets() {
  std::vector<std::pair<std::string, std::string>> files;
  for (auto dir : {kSheets, kBad})
    for (auto& e : std::filesystem::directory_iterator(dir))
      files.emplace_back(e.path().filename().string(), testing::ReadFile(e.path()));
  return testing::WebStoreFrom(kSource / "web", files);
}

TdmTransform& Transformer() {
  static TdmTransform transform(Sheets());
  return transform;
}

TXmlNode Document() {
  static XmlDocPtr doc = ParseXmlText(Connections(250), kMaxXmlFileBytes);
  return TXmlNode::RootOf(doc);
}

void BM_TransformNodeConnectionList(benchmark::State& state) {
  TXmlNode doc = Document();
  for (auto _ : state)
    benchmark::DoNotOptimize(Transformer().TransformNode(doc, "listcnx.xsl", true));
}
BENCHMARK(BM_TransformNodeConnectionList)->Unit(benchmark::kMillisecond);

void BM_PrepareOnly(benchmark::State& state) {
  TXmlNode doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(TdmTransform::PrepareNode(doc, true));
}
BENCHMARK(BM_PrepareOnly)->Unit(benchmark::kMillisecond);

// Each refused case, from the call to its error.
void BM_Refused(benchmark::State& state, std::string sheet, std::string input) {
  std::string text = input.empty() ? Connections(3) : testing::ReadFile(kBad / input);
  for (auto _ : state) {
    try {
      Transformer().TransformText(text, sheet);
      state.SkipWithError("no error");
    } catch (const std::exception&) {
    }
  }
}
BENCHMARK_CAPTURE(BM_Refused, read_file, "read_file.xsl", "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Refused, xsl_document, "xsl_document.xsl", "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Refused, exsl_document, "exsl_document.xsl", "")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Refused, external_entity, "listcnx.xsl", "entity.xml")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Refused, billion_laughs, "listcnx.xsl", "laughs.xml")
    ->Unit(benchmark::kMicrosecond);

// xsltproc's own times for the same copy: mean "Applying stylesheet" per
// run (20 repeats) plus mean "Saving result", over a few invocations.
void PeerTimes() {
  std::filesystem::path clone = std::filesystem::temp_directory_path() / "zeb-bench-clone.xml";
  testing::WriteFile(clone,
                     NodeToXmlText(TXmlNode::RootOf(TdmTransform::PrepareNode(Document(), true))));
  const std::regex apply("Applying stylesheet 20 times took (\\d+) ms");
  const std::regex save("Saving result took (\\d+) ms");
  double applyMs = 0, saveMs = 0;
  const int runs = 10;
  for (int i = 0; i < runs; ++i) {
    std::string cmd = "xsltproc --timing --repeat --nonet '" + (kSheets / "listcnx.xsl").string() +
                      "' '" + clone.string() + "' 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return;
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) {
      std::printf("xsltproc: not available (%s)\n", out.c_str());
      return;
    }
    std::smatch m;
    if (std::regex_search(out, m, apply)) applyMs += std::stod(m[1]) / 20;
    if (std::regex_search(out, m, save)) saveMs += std::stod(m[1]);
  }
  std::filesystem::remove(clone);
  std::printf("xsltproc (same copy): applying %.3f ms + saving %.3f ms = %.3f ms per page\n",
              applyMs / runs, saveMs / runs, (applyMs + saveMs) / runs);
  std::printf("compilations of listcnx.xsl: %d\n", Transformer().CompileCount("listcnx.xsl"));
}

}  // namespace
}  // namespace zeb

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zeb::PeerTimes();
  return 0;
}
