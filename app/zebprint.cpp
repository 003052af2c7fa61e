// zebprint: drives one printer session from the command line. It connects a
// TN3270E printer (IBM-3287-1) or a TN5250E printer (IBM-3812-1) to a host,
// writes each document it receives to DIR/doc-<n>.txt and, when asked,
// renders it as a PDF by a printing layout or prints it on a destination.
// It ends when N documents arrived, the host ended the connection, or the
// time is up.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/uZebConnString.h"
#include "engine/uZebSessionCharset.h"
#include "engine/uZebTelnet.h"
#include "platform/uZebAscii.h"
#include "platform/uZebStrand.h"
#include "printing/uZeb3287.h"
#include "printing/uZeb3812.h"
#include "zebprintOutput.h"

namespace {

using namespace zeb;

constexpr const char* kUsage =
    "usage: zebprint [--out DIR] [--utf8] [--layout FILE] [--pdf DIR] [--printer NAME]\n"
    "                [--count N] [--timeout S] [--tn3270] [--eoj-ms N] [--debug]\n"
    "                'host;PORT=n;TRM=IBM-3287-1|IBM-3812-1;DEV=name;EXT=Y;CP=code page'\n"
    "\n"
    "  --out DIR      folder of doc-<n>.txt, one per document (default .)\n"
    "  --utf8         write the text as UTF-8 (default: the session's ANSI code page)\n"
    "  --layout FILE  PrinterLayout XML for --pdf and --printer (default: built-in)\n"
    "  --pdf DIR      also render each document as DIR/doc-<n>.pdf\n"
    "  --printer NAME also print each document on this destination\n"
    "  --count N      end after N documents (default: when the host disconnects)\n"
    "  --timeout S    end after S seconds at most (default 60)\n"
    "  --tn3270       TN3270E printer: refuse TN3270E (basic TN3270, 3270 data only)\n"
    "  --eoj-ms N     TN3270E printer: a document ends after N ms without a record\n"
    "                 (default 5000, 0 = never)\n"
    "  --debug        log this session at level 9\n"
    "\n"
    "TRM=IBM-3812-1 selects the TN5250E printer; any other terminal type the TN3270E\n"
    "one. For the TN3270E printer EXT=Y associates DEV with a display LU.\n"
    "Exit status: 0 done, 1 fewer documents than --count, 2 usage, 3 no connection.\n";

struct TOptions {
  std::string out = ".";
  bool utf8 = false;
  TZebprintOutput output;
  int count = 0;
  double timeout = 60;
  bool tn3270 = false;
  int eojMs = -1;
  bool debug = false;
  std::string connection;
};

bool ParseArgs(int argc, char** argv, TOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--utf8") {
      o.utf8 = true;
    } else if (a == "--tn3270") {
      o.tn3270 = true;
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--out" && (v = value())) {
      o.out = v;
    } else if (a == "--layout" && (v = value())) {
      o.output.layoutFile = v;
    } else if (a == "--pdf" && (v = value())) {
      o.output.pdfDir = v;
    } else if (a == "--printer" && (v = value())) {
      o.output.printer = v;
    } else if (a == "--count" && (v = value())) {
      o.count = IntOr(v, -1);
      if (o.count < 0) return false;
    } else if (a == "--eoj-ms" && (v = value())) {
      o.eojMs = IntOr(v, -1);
      if (o.eojMs < 0) return false;
    } else if (a == "--timeout" && (v = value())) {
      char* end = nullptr;
      o.timeout = std::strtod(v, &end);
      if (!end || *end || o.timeout <= 0) return false;
    } else if (!a.empty() && a[0] != '-' && o.connection.empty()) {
      o.connection = std::string(a);
    } else {
      return false;
    }
  }
  return !o.connection.empty();
}

struct TDocument {
  std::string text;
  std::string charset;
};

// What the session's strand hands to the main thread.
struct TInbox {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<TDocument> documents;
  bool ended = false;
  bool failed = false;
  std::string why;

  void Document(TDocument d) {
    std::lock_guard<std::mutex> g(lock);
    documents.push_back(std::move(d));
    changed.notify_all();
  }
  void End(bool failure, std::string text) {
    std::lock_guard<std::mutex> g(lock);
    ended = true;
    failed = failed || failure;
    if (why.empty()) why = std::move(text);
    changed.notify_all();
  }

  // A host that refused the device (DEVICE-TYPE REJECT, a start-up error)
  // leaves an error text.
  void OnDisconnect(TZebComApi& s) { End(!s.ErrorText().empty(), s.ErrorText()); }
  void OnConnectionFail(TZebComApi& s) { End(true, s.ErrorText()); }
};

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (!ParseArgs(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string terminal;
  for (const auto& [key, value] : TConnectionItems::Parse(o.connection).items)
    if (key == "TRM=") terminal = UpperAscii(TrimBlanks(value));
  const bool is5250 = terminal == "IBM-3812-1";

  TZebIoPool pool(1);
  TZebStrand strand(pool);
  TInbox inbox;
  std::unique_ptr<TZebTelnet> session;
  TZebPrintStream* stream = nullptr;
  std::string title;
  try {
    WaitOnStrand(strand, [&] {
      if (is5250) {
        auto s = std::make_unique<TZeb3812>(strand);
        s->SetConnectionString(o.connection);
        stream = s->PrintStream();
        session = std::move(s);
        title = "Halvern 3812";
      } else {
        auto s = std::make_unique<TZeb3287>(strand);
        s->SetConnectionString(o.connection);
        if (o.tn3270) s->Extended = false;
        if (o.eojMs >= 0) s->EojTimeoutMs = o.eojMs;
        stream = s->PrintStream();
        session = std::move(s);
        title = "Halvern Printer";
      }
      if (o.debug) session->Log().SetLevel(9);
      stream->OnEndDocument = [&] { inbox.Document({stream->DocumentText(), stream->Charset}); };
      session->OnDisconnect = NotifyMethod<&TInbox::OnDisconnect>(&inbox);
      session->OnConnectionFail = NotifyMethod<&TInbox::OnConnectionFail>(&inbox);
      session->Connect();
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zebprint: %s\n", e.what());
    return 2;
  }

  int written = 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(o.timeout * 1000));
  std::unique_lock<std::mutex> lock(inbox.lock);
  for (;;) {
    while (!inbox.documents.empty()) {
      TDocument d = std::move(inbox.documents.front());
      inbox.documents.pop_front();
      lock.unlock();
      ++written;
      const std::string name = o.out + "/doc-" + std::to_string(written);
      const std::string text = o.utf8 ? TSessionCharset::Of(d.charset).Utf8(d.text) : d.text;
      if (!WriteFile(name + ".txt", text)) {
        std::fprintf(stderr, "zebprint: cannot write %s.txt\n", name.c_str());
        status = 1;
      }
      if (o.output.Wanted()) {
        const std::string error = WriteDocumentOutput(o.output, written, d.text, d.charset, title);
        if (!error.empty()) {
          std::fprintf(stderr, "zebprint: document %d: %s\n", written, error.c_str());
          status = 1;
        }
      }
      std::printf("document %d: %zu bytes\n", written, d.text.size());
      std::fflush(stdout);
      lock.lock();
    }
    if (o.count > 0 && written >= o.count) break;
    if (inbox.ended) break;
    if (inbox.changed.wait_until(lock, deadline) == std::cv_status::timeout &&
        inbox.documents.empty())
      break;
  }
  const bool failed = inbox.failed;
  const std::string why = inbox.why;
  lock.unlock();

  WaitOnStrand(strand, [&] {
    stream->OnEndDocument = nullptr;
    session->OnDisconnect = {};
    session->OnConnectionFail = {};
    if (session->IsConnected()) session->Disconnect();
    session.reset();
  });
  if (failed) {
    std::fprintf(stderr, "zebprint: %s%s%s\n", written ? "connection ended" : "no connection",
                 why.empty() ? "" : ": ", why.c_str());
    return 3;
  }
  if (o.count > 0 && written < o.count) {
    std::fprintf(stderr, "zebprint: %d of %d documents\n", written, o.count);
    return 1;
  }
  return status;
}
