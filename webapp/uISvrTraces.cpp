// The session-trace pages:
// - GET /traces: the viewer page (traces.htm, traces.js);
// - GET /tracelist.cgi: JSON of the traces (the process's list and the
//   finished files of the trace folder: name, start, end, live, size) and of
//   this browser session's screen connections with their tracing switch;
// - POST /tracetoggle.cgi?CnxId=N&On=0|1: tracing on or off for one
//   connection (emulator control or HTML emulation);
// - GET /tracerecords.cgi?Name=X&From=N: JSON of the decoded records from
//   record number N on (at most 500 per answer), with the next number and
//   whether the trace is still live;
// - GET /tracedownload.cgi?Name=X: the trace file as it is, as an attachment.
// A Name is a trace name (8 digits, "_", 6 digits, "_", 2 or more digits)
// that names a file of the trace folder; it never reaches a path otherwise.
//
// At installation the [Trace] settings are applied: the folder is made
// (0700), files older than KeepDays are removed, and with Server=true the
// viewer socket listens until the application ends.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "controls/uVxPoolImpl.h"
#include "controls/uVxTraceTool.h"
#include "engine/uZebTrace.h"
#include "platform/uZebAscii.h"
#include "platform/uZebCanvas.h"
#include "platform/uZebPaths.h"
#include "uISvrConnections.h"
#include "uISvrHtmlEmu.h"
#include "uISvrWebApp.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

constexpr size_t kRecordsPerAnswer = 500;

bool ValidTraceName(std::string_view name) {
  static const std::regex pattern(R"(^\d{8}_\d{6}_\d{2,9}$)");
  return name.size() <= 32 && std::regex_match(name.begin(), name.end(), pattern);
}

// The trace file of a checked name: a regular file of the folder.
std::filesystem::path TraceFile(std::string_view name) {
  if (!ValidTraceName(name)) throw EHttpError(404, "No such trace");
  std::filesystem::path path = TTraceServer::Instance().Folder() / (std::string(name) + ".hst");
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EHttpError(404, "No such trace");
  return path;
}

void AddNumber(std::string& out, const char* key, int64_t value) {
  out += ",\"";
  out += key;
  out += "\":" + std::to_string(value);
}

void TraceList(TWebAppModule& module, TWebContext& ctx) {
  std::string out = "{\"traces\":[";
  std::vector<std::string> listed;
  bool first = true;
  auto entry = [&](const std::string& name, const std::string& start, const std::string& end,
                   bool live, uint64_t size) {
    out += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    AppendJsonString(out, name);
    out += ",\"start\":";
    AppendJsonString(out, start);
    out += ",\"end\":";
    AppendJsonString(out, end);
    out += live ? ",\"live\":true" : ",\"live\":false";
    AddNumber(out, "size", static_cast<int64_t>(size));
    out += '}';
  };
  for (const auto& t : TTraceServer::Instance().Traces()) {
    listed.push_back(t->Name());
    entry(t->Name(), TraceStampText(t->Start()), TraceStampText(t->End()), !t->Finished(),
          t->Size());
  }
  // The folder's other files, finished (by this process earlier or another).
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> files;
  for (std::filesystem::directory_iterator it(TTraceServer::Instance().Folder(), ec), end;
       !ec && it != end; it.increment(ec))
    files.push_back(*it);
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.path().filename() > b.path().filename(); });
  size_t shown = 0;
  for (const auto& f : files) {
    const std::string stem = f.path().stem().string();
    if (f.path().extension() != ".hst" || !ValidTraceName(stem)) continue;
    if (std::find(listed.begin(), listed.end(), stem) != listed.end()) continue;
    if (f.is_symlink(ec) || !f.is_regular_file(ec)) continue;
    if (++shown > 1000) break;
    // The name tells the start; the file's time the end.
    const std::string start = stem.substr(0, 4) + "-" + stem.substr(4, 2) + "-" +
                              stem.substr(6, 2) + " " + stem.substr(9, 2) + ":" +
                              stem.substr(11, 2) + ":" + stem.substr(13, 2);
    std::string endText;
    struct stat st {};
    if (::stat(f.path().c_str(), &st) == 0) {
      std::tm tm{};
      localtime_r(&st.st_mtime, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
      endText = buf;
    }
    entry(stem, start, endText, false, f.file_size(ec));
  }
  out += "],\"connections\":[";
  TConnections& list = module.Connections(ctx.session);
  first = true;
  for (int i = 0; i < list.GetCount(); ++i) {
    const auto& r = list.GetItem(i);
    if (r->ConnType != 0) continue;
    const bool html = EqualsNoCase(r->EmulationKind, "HTML");
    bool tracing = false, open = false;
    if (html && r->EmulationObject) {
      open = true;
      tracing = r->EmulationObject->Tracing();
    } else if (!html && r->Form) {
      open = true;
      tracing = FormTracing(*r->Form);
    }
    out += first ? "{\"id\":" : ",{\"id\":";
    first = false;
    out += std::to_string(r->Id) + ",\"name\":";
    AppendJsonString(out, r->ProfileName);
    out += ",\"kind\":";
    AppendJsonString(out, r->Kind);
    out += html ? ",\"emulation\":\"HTML\"" : ",\"emulation\":\"control\"";
    out += open ? ",\"open\":true" : ",\"open\":false";
    out += r->IsConnected.load() ? ",\"connected\":true" : ",\"connected\":false";
    out += tracing ? ",\"tracing\":true}" : ",\"tracing\":false}";
  }
  out += "],\"server\":";
  out += TTraceServer::Instance().Listening() ? "true" : "false";
  out += '}';
  ctx.response.content = std::move(out);
  ctx.response.contentType = "application/json";
}

void TraceToggle(TWebAppModule& module, TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST"))
    throw EHttpError(405, "Tracing is switched with a POST");
  const auto& q = ctx.request.QueryFields();
  const int id = StrictNumber(q.Value("CnxId"));
  const bool on = q.Value("On") == "1";
  auto record = module.Connections(ctx.session).FindById(id);
  if (!record || record->ConnType != 0) throw EHttpError(404, "No such connection");
  if (EqualsNoCase(record->EmulationKind, "HTML")) {
    if (!record->EmulationObject) throw EHttpError(409, "The connection is not open");
    record->EmulationObject->SetTracing(on);
  } else {
    std::shared_ptr<THalvernForm> form = record->Form;
    if (!form)
      if (auto resolver = TNimbForms::Resolver()) form = resolver->FormFor(ctx.session, id);
    if (!form) throw EHttpError(409, "The connection is not open");
    SetFormTracing(form, on);
  }
  ctx.response.content = on ? "{\"tracing\":true}" : "{\"tracing\":false}";
  ctx.response.contentType = "application/json";
}

void TraceRecords(TWebContext& ctx) {
  const auto& q = ctx.request.QueryFields();
  const std::string name(q.Value("Name"));
  const std::filesystem::path path = TraceFile(name);
  const int from = std::max(0, LenientNumber(q.Value("From")));
  auto live = TTraceServer::Instance().Find(name);
  if (live && live->Path() != path) live.reset();
  // Finished is read before the size: a trace seen finished is read whole.
  const bool finished = !live || live->Finished();
  const int64_t limit = live ? static_cast<int64_t>(live->Size()) : -1;
  auto reader = TTraceFileReader::Open(path);
  if (!reader) throw EHttpError(404, "No such trace");
  int n = 0;
  while (n < from && reader->Skip(limit)) ++n;
  std::string out = "{\"name\":";
  AppendJsonString(out, name);
  out += ",\"records\":[";
  size_t count = 0;
  if (n == from) {
    std::vector<uint8_t> body;
    while (count < kRecordsPerAnswer && reader->Next(body, limit)) {
      std::string one;
      try {
        one = TraceRecordJson(DecodeTraceBody(body));
      } catch (const std::exception&) {
        one = "{\"error\":\"unreadable record\"}";
      }
      out += count++ ? "," : "";
      out += one;
    }
  }
  out += "],\"next\":" + std::to_string(n + static_cast<int>(count));
  const bool more = count == kRecordsPerAnswer;
  out += (!finished || more) ? ",\"live\":true" : ",\"live\":false";
  out += '}';
  ctx.response.content = std::move(out);
  ctx.response.contentType = "application/json";
}

void TraceDownload(TWebContext& ctx) {
  const std::string name(ctx.request.QueryFields().Value("Name"));
  const std::filesystem::path path = TraceFile(name);
  auto reader = TTraceFileReader::Open(path);
  if (!reader) throw EHttpError(404, "No such trace");
  // Whole records only: a live trace up to what is written.
  auto live = TTraceServer::Instance().Find(name);
  const int64_t limit = live && !live->Finished() ? static_cast<int64_t>(live->Size()) : -1;
  std::string out;
  std::vector<uint8_t> body;
  while (reader->Next(body, limit)) {
    const auto n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
    out.append(body.begin(), body.end());
  }
  ctx.response.content = std::move(out);
  ctx.response.contentType = "application/octet-stream";
  ctx.response.attachmentName = name + ".hst";
}

// Stops the viewer socket when the application's actions go.
struct TServerStop {
  ~TServerStop() { TTraceServer::Instance().Stop(); }
};

}  // namespace

void InstallTraceActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  const TTraceSettings& settings = module->Settings().trace;
  TTraceServer& server = TTraceServer::Instance();
  server.Configure(settings, TTraceServer::DefaultFolder());
  if (int removed = server.RemoveOlderThan(settings.keepDays); removed > 0)
    WebLog("Session traces: removed " + std::to_string(removed) + " files older than " +
           std::to_string(settings.keepDays) + " days");
  std::shared_ptr<TServerStop> stop;
  if (settings.server) {
    try {
      server.Start(module->Pool(), TTraceServer::DefaultSocket(), kFormTracePort);
      stop = std::make_shared<TServerStop>();
    } catch (const std::exception& e) {
      WebLog(e.what());
    }
  }
  TWebAppModule* m = module.get();
  dispatcher.AddAction("traces", "/traces", [m, stop](TWebContext& ctx, bool&) {
    ctx.response.content = m->Store().Text("traces.htm");
    ctx.response.contentType = "text/html";
  });
  dispatcher.AddAction("tracelist", "/tracelist.cgi",
                       [m](TWebContext& ctx, bool&) { TraceList(*m, ctx); });
  dispatcher.AddAction("tracetoggle", "/tracetoggle.cgi",
                       [m](TWebContext& ctx, bool&) { TraceToggle(*m, ctx); });
  dispatcher.AddAction("tracerecords", "/tracerecords.cgi",
                       [](TWebContext& ctx, bool&) { TraceRecords(ctx); });
  dispatcher.AddAction("tracedownload", "/tracedownload.cgi",
                       [](TWebContext& ctx, bool&) { TraceDownload(ctx); });
}

}  // namespace zeb
