// The AID -> screen round trip of a real 3270 session over loopback, with the
// session trace off and on: a TZeb3270E on a pool of two threads talks plain
// TN3270 to a host in a child process that answers every record at once with
// a 24 x 80 Erase/Write of 40 fields. Each turn fills ten input fields and
// sends ENTER on the session's strand; it ends when the session reports the
// new screen (the keyboard freed as the HTML emulation frees it). The trace, when on, writes the
// AID, the sent fields, the screen event and the screen's fields of every turn to a file of its
// own.
//
//   bench_trace_loopback [--turns N] [--blocks B]
//
// N turns per setting (default 1000), taken in B blocks (default 10) that
// alternate off and on, after a warm-up; prints the median and the 10th and
// 90th percentiles of each setting and the median's growth. Not run by ctest.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/uZeb3270E.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebTrace.h"
#include "platform/uZebStrand.h"

namespace {

using namespace zeb;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kAddressCodes[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

// Erase/Write, keyboard restored: 40 fields 48 positions apart, every other
// one an input, each holding a short text; then IAC EOR.
std::vector<uint8_t> ScreenRecord() {
  std::vector<uint8_t> r = {0xF5, 0xC3};
  for (int f = 0; f < 40; ++f) {
    const int at = f * 48;
    r.insert(r.end(), {0x11, kAddressCodes[(at >> 6) & 0x3F], kAddressCodes[at & 0x3F], 0x1D,
                       static_cast<uint8_t>(f % 2 ? 0x40 : 0x60)});
    for (char c : std::string("FIELD TEXT ") + std::to_string(f))
      r.push_back(static_cast<uint8_t>(0xC1 + (c & 7)));
  }
  r.insert(r.end(), {0xFF, 0xEF});
  return r;
}

bool WriteAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Negotiates plain TN3270 with the one client, sends the screen, and answers
// every record the client ends with IAC EOR with the screen again.
[[noreturn]] void RunHost(int listener) {
  const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) _exit(2);
  const int one = 1;
  setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::vector<uint8_t> screen = ScreenRecord();
  std::vector<uint8_t> hello = {255, 253, 24,  255, 250, 24,  1, 255, 240, 255, 253,
                                25,  255, 251, 25,  255, 253, 0, 255, 251, 0};
  hello.insert(hello.end(), screen.begin(), screen.end());
  if (!WriteAll(c, hello)) _exit(3);
  uint8_t buf[8192];
  bool iac = false;
  for (;;) {
    const ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) _exit(0);
    int records = 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (iac) {
        iac = false;
        if (buf[i] == 0xEF) ++records;
      } else if (buf[i] == 0xFF) {
        iac = true;
      }
    }
    for (int r = 0; r < records; ++r)
      if (!WriteAll(c, screen)) _exit(0);
  }
}

// One turn at a time on the session's strand: the next starts when the
// screen of the last has come.
struct TDriver {
  TZeb3270E* session = nullptr;
  TZebStrand strand;
  std::vector<double> samples;  // microseconds
  int left = 0;
  bool record = false;
  Clock::time_point sent;
  std::promise<void> done;

  void Turn() {
    int modified = 0;
    for (TZebField* f : session->EditFields())
      if (modified++ < 10) f->SetData("HELLO");
    sent = Clock::now();
    if (!session->SendAidKey("ENTER")) {
      std::fprintf(stderr, "ENTER refused\n");
      std::exit(1);
    }
  }
  static void OnScreen(void* self, TZebComApi&) {
    auto* d = static_cast<TDriver*>(self);
    if (d->left <= 0) return;  // the first screen
    if (d->record)
      d->samples.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - d->sent).count());
    if (--d->left == 0) {
      d->done.set_value();
      return;
    }
    d->strand.Post([d] { d->Turn(); });
  }
  // Runs n turns; keeps their times when record.
  void Run(int n, bool keep) {
    done = std::promise<void>();
    auto finished = done.get_future();
    left = n;
    record = keep;
    strand.Post([this] { Turn(); });
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      std::fprintf(stderr, "the host stopped answering\n");
      std::exit(1);
    }
  }
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int turns = 1000, blocks = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--turns") == 0) turns = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::atoi(argv[i + 1]);
  }
  blocks = std::max(1, blocks);
  turns = std::max(blocks, turns);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 2;
  }
  const pid_t host = fork();
  if (host == 0) RunHost(listener);
  close(listener);

  const auto dir =
      std::filesystem::temp_directory_path() / ("zebtrace_loopback_" + std::to_string(::getpid()));
  TTraceSettings settings;
  settings.maxBytes = int64_t{1} << 40;
  TTraceServer::Instance().Configure(settings, dir);

  std::vector<double> off, on;
  uint64_t traceBytes = 0, traceRecords = 0;
  {
    TZebIoPool pool(2);
    TDriver driver;
    driver.strand = TZebStrand(pool);
    auto session = std::make_unique<TZeb3270E>(driver.strand);
    driver.session = session.get();
    session->SetHost("127.0.0.1");
    session->Port = ntohs(addr.sin_port);
    session->SetTerminalTypeName("IBM-3278-2");
    // As the HTML emulation sets it: the free keyboard shows as soon as the
    // host's answer is read, so the next turn need not wait a quiet time.
    session->XLockDelay = 1;
    session->UnlockWhenDrained = true;
    std::promise<void> first;
    auto firstScreen = first.get_future();
    struct TFirst {
      std::promise<void>* p;
      bool set = false;
      static void On(void* self, TZebComApi&) {
        auto* f = static_cast<TFirst*>(self);
        if (!f->set) f->p->set_value();
        f->set = true;
      }
    } firstWait{&first};
    session->OnScreenChange = {&firstWait, &TFirst::On};
    session->RunOnStrand([&] { session->Connect(); });
    if (firstScreen.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "no first screen\n");
      return 1;
    }
    session->RunOnStrand([&] { session->OnScreenChange = {&driver, &TDriver::OnScreen}; });
    auto trace = std::make_shared<TZebTrace>();
    trace->PurgeTraceFiles = true;
    session->RunOnStrand([&] { trace->SetZebCom(session.get()); });

    auto block = [&](bool traced, int n, bool keep) {
      session->RunOnStrand([&] { trace->SetActive(traced); });
      driver.samples.clear();
      driver.Run(n, keep);
      auto& into = traced ? on : off;
      into.insert(into.end(), driver.samples.begin(), driver.samples.end());
    };
    block(false, 200, false);  // warm-up
    block(true, 200, false);
    const int per = turns / blocks;
    for (int b = 0; b < blocks; ++b) {
      // Alternate which setting goes first, so neither always follows the other.
      const bool firstOn = b % 2 != 0;
      block(firstOn, per, true);
      block(!firstOn, per, true);
    }
    for (const auto& t : TTraceServer::Instance().Traces()) {
      traceBytes += t->Size();
      traceRecords += t->Records();
    }
    session->RunOnStrand([&] {
      trace->SetActive(false);
      trace->SetZebCom(nullptr);
      session->Disconnect();
    });
    session.reset();
  }
  TTraceServer::Instance().Clear();
  std::filesystem::remove_all(dir);
  int status = 0;
  waitpid(host, &status, 0);

  const double mOff = Median(off), mOn = Median(on);
  std::printf("AID -> screen over loopback, 24x80 screen of 40 fields, %zu turns each\n",
              off.size());
  std::printf("  trace off: median %7.1f us   p10 %7.1f   p90 %7.1f\n", mOff, Percentile(off, 0.1),
              Percentile(off, 0.9));
  std::printf("  trace on:  median %7.1f us   p10 %7.1f   p90 %7.1f\n", mOn, Percentile(on, 0.1),
              Percentile(on, 0.9));
  std::printf("  growth of the median: %+.1f %% (%+.1f us per turn)\n", (mOn / mOff - 1) * 100,
              mOn - mOff);
  if (traceRecords > 0)
    std::printf("  trace written: %llu records, %llu bytes (%.0f bytes per record)\n",
                static_cast<unsigned long long>(traceRecords),
                static_cast<unsigned long long>(traceBytes),
                static_cast<double>(traceBytes) / static_cast<double>(traceRecords));
  return 0;
}
