// zeb3812_drive: one TN5250E printer session from the command line, for the
// scripted-host tests and the loopback benchmark.
//
//   zeb3812_drive [--out DIR] [--log DIR] [--timeout S] 'host;PORT=n;DEV=...'
//
// Connects, writes each document the host prints to DIR/doc-<n>.txt (the
// bytes of the text as delivered), and ends when the host closes the
// connection or the connect fails, or after S seconds (default 30). With
// --log the session's level-1 log goes to that folder. Prints one line per
// document ("DOCUMENT n BYTES") and at the end "DOCUMENTS n" and
// "ERROR <error text>" (empty when none); exit code 0, or 2 on a usage
// error or the timeout.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/uZebIntfLogg.h"
#include "platform/uZebStrand.h"
#include "printing/uZeb3812.h"

using namespace zeb;

namespace {

struct TWatch {
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  void End(TZebComApi&) {
    std::lock_guard lock(m);
    ended = true;
    cv.notify_all();
  }
};

int Usage() {
  std::fputs("usage: zeb3812_drive [--out DIR] [--log DIR] [--timeout S] CONNECTION\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = ".", logDir, connection;
  double timeout = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--out" || a == "--log" || a == "--timeout") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--out")
        out = v;
      else if (a == "--log")
        logDir = v;
      else
        timeout = std::stod(v);
    } else if (!a.empty() && a[0] != '-' && connection.empty()) {
      connection = a;
    } else {
      return Usage();
    }
  }
  if (connection.empty()) return Usage();
  if (!logDir.empty()) {
    LogSetDir(logDir);
    LogSetLevel(1);
  }

  TZebIoPool pool(1);
  TZebStrand strand(pool);
  std::unique_ptr<TZeb3812> session;
  TWatch watch;
  int documents = 0;
  WaitOnStrand(strand, [&] {
    session = std::make_unique<TZeb3812>(strand);
    session->SetConnectionString(connection);
    session->OnDisconnect = NotifyMethod<&TWatch::End>(&watch);
    session->OnConnectionFail = NotifyMethod<&TWatch::End>(&watch);
    session->PrintStream()->OnEndDocument = [&] {
      const std::string& text = session->GetDocumentText();
      ++documents;
      std::ofstream(out + "/doc-" + std::to_string(documents) + ".txt", std::ios::binary)
          .write(text.data(), static_cast<std::streamsize>(text.size()));
      std::printf("DOCUMENT %d %zu\n", documents, text.size());
      std::fflush(stdout);
    };
    session->Connect();
  });
  bool ended;
  {
    std::unique_lock lock(watch.m);
    ended = watch.cv.wait_for(lock, std::chrono::duration<double>(timeout),
                              [&] { return watch.ended; });
  }
  const std::string error = WaitOnStrand(strand, [&] {
    std::string text = session->ErrorText();
    session->Disconnect();
    session.reset();
    return text;
  });
  std::printf("DOCUMENTS %d\nERROR %s\n", documents, error.c_str());
  if (!ended) std::fputs("zeb3812_drive: timed out\n", stderr);
  return ended ? 0 : 2;
}
