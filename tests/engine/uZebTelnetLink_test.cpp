// The link over a real loopback connection: every byte reaches the owner in
// order whatever sizes the host writes, writes leave in call order, and the
// quiet and idle timers never end earlier than their time after the last
// block (only lower bounds of time are checked); a closed link still sends
// what was queued before; TLS links share the certificates they trust.
#include "engine/uZebTelnetLink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/uZebStrand.h"

namespace zeb {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records what the link reports, with the time of each call.
class TOwner final : public ITelnetLinkOwner {
 public:
  void LinkUp(const std::string&) override {
    Note([&] { up = true; });
  }
  void LinkFailed(const std::string& why) override {
    Note([&] { failed = why; });
  }
  void LinkData(const uint8_t* data, size_t count) override {
    Note([&] {
      received.append(reinterpret_cast<const char*>(data), count);
      blocks.push_back(Clock::now());
    });
  }
  bool LinkIdle() override {
    Note([&] { idles.push_back(Clock::now()); });
    return true;
  }
  void LinkQuiet() override {
    Note([&] { quiets.push_back(Clock::now()); });
  }
  void LinkDown(const std::string& why) override {
    Note([&] { down = why; });
  }

  // Waits (10 s at most) until pred holds; pred runs under the lock.
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), pred);
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool up = false;
  std::string failed, down, received;
  std::vector<Clock::time_point> blocks, idles, quiets;

 private:
  template <class F>
  void Note(F f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }
};

struct THost {
  THost() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(listener, 8) == 0)
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~THost() { close(listener); }
  int Accept() const {
    pollfd pfd{listener, POLLIN, 0};
    if (poll(&pfd, 1, 10000) <= 0) return -1;
    const int c = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
  }
  int listener = -1;
  uint16_t port = 0;
};

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

std::string Pattern(size_t count, int seed) {
  std::string out(count, '\0');
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
  return out;
}

// A link of the pool's strand to the host, and its end.
struct TLinkRun {
  TLinkRun(TZebStrand& strand, const THost& host, TOwner& owner, int quietMs = 100,
           int idleTickMs = 10000)
      : strand(strand) {
    TTelnetEndpoint ep;
    ep.host = "127.0.0.1";
    ep.port = host.port;
    ep.quietMs = quietMs;
    ep.idleTickMs = idleTickMs;
    std::promise<void> started;
    strand.Post([&] {
      link = TZebTelnetLink::Start(strand, ep, &owner, nullptr);
      started.set_value();
    });
    started.get_future().get();
  }
  ~TLinkRun() {
    std::promise<void> closed;
    strand.Post([&] {
      link->Close();
      link.reset();
      closed.set_value();
    });
    closed.get_future().get();
  }
  TZebStrand& strand;
  std::shared_ptr<TZebTelnetLink> link;
};

TEST(TelnetLink, EveryByteArrivesInOrderWhateverTheHostWrites) {
  // Sizes around the link's own waiting room and its thread's buffer, and a
  // block that fills the waiting room exactly just before the host closes.
  const std::vector<std::vector<size_t>> cases = {
      {1, 511, 512, 513, 4096, 65536, 65537, 200000, 3}, {512}, {64 * 1024 + 512}, {1}};
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  THost host;
  for (const auto& sizes : cases) {
    // Two links on one strand, so on one thread, read at the same time.
    TOwner a, b;
    TLinkRun runA(strand, host, a), runB(strand, host, b);
    const int ca = host.Accept();
    const int cb = host.Accept();
    ASSERT_GE(ca, 0);
    ASSERT_GE(cb, 0);
    // The links may be accepted in either order: each side's bytes carry
    // the seed of the connection they went on.
    std::string sentA, sentB;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string x = Pattern(sizes[i], static_cast<int>(i));
      const std::string y = Pattern(sizes[i], static_cast<int>(i) + 100);
      WriteAll(ca, x);
      WriteAll(cb, y);
      sentA += x;
      sentB += y;
    }
    close(ca);
    close(cb);
    ASSERT_TRUE(a.WaitFor([&] { return !a.down.empty(); }));
    ASSERT_TRUE(b.WaitFor([&] { return !b.down.empty(); }));
    EXPECT_EQ(a.down, "closed by the host");
    EXPECT_EQ(b.down, "closed by the host");
    const bool swapped = a.received == sentB;
    EXPECT_TRUE(swapped ? b.received == sentA : a.received == sentA) << sizes.size();
    EXPECT_TRUE(swapped ? true : b.received == sentB) << sizes.size();
  }
  pool.Shutdown();
}

TEST(TelnetLink, WritesLeaveInCallOrder) {
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  THost host;
  TOwner owner;
  TLinkRun run(strand, host, owner);
  const int c = host.Accept();
  ASSERT_GE(c, 0);
  ASSERT_TRUE(owner.WaitFor([&] { return owner.up; }));
  std::string expected;
  std::vector<std::vector<uint8_t>> writes;
  for (int i = 0; i < 200; ++i) {
    const std::string bytes = Pattern(static_cast<size_t>(1 + (i * 37) % 3000), i);
    writes.emplace_back(bytes.begin(), bytes.end());
    expected += bytes;
  }
  // Queued in one go and more while the first ones are being written.
  strand.Post([&] {
    for (size_t i = 0; i < writes.size() / 2; ++i) run.link->Send(writes[i]);
  });
  strand.Post([&] {
    for (size_t i = writes.size() / 2; i < writes.size(); ++i) run.link->Send(writes[i]);
  });
  std::string got;
  pollfd pfd{c, POLLIN, 0};
  while (got.size() < expected.size() && poll(&pfd, 1, 10000) > 0) {
    char buffer[8192];
    const ssize_t n = read(c, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
  close(c);
}

// What the session queued before it closed still reaches the host (the
// answer to the host's last record), and the link then closes; a host that
// reads nothing does not keep it open.
TEST(TelnetLink, AClosedLinkStillSendsWhatWasQueued) {
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  THost host;
  for (const bool hostReads : {true, false}) {
    // More than the socket buffers of both ends take at once.
    const std::string last = Pattern(hostReads ? 300000 : 32 << 20, 7);
    TOwner owner;
    std::shared_ptr<TZebTelnetLink> link;
    std::promise<void> started;
    strand.Post([&] {
      TTelnetEndpoint ep;
      ep.host = "127.0.0.1";
      ep.port = host.port;
      link = TZebTelnetLink::Start(strand, ep, &owner, nullptr);
      started.set_value();
    });
    started.get_future().get();
    const int c = host.Accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.up; }));
    std::promise<void> closed;
    std::weak_ptr<TZebTelnetLink> ended;
    strand.Post([&] {
      link->Send(std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0xFF, 0xEF});
      link->Send(std::vector<uint8_t>(last.begin(), last.end()));
      link->Close();
      ended = link;
      link.reset();
      closed.set_value();
    });
    closed.get_future().get();
    if (!hostReads) {
      // The link gives up once its linger time is over: its socket closed,
      // it ends. Only then does the host begin to read.
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (!ended.expired() && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
      ASSERT_TRUE(ended.expired()) << "the link still writes to a host that reads nothing";
    }
    std::string got;
    pollfd pfd{c, POLLIN, 0};
    while (poll(&pfd, 1, 10000) > 0) {
      char buffer[65536];
      const ssize_t n = read(c, buffer, sizeof buffer);
      if (n <= 0) break;  // end of the connection
      got.append(buffer, static_cast<size_t>(n));
    }
    if (hostReads) {
      EXPECT_EQ(got.size(), 8 + last.size());
      EXPECT_TRUE(got.substr(0, 8) == std::string("\x02\x00\x00\x00\x0A\x00\xFF\xEF", 8));
      EXPECT_TRUE(got.substr(8) == last);
    } else {
      EXPECT_LT(got.size(), 8 + last.size()) << "the host read nothing, yet all went out";
    }
    close(c);
  }
  pool.Shutdown();
}

// The quiet time and the idle tick count from the last block: blocks that
// come closer together than either never let one end before its time after
// the last block, and both still come once the host is silent.
TEST(TelnetLink, QuietAndIdleCountFromTheLastBlock) {
  constexpr int kQuietMs = 300, kIdleMs = 400;
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  THost host;
  TOwner owner;
  TLinkRun run(strand, host, owner, kQuietMs, kIdleMs);
  const int c = host.Accept();
  ASSERT_GE(c, 0);
  ASSERT_TRUE(owner.WaitFor([&] { return owner.up; }));
  for (int i = 0; i < 6; ++i) {
    WriteAll(c, Pattern(100, i));
    std::this_thread::sleep_for(milliseconds(80));
  }
  ASSERT_TRUE(owner.WaitFor([&] { return !owner.quiets.empty() && owner.idles.size() >= 2; }));
  // A later block brings another quiet time.
  const size_t quietsBefore = [&] {
    std::lock_guard lock(owner.mutex);
    return owner.quiets.size();
  }();
  WriteAll(c, Pattern(10, 9));
  ASSERT_TRUE(owner.WaitFor([&] { return owner.quiets.size() > quietsBefore; }));

  std::lock_guard lock(owner.mutex);
  EXPECT_EQ(owner.received.size(), 610u);
  auto lastBlockBefore = [&](Clock::time_point t) {
    Clock::time_point last{};
    for (Clock::time_point b : owner.blocks)
      if (b <= t) last = b;
    return last;
  };
  for (Clock::time_point q : owner.quiets)
    EXPECT_GE(q - lastBlockBefore(q), milliseconds(kQuietMs));
  EXPECT_GT(owner.quiets.back(), owner.blocks.back());
  Clock::time_point previous{};
  for (Clock::time_point t : owner.idles) {
    EXPECT_GE(t - std::max(previous, lastBlockBefore(t)), milliseconds(kIdleMs));
    previous = t;
  }
  close(c);
}

// The certificates a TLS link trusts (the system's: about 1 MB) are read
// once for every link, not copied into each: a further link adds only its
// own TLS state. Each link is counted once it has sent its ClientHello, so
// once it holds what it trusts.
TEST(TelnetLink, TlsLinksShareTheCertificatesTheyTrust) {
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  THost host;
  constexpr int kLinks = 4;
  std::vector<std::unique_ptr<TOwner>> owners;
  std::vector<std::shared_ptr<TZebTelnetLink>> links;
  std::vector<int> sockets;
  std::vector<size_t> inUse;
  for (int i = 0; i < kLinks; ++i) {
    owners.push_back(std::make_unique<TOwner>());
    TTelnetEndpoint ep;
    ep.host = "127.0.0.1";
    ep.port = host.port;
    ep.tls.enabled = true;
    std::promise<void> started;
    strand.Post([&] {
      links.push_back(TZebTelnetLink::Start(strand, ep, owners.back().get(), nullptr));
      started.set_value();
    });
    started.get_future().get();
    const int c = host.Accept();
    ASSERT_GE(c, 0);
    sockets.push_back(c);
    pollfd pfd{c, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 10000), 1) << "no ClientHello from link " << i;
    inUse.push_back(mallinfo2().uordblks);
  }
  const long long perLink =
      (static_cast<long long>(inUse.back()) - static_cast<long long>(inUse.front())) / (kLinks - 1);
  EXPECT_LT(perLink, 256 * 1024) << "a further TLS link took " << perLink << " bytes";
  std::promise<void> closed;
  strand.Post([&] {
    for (auto& link : links) link->Close();
    links.clear();
    closed.set_value();
  });
  closed.get_future().get();
  for (int c : sockets) close(c);
  pool.Shutdown();
}

}  // namespace
}  // namespace zeb
