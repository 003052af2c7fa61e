// 5250 session costs: a host record through the data stream and the field
// rebuild (the sign-on screen, a 27 x 132 screen with 256 fields), the
// reply with 256 modified fields, the Save Screen reply of a full wide
// screen, and the round trip from an AID to the next screen against an
// instantly answering host on the loopback.
//
//   bench_tn5250 [Google Benchmark options]
//   bench_tn5250 --fixed OPERATION COUNT
// The second form runs one operation (signon, wide, sendinput, save) COUNT
// times inside zeb_tn5250_measure, for instruction counts under callgrind
// (bench/callgrind_gate.py tn5250).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/uZeb5250.h"
#include "engine/uZeb5250Fields.h"
#include "engine/uZeb5250Stream.h"
#include "platform/uZebStrand.h"

namespace {

using namespace zeb;

std::vector<uint8_t> Record(uint8_t opcode, const std::vector<uint8_t>& data) {
  const size_t n = data.size() + 10;
  std::vector<uint8_t> out(n);
  const uint8_t header[10] = {
      static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x12, 0xA0, 0, 0, 0x04, 0, 0, opcode};
  std::copy(header, header + 10, out.begin());
  std::copy(data.begin(), data.end(), out.begin() + 10);
  return out;
}

// Clear Unit, Write To Display with a header, the sign-on texts, two input
// fields, Insert Cursor, Read MDT Fields.
std::vector<uint8_t> SignOn() {
  return Record(
      3, {0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x01, 0x07, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00,
          0x11, 0x01, 0x23, 0x20, 0xE2, 0x89, 0x87, 0x95, 0x40, 0xD6, 0x95, 0x11, 0x06, 0x10, 0x20,
          0xE4, 0xA2, 0x85, 0x99, 0x11, 0x06, 0x34, 0x1D, 0x40, 0x00, 0x24, 0x00, 0x0A, 0x11, 0x07,
          0x10, 0x20, 0xD7, 0x81, 0xA2, 0xA2, 0xA6, 0x96, 0x99, 0x84, 0x11, 0x07, 0x34, 0x1D, 0x40,
          0x00, 0x27, 0x00, 0x0A, 0x13, 0x06, 0x35, 0x04, 0x52, 0x00, 0x00});
}

// Clear Unit Alternate (unless told not to), then 256 input fields of 8 over rows 2-27, each
// with a label before it.
std::vector<uint8_t> Wide256(uint8_t read, bool clear = true) {
  std::vector<uint8_t> d = {0x04, 0x11, 0x00, 0x08};
  if (clear) d.insert(d.begin(), {0x04, 0x20, 0x00});
  int n = 0;
  for (int row = 2; row <= 27 && n < 256; ++row) {
    for (int col = 2; col + 11 <= 132 && n < 256; col += 12, ++n) {
      d.insert(d.end(), {0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(col), 0x20, 0xC6,
                         0xF1, 0x1D, 0x40, 0x00, 0x24, 0x00, 0x08});
    }
  }
  d.insert(d.end(), {0x13, 0x03, 0x06, 0x04, read, 0x00, 0x00});
  return Record(3, d);
}

void Feed(TZeb5250stream& s, const std::vector<uint8_t>& record) {
  s.AddData(record.data(), record.size());
  s.ProcessData();
}

struct Lists {
  TZEBFields fields;
  TZEBFieldRefs edit;
  std::vector<uint8_t> copy;
  TZeb5250FieldLists lists{fields, edit, copy};
  ~Lists() { edit.Clear(); }
};

// The operations, each with what it needs set up beforehand.
struct TOperation {
  virtual ~TOperation() = default;
  virtual void Run() = 0;
};

struct TSignOn : TOperation {
  TZeb5250stream s{24, 0, 80};
  Lists l;
  std::vector<uint8_t> record = SignOn();
  void Run() override {
    Feed(s, record);
    BuildFields(s, l.lists);
  }
};

struct TWide : TOperation {
  TZeb5250stream s{27, 0, 132};
  Lists l;
  std::vector<uint8_t> record = Wide256(0x52);
  void Run() override {
    Feed(s, record);
    BuildFields(s, l.lists);
  }
};

// ENTER with all 256 fields modified (Read MDT Fields, or Read Input Fields).
struct TSendInput : TOperation {
  TZeb5250stream s{27, 0, 132};
  size_t sent = 0;
  explicit TSendInput(bool flat) {
    s.SendProc = [this](const uint8_t*, size_t n) { sent += n; };
    Feed(s, Wide256(flat ? 0x42 : 0x52));
    TZeb5250display& d = s.Display5250();
    for (int slot = 1; slot <= kFormatSlots; ++slot)
      if (TZeb5250FormatEntry* e = d.Entry(slot)) d.PutFieldText(d.FirstDataCell(*e), 8, "ABCDEF");
    s.Aid = aid5250::kEnter;
  }
  void Run() override {
    s.Ready = true;
    s.SendInput();
  }
};

// The Save Screen reply of a 27 x 132 screen whose every cell differs from
// its neighbours, with 256 fields.
struct TSave : TOperation {
  TZeb5250stream s{27, 0, 132};
  size_t sent = 0;
  std::vector<uint8_t> save = Record(3, {0x04, 0x02});
  TSave() {
    s.SendProc = [this](const uint8_t*, size_t n) { sent += n; };
    std::vector<uint8_t> text = {0x04, 0x20, 0x00, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x01};
    for (int i = 0; i < 27 * 132 - 1; ++i) text.push_back(i % 2 ? 0xC1 : 0xC2);
    Feed(s, Record(3, text));
    Feed(s, Wide256(0x52, false));
  }
  void Run() override { Feed(s, save); }
};

void BM_SignOnRecordAndFields(benchmark::State& state) {
  TSignOn op;
  for (auto _ : state) op.Run();
  state.counters["fields"] = op.l.fields.GetCount();
}
BENCHMARK(BM_SignOnRecordAndFields);

void BM_WideRecordAndFields(benchmark::State& state) {
  TWide op;
  for (auto _ : state) op.Run();
  state.counters["inputs"] = op.l.edit.GetCount();
}
BENCHMARK(BM_WideRecordAndFields);

void BM_SendInput256(benchmark::State& state) {
  TSendInput op(state.range(0) != 0);
  for (auto _ : state) op.Run();
  state.counters["bytes"] = static_cast<double>(op.sent) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SendInput256)->Arg(0)->Arg(1);

void BM_SaveScreenReply(benchmark::State& state) {
  TSave op;
  for (auto _ : state) op.Run();
  state.counters["bytes"] = static_cast<double>(op.sent) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveScreenReply);

// --- round trip ---

// A host on the loopback that negotiates binary mode and end-of-record,
// sends the sign-on screen, and answers every record at once with it again.
class InstantHost {
 public:
  InstantHost() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~InstantHost() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
    thread_.join();
    if (conn_ >= 0) close(conn_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    conn_ = accept(listen_, nullptr, nullptr);
    if (conn_ < 0) return;
    int one = 1;
    setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const uint8_t options[] = {0xFF, 0xFD, 0x19, 0xFF, 0xFB, 0x19,
                               0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00};
    write(conn_, options, sizeof options);
    std::vector<uint8_t> screen = SignOn();
    screen.push_back(0xFF);
    screen.push_back(0xEF);
    write(conn_, screen.data(), screen.size());
    uint8_t buf[4096];
    uint8_t last = 0;
    for (;;) {
      const ssize_t n = read(conn_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (last == 0xFF && buf[i] == 0xEF) write(conn_, screen.data(), screen.size());
        last = (last == 0xFF && buf[i] == 0xFF) ? 0 : buf[i];
      }
    }
  }

  int listen_ = -1, conn_ = -1, port_ = 0;
  std::thread thread_;
};

struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  int screens = 0;
  bool unlocked = false;
};

template <int Kind>
void Note(void* object, TZebComApi&) {
  auto* w = static_cast<Waiter*>(object);
  {
    std::lock_guard lock(w->m);
    if (Kind == ceScreenChanged) ++w->screens;
    if (Kind == ceSystemUnLocked) w->unlocked = true;
  }
  w->cv.notify_all();
}

template <class F>
void OnStrand(const TZebStrand& strand, F f) {
  std::promise<void> done;
  strand.Post([&] {
    f();
    done.set_value();
  });
  done.get_future().get();
}

void BM_AidRoundTrip(benchmark::State& state) {
  InstantHost host;
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  Waiter w;
  auto session = std::make_unique<TZeb5250>(strand);
  OnStrand(strand, [&] {
    session->SetConnectionString("127.0.0.1;PORT=" + std::to_string(host.Port()));
    session->AddNotification(nullptr, ceScreenChanged, {&w, &Note<ceScreenChanged>}, false, 0);
    session->AddNotification(nullptr, ceSystemUnLocked, {&w, &Note<ceSystemUnLocked>}, false, 0);
    session->Connect();
  });
  {
    std::unique_lock lock(w.m);
    w.cv.wait_for(lock, std::chrono::seconds(10), [&] { return w.screens > 0 && w.unlocked; });
  }
  std::vector<double> micros;
  for (auto _ : state) {
    int before;
    {
      std::lock_guard lock(w.m);
      before = w.screens;
    }
    const auto start = std::chrono::steady_clock::now();
    session->SendAid(1);
    std::unique_lock lock(w.m);
    w.cv.wait_for(lock, std::chrono::seconds(5), [&] { return w.screens > before; });
    const auto took = std::chrono::steady_clock::now() - start;
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  OnStrand(strand, [&] { session->Disconnect(); });
  OnStrand(strand, [&] { session.reset(); });
  pool.Shutdown();
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_AidRoundTrip)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

// What callgrind counts (--toggle-collect=zeb_tn5250_measure).
extern "C" __attribute__((noinline)) void zeb_tn5250_measure(TOperation* op, long count) {
  for (long i = 0; i < count; ++i) op->Run();
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fixed") {
    const std::string name = argv[2];
    std::unique_ptr<TOperation> op;
    if (name == "signon") op = std::make_unique<TSignOn>();
    if (name == "wide") op = std::make_unique<TWide>();
    if (name == "sendinput") op = std::make_unique<TSendInput>(false);
    if (name == "save") op = std::make_unique<TSave>();
    if (!op) return 64;
    op->Run();  // first run: the allocations that later runs reuse
    zeb_tn5250_measure(op.get(), std::atol(argv[3]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
