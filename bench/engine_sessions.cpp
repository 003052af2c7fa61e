// Memory of idle connected host sessions: opens N TN3270 engine sessions
// (TZeb3270E on a pool of two threads, set up as the HTML emulation sets
// them up) to a local host that negotiates plain TN3270 and sends one screen,
// keeps them idle and prints the heap and resident-memory growth per session,
// with the live heap bytes per session by allocation size (what the largest
// blocks are tells where the bytes go).
//
//   bench_engine_sessions [--sessions N] [--rows 24|43]
//
// Without --rows, 24x80 (model 2) and then 43x80 (model 4), each in a
// process of its own. The host runs in a child process of its own, so its memory is not
// counted.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/uZeb3270E.h"
#include "platform/uZebStrand.h"

// --- live heap bytes by usable block size ---

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

constexpr size_t kBucketBytes = 16;
constexpr size_t kBuckets = 256 * 1024 / kBucketBytes;  // the last one takes the rest
std::array<std::atomic<int64_t>, kBuckets> g_live{};
std::atomic<int64_t> g_liveLargeBytes{0};

size_t BucketOf(size_t usable) {
  return std::min(usable / kBucketBytes, kBuckets - 1);
}

void Count(void* block, int sign) {
  if (!block) return;
  const size_t usable = malloc_usable_size(block);
  const size_t bucket = BucketOf(usable);
  g_live[bucket].fetch_add(sign, std::memory_order_relaxed);
  if (bucket == kBuckets - 1)
    g_liveLargeBytes.fetch_add(sign * static_cast<int64_t>(usable), std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Count(p, 1);
  return p;
}
extern "C" void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  Count(p, 1);
  return p;
}
extern "C" void* realloc(void* block, size_t size) {
  Count(block, -1);
  void* p = __libc_realloc(block, size);
  Count(p ? p : block, 1);
  return p;
}
extern "C" void free(void* block) {
  Count(block, -1);
  __libc_free(block);
}
extern "C" void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  Count(p, 1);
  return p;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

namespace {

using namespace zeb;

// --- the host ---

uint8_t Ebcdic(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  return 0x40;
}

constexpr uint8_t kAddressCodes[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

void PutAddress(std::vector<uint8_t>& out, int address) {
  out.push_back(0x11);  // Set Buffer Address
  out.push_back(kAddressCodes[(address >> 6) & 0x3F]);
  out.push_back(kAddressCodes[address & 0x3F]);
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  for (char c : text) out.push_back(Ebcdic(c));
}

// Negotiation of plain TN3270 and one full screen: on every row a protected
// label, an input field holding data and a protected trailer.
std::vector<uint8_t> HostGreeting(int rows) {
  std::vector<uint8_t> out = {255, 253, 24,  255, 250, 24,  1, 255, 240, 255, 253,
                              25,  255, 251, 25,  255, 253, 0, 255, 251, 0};
  out.push_back(rows > 24 ? 0x7E : 0xF5);  // Erase/Write Alternate or Erase/Write
  out.push_back(0xC3);                     // reset, restore the keyboard
  for (int r = 0; r < rows; ++r) {
    char label[32];
    std::snprintf(label, sizeof label, "FIELD %02d NAME", r + 1);
    PutAddress(out, r * 80);
    out.insert(out.end(), {0x1D, 0x60});  // protected
    PutText(out, label);
    PutAddress(out, r * 80 + 20);
    out.insert(out.end(), {0x1D, 0x40});  // unprotected
    PutText(out, "VALUE OF THE FIELD " + std::to_string(1000 + r));
    PutAddress(out, r * 80 + 60);
    out.insert(out.end(), {0x1D, 0x60});
    PutText(out, "PROTECTED TEXT");
  }
  PutAddress(out, 21);
  out.push_back(0x13);  // Insert Cursor
  out.insert(out.end(), {255, 239});
  return out;
}

// Serves every connection the greeting and then reads and drops what comes,
// until the stop pipe closes.
[[noreturn]] void RunHost(int listener, int stop, int rows) {
  const std::vector<uint8_t> greeting = HostGreeting(rows);
  std::vector<pollfd> fds = {{stop, POLLIN, 0}, {listener, POLLIN, 0}};
  char sink[4096];
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) _exit(0);
    if (fds[1].revents & POLLIN) {
      const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        if (write(c, greeting.data(), greeting.size()) != static_cast<ssize_t>(greeting.size()))
          _exit(3);
        fds.push_back({c, POLLIN, 0});
      }
    }
    for (size_t i = 2; i < fds.size();) {
      if (fds[i].revents && read(fds[i].fd, sink, sizeof sink) <= 0) {
        close(fds[i].fd);
        fds[i] = fds.back();
        fds.pop_back();
        continue;
      }
      ++i;
    }
  }
}

// --- measuring ---

long VmRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct TSample {
  long rssKiB = 0;
  size_t heapBytes = 0;  // in use: small blocks and mapped ones
  std::vector<int64_t> live;
  int64_t largeBytes = 0;
};

TSample Take() {
  malloc_trim(0);
  TSample s;
  const struct mallinfo2 mi = mallinfo2();
  s.heapBytes = mi.uordblks + mi.hblkhd;
  s.rssKiB = VmRssKiB();
  s.live.resize(kBuckets);
  for (size_t i = 0; i < kBuckets; ++i) s.live[i] = g_live[i].load();
  s.largeBytes = g_liveLargeBytes.load();
  return s;
}

void PrintGrowth(const char* stage, const TSample& from, const TSample& to, int n) {
  std::printf(
      "  %-34s heap %7.1f KiB/session   RSS %7.1f KiB/session\n", stage,
      (static_cast<double>(to.heapBytes) - static_cast<double>(from.heapBytes)) / 1024.0 / n,
      static_cast<double>(to.rssKiB - from.rssKiB) / n);
}

void PrintBySize(const TSample& from, const TSample& to, int n) {
  struct TRow {
    size_t size;
    double blocks;
    double bytes;
  };
  std::vector<TRow> rows;
  for (size_t i = 0; i + 1 < kBuckets; ++i) {
    const int64_t d = to.live[i] - from.live[i];
    if (d <= 0) continue;
    const double blocks = static_cast<double>(d) / n;
    rows.push_back({i * kBucketBytes, blocks, blocks * static_cast<double>(i * kBucketBytes)});
  }
  const double large = static_cast<double>(to.largeBytes - from.largeBytes) / n;
  std::sort(rows.begin(), rows.end(),
            [](const TRow& a, const TRow& b) { return a.bytes > b.bytes; });
  double total = large;
  for (const TRow& r : rows) total += r.bytes;
  std::printf("  live heap per session by block size (usable bytes), %.1f KiB in all:\n",
              total / 1024.0);
  if (large > 0)
    std::printf("    >= %6zu B            %8.1f B\n", (kBuckets - 1) * kBucketBytes, large);
  for (size_t i = 0; i < rows.size() && i < 14; ++i)
    std::printf("    %6zu..%-6zu B x %5.2f  %8.1f B\n", rows[i].size,
                rows[i].size + kBucketBytes - 1, rows[i].blocks, rows[i].bytes);
}

std::atomic<int> g_screens{0};
std::atomic<int> g_failed{0};
std::atomic<int> g_lost{0};

void OnScreen(void*, TZebComApi&) {
  g_screens.fetch_add(1);
}
void OnFail(void*, TZebComApi&) {
  g_failed.fetch_add(1);
}
void OnLost(void*, TZebComApi&) {
  g_lost.fetch_add(1);
}

int Measure(int sessions, int rows) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 2;
  }
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) return 2;
  const pid_t host = fork();
  if (host == 0) {
    close(stop[1]);
    RunHost(listener, stop[0], rows);
  }
  close(stop[0]);
  close(listener);

  std::printf("%d sessions, %dx80, plain TN3270 (host on 127.0.0.1:%d)\n", sessions, rows,
              ntohs(addr.sin_port));
  std::vector<std::unique_ptr<TZeb3270E>> all;
  all.reserve(static_cast<size_t>(sessions));
  int exitCode = 0;
  {
    TZebIoPool pool(2);
    const TSample start = Take();
    for (int i = 0; i < sessions; ++i) {
      auto s = std::make_unique<TZeb3270E>(TZebStrand(pool));
      s->SetHost("127.0.0.1");
      s->Port = ntohs(addr.sin_port);
      s->XLockDelay = 1;  // as the HTML emulation sets it
      s->SetTerminalTypeName(rows > 24 ? "IBM-3278-4" : "IBM-3278-2");
      s->OnScreenChange = {nullptr, &OnScreen};
      s->OnConnectionFail = {nullptr, &OnFail};
      s->OnDisconnect = {nullptr, &OnLost};
      all.push_back(std::move(s));
    }
    const TSample built = Take();
    for (auto& s : all) s->RunOnStrand([&s] { s->Connect(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_screens.load() + g_failed.load() < sessions &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Let the quiet and idle timers settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const TSample idle = Take();
    if (g_lost.load() > 0) {
      std::printf("  %d sessions were disconnected while idle\n", g_lost.load());
      exitCode = 1;
    }
    if (g_screens.load() < sessions) {
      std::printf("  only %d of %d sessions got their screen (%d failed)\n", g_screens.load(),
                  sessions, g_failed.load());
      exitCode = 1;
    }
    PrintGrowth("built (before connecting)", start, built, sessions);
    PrintGrowth("connected, one screen, idle", built, idle, sessions);
    PrintGrowth("in all", start, idle, sessions);
    PrintBySize(start, idle, sessions);
    std::fflush(stdout);
    // The process ends here: the sessions are not torn down one by one.
    close(stop[1]);
    waitpid(host, nullptr, 0);
    _exit(exitCode);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sessions = 1000;
  int rows = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sessions" && i + 1 < argc)
      sessions = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rows" && i + 1 < argc)
      rows = std::atoi(argv[++i]) > 24 ? 43 : 24;
    else {
      std::fprintf(stderr, "usage: %s [--sessions N] [--rows 24|43]\n", argv[0]);
      return 2;
    }
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 &&
      files.rlim_cur < static_cast<rlim_t>(sessions) + 64) {
    std::fprintf(stderr, "the open-file limit %lu is too low for %d sessions\n",
                 static_cast<unsigned long>(files.rlim_cur), sessions);
    return 2;
  }
  if (rows != 0) return Measure(sessions, rows);
  int worst = 0;
  for (int r : {24, 43}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) return Measure(sessions, r);
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    worst = std::max(worst, code);
  }
  return worst;
}
