// indfile_drive: one IND$FILE transfer of a 3270 session against a host, for
// the host tests and the benchmarks.
//
//   indfile_drive [--timeout S] [--bufsize N] [--host vm|tso|cics] [--ascii]
//                 [--crlf] [--recfm default|f|v|u] [--cancel-after BYTES]
//                 [--time-out SECONDS]
//                 CONNECTION-STRING send|receive LOCALFILE HOSTFILE
//
// Connects, waits for the first screen with a free keyboard, types the
// command through TZebIndFile and waits for the end. Prints "COMPLETE
// <bytes> <wall seconds> <cpu seconds> <user cpu seconds>" or "ABORTED
// <message>" and exits 0 or
// 1 (2: no connection, 3: the transfer did not start). The wall and CPU
// figures cover the transfer only (from the command to the end).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/uZeb3270E.h"
#include "platform/uZebStrand.h"
#include "view/uZebIndfile.h"

namespace {

using namespace zeb;
using Clock = std::chrono::steady_clock;

// The local file: pieces read and written at offsets.
class TFdFile final : public ITransferFile {
 public:
  explicit TFdFile(int fd) : fd_(fd) {}
  ~TFdFile() override { ::close(fd_); }
  int64_t Size() override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : end;
  }
  size_t ReadAt(uint64_t offset, uint8_t* p, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t k = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (k <= 0) break;
      done += static_cast<size_t>(k);
    }
    return done;
  }
  bool WriteAt(uint64_t offset, const uint8_t* p, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t k = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (k <= 0) return false;
      done += static_cast<size_t>(k);
    }
    return true;
  }

 private:
  int fd_;
};

// User and system CPU seconds of the process (all threads).
std::pair<double, double> CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6,
          static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6};
}

int Usage() {
  std::fprintf(stderr,
               "usage: indfile_drive [--timeout S] [--bufsize N] [--host vm|tso|cics] [--ascii] "
               "[--crlf] [--recfm default|f|v|u] [--cancel-after BYTES] [--time-out S] CONNECTION "
               "send|receive "
               "LOCALFILE HOSTFILE\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 60;
  int bufSize = 8192;
  THostKind host = hVM;
  bool ascii = false, crlf = false;
  TRecordFmt recfm = rfDefault;
  long long cancelAfter = -1;
  int timeOut = 30;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--timeout")
      timeout = std::atof(next().c_str());
    else if (a == "--bufsize")
      bufSize = std::atoi(next().c_str());
    else if (a == "--host") {
      const std::string h = next();
      host = h == "tso" ? hTSO : h == "cics" ? hCics : hVM;
    } else if (a == "--ascii")
      ascii = true;
    else if (a == "--crlf")
      crlf = true;
    else if (a == "--recfm") {
      const std::string r = next();
      recfm = r == "f" ? rfFixed : r == "v" ? rfVariable : r == "u" ? rfUndefined : rfDefault;
    } else if (a == "--cancel-after")
      cancelAfter = std::atoll(next().c_str());
    else if (a == "--time-out")
      timeOut = std::atoi(next().c_str());
    else
      args.push_back(a);
  }
  if (args.size() != 4 || (args[1] != "send" && args[1] != "receive")) return Usage();
  const bool send = args[1] == "send";
  const int fd = ::open(args[2].c_str(), send ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC), 0600);
  if (fd < 0) {
    std::perror(args[2].c_str());
    return 2;
  }
  auto file = std::make_shared<TFdFile>(fd);

  TZebIoPool pool(1);
  TZebStrand strand(pool);
  std::unique_ptr<TZeb3270E> session;
  std::unique_ptr<TZebIndFile> ft;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::string result;
  auto finish = [&](std::string text) {
    std::lock_guard lock(m);
    if (!done) result = std::move(text);
    done = true;
    cv.notify_all();
  };
  WaitOnStrand(strand, [&] {
    session = std::make_unique<TZeb3270E>(strand);
    session->SetConnectionString(args[0]);
    ft = std::make_unique<TZebIndFile>();
    ft->SetBufSize(bufSize);
    ft->SetZebCom(session.get());  // before the connect: the query reply offers DFT
    ft->OnComplete = [&] { finish("COMPLETE"); };
    ft->OnAborting = [&] { finish("ABORTED " + ft->Message()); };
    ft->OnUpdateLength = [&] {
      if (cancelAfter >= 0 && ft->BytesDone() >= cancelAfter) ft->Cancel();
    };
    session->Connect();
  });
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout * 1000));
  // The first screen with a free keyboard.
  bool ready = false;
  while (Clock::now() < deadline) {
    ready = WaitOnStrand(strand, [&] {
      return session->IsConnected() && session->ScreenCount() > 0 && !session->IsSystemLocked() &&
             session->EditFields().GetCount() > 0;
    });
    if (ready) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto teardown = [&] {
    WaitOnStrand(strand, [&] {
      ft.reset();
      session->Disconnect();
      session.reset();
    });
  };
  if (!ready) {
    std::fprintf(stderr, "indfile_drive: no screen to type into\n");
    teardown();
    return 2;
  }
  const auto start = Clock::now();
  const auto cpu0 = CpuSeconds();
  const std::string refused = WaitOnStrand(strand, [&]() -> std::string {
    ft->HostKind = host;
    ft->Ascii = ascii;
    ft->CrLf = crlf;
    ft->Recfm = recfm;
    ft->TimeOut = timeOut;
    ft->HostFileName = args[3];
    ft->LocalFilename = args[2];
    const bool ok = send ? ft->Send(file) : ft->Receive(file);
    return ok ? "" : ft->Message().empty() ? "not connected" : ft->Message();
  });
  if (!refused.empty()) {
    std::printf("REFUSED %s\n", refused.c_str());
    teardown();
    return 3;
  }
  {
    std::unique_lock lock(m);
    cv.wait_until(lock, deadline, [&] { return done; });
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const auto cpu1 = CpuSeconds();
  const double user = cpu1.first - cpu0.first, system = cpu1.second - cpu0.second;
  const int64_t bytes = WaitOnStrand(strand, [&] { return ft->BytesDone(); });
  std::string text;
  {
    std::lock_guard lock(m);
    text = done ? result : "ABORTED timeout of the driver";
  }
  if (text == "COMPLETE")
    std::printf("COMPLETE %lld %.4f %.4f %.4f\n", static_cast<long long>(bytes), wall,
                user + system, user);
  else
    std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  teardown();
  return text == "COMPLETE" ? 0 : 1;
}
