// In-process costs of the web server: one request from raw bytes to answer
// bytes, file store lookups, blob parsing, page templates, and the
// allocations of a static answer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "webserver/uEwCache.h"
#include "webserver/uEwFileData.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwHeaders.h"
#include "webserver/uEwHttpCodec.h"
#include "webserver/uEwPageProducer.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

// Counting allocator: how many allocations of at least gBigSize bytes.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<size_t> gBigAllocs{0};
static std::atomic<size_t> gBigSize{SIZE_MAX};
void* operator new(size_t n) {
  if (n >= gBigSize.load(std::memory_order_relaxed)) ++gBigAllocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using namespace zeb;

std::vector<TFileRecord> Files(size_t count, size_t size) {
  std::vector<TFileRecord> records;
  for (size_t i = 0; i < count; ++i) {
    std::string name = "{modulepath}" + std::string(i % 3 ? "images\\" : "") + "file" +
                       std::to_string(i) + (i % 3 ? ".gif" : ".htm");
    records.push_back({name, 0x2D86A528, std::make_shared<const std::string>(size, 'x')});
  }
  return records;
}

// A GET as Chromium sends it to the status action, with both cookies.
std::string CapturedGet(const std::string& auth) {
  return "GET /GetStatusId HTTP/1.1\r\n"
         "Host: 127.0.0.1:8270\r\n"
         "Connection: keep-alive\r\n"
         "sec-ch-ua: \"Chromium\";v=\"156\", \"Not)A;Brand\";v=\"24\"\r\n"
         "sec-ch-ua-mobile: ?0\r\n"
         "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/156.0.0.0 Safari/537.36\r\n"
         "sec-ch-ua-platform: \"Linux\"\r\n"
         "Accept: */*\r\n"
         "Sec-Fetch-Site: same-origin\r\n"
         "Sec-Fetch-Mode: cors\r\n"
         "Sec-Fetch-Dest: empty\r\n"
         "Referer: http://127.0.0.1:8270/emulation.cgi\r\n"
         "Accept-Encoding: gzip, deflate, br, zstd\r\n"
         "Accept-Language: en-US,en;q=0.9\r\n"
         "Cookie: zeb_auth=" +
         auth + "; zeb_sid=SID\r\n\r\n";
}

void BM_RequestRoad(benchmark::State& state) {
  TAuthStore auth("token");
  std::string cookie = *auth.Login("token", "next");
  TEwProtocolBase registry;
  auto sessions = std::make_shared<TSessionService>();
  auto dispatcher = std::make_shared<TWebDispatcher>();
  dispatcher->AddAction("GetStatusId", "/GetStatusId", [](TWebContext&, bool&) {});
  auto app = registry.AddApplication(std::make_shared<TEwWebApplication>(dispatcher, sessions));
  bool isNew = false;
  auto session = sessions->Acquire("", &isNew);
  sessions->Release(*session);
  std::string raw = CapturedGet(cookie);
  raw.replace(raw.find("SID"), 3, session->Id());
  size_t bytes = 0;
  for (auto _ : state) {
    TRequestHead head;
    bool ws = false;
    if (ParseRequestBytes(raw, head, &ws) != 0) state.SkipWithError("parse");
    TGateVerdict verdict = RunGate(head, ws, std::nullopt, TGateLimits{8270}, auth);
    if (verdict.route != TGateRoute::Application) state.SkipWithError("gate");
    TBindStrings vars;
    BuildBindStrings(head, "user", vars);
    auto s = sessions->Acquire(CookieValue(head.First("Cookie"), kSessionCookie), &isNew);
    TRequestContext context;
    context.session = s.get();
    vars.SetContext(&context);
    TAnswer answer = ProcessRequest(vars, registry);
    sessions->Release(*s);
    std::string wire = SerializeAnswer(answer, false, 1039207276);
    bytes += wire.size();
    benchmark::DoNotOptimize(wire);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_RequestRoad)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FileStoreFind(benchmark::State& state) {
  auto records = Files(246, 100);
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  TFileStore store(std::make_shared<const TFileList>(std::move(records)));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.Find(names[i]));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_FileStoreFind);

void BM_ParseBlob3MiB(benchmark::State& state) {
  std::string blob = WriteFileData(Files(246, (3u << 20) / 246));
  for (auto _ : state) benchmark::DoNotOptimize(TFileList::FromBlob(blob));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blob.size()));
}
BENCHMARK(BM_ParseBlob3MiB)->Unit(benchmark::kMillisecond);

void BM_PageProducer100KiB(benchmark::State& state) {
  std::string text;
  while (text.size() < 100 * 1024) {
    text += std::string(1000, 'a');
    text += "<#field name=\"x\" id=7>";
  }
  TPageProducer producer;
  producer.htmlDoc = text;
  producer.onHtmlTag = [](std::string_view, const TTagParams& params) {
    return std::string(TagParam(params, "name"));
  };
  for (auto _ : state) benchmark::DoNotOptimize(producer.Content());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PageProducer100KiB);

// A static answer shares the stored bytes: nothing of the body's size is
// allocated from the request to the answer headers.
void BM_StaticAnswerAllocations(benchmark::State& state) {
  constexpr size_t kBody = 40 * 1024;
  TEwProtocolBase registry;
  auto store = std::make_shared<TFileStore>(std::make_shared<const TFileList>(Files(3, kBody)));
  auto reg = registry.AddBasic(std::make_shared<TEwCache>("halvern3", store));
  std::string raw = "GET /images/file1.gif HTTP/1.1\r\nHost: 127.0.0.1:8270\r\n\r\n";
  gBigAllocs = 0;
  gBigSize = kBody;
  for (auto _ : state) {
    TRequestHead head;
    bool ws;
    ParseRequestBytes(raw, head, &ws);
    TBindStrings vars;
    BuildBindStrings(head, "user", vars);
    TAnswer answer = ProcessRequest(vars, registry);
    THeaderLines lines;
    BuildAnswerHeaders(answer, lines);
    benchmark::DoNotOptimize(answer.body->data());
  }
  gBigSize = SIZE_MAX;
  state.counters["body_sized_allocations"] = static_cast<double>(gBigAllocs.load());
  if (gBigAllocs.load() != 0) state.SkipWithError("a static answer copied its body");
}
BENCHMARK(BM_StaticAnswerAllocations);

}  // namespace

BENCHMARK_MAIN();
