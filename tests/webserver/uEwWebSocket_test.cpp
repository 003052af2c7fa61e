// WebSocket endpoints of an in-process server, through a real client on
// loopback: order, the message size limit, Send from many threads, the send
// queue cap, refusals, the reader's pause and the close at the server's stop.
// Run in a ThreadSanitizer build to check the peer's threading.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "WsClient.h"
#include "platform/uZebStrand.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"

namespace zeb {
namespace {

// What the endpoints tell the test; every wait is bounded.
struct TProbe {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<TWsPeer>> peers;  // of /hold, in arrival order
  int closes = 0;
  // /pause: messages handed over and not yet taken by the test.
  std::deque<std::string> pending;
  bool overrun = false;  // a message came while the endpoint wanted no more

  // Waits for pred (looked at on each change, and every few milliseconds for
  // what changes unannounced), at most 30 s.
  template <class Pred>
  bool WaitFor(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(mutex);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
  void Closed() {
    std::lock_guard lock(mutex);
    ++closes;
    changed.notify_all();
  }
};

class TEcho : public IWsConnection {
 public:
  TEcho(std::shared_ptr<TWsPeer> peer, TProbe& probe) : peer_(std::move(peer)), probe_(probe) {}
  void OnMessage(std::string_view message) override { peer_->Send(std::string(message)); }
  void OnClose() override { probe_.Closed(); }

 private:
  std::shared_ptr<TWsPeer> peer_;
  TProbe& probe_;
};

// Hands its peer to the test and ignores what comes in.
class THold : public IWsConnection {
 public:
  explicit THold(TProbe& probe) : probe_(probe) {}
  void OnMessage(std::string_view) override {}
  void OnClose() override { probe_.Closed(); }

 private:
  TProbe& probe_;
};

// Takes at most kLimit messages until the test takes them.
class TPause : public IWsConnection {
 public:
  static constexpr size_t kLimit = 4;
  explicit TPause(TProbe& probe) : probe_(probe) {}
  void OnMessage(std::string_view message) override {
    std::lock_guard lock(probe_.mutex);
    if (probe_.pending.size() >= kLimit) probe_.overrun = true;
    probe_.pending.emplace_back(message);
    probe_.changed.notify_all();
  }
  bool WantsMore() override {
    std::lock_guard lock(probe_.mutex);
    return probe_.pending.size() < kLimit;
  }
  void OnClose() override { probe_.Closed(); }

 private:
  TProbe& probe_;
};

class WebSocketServer : public ::testing::Test {
 protected:
  void SetUp() override {
    cookie_ = "zeb_auth=" + *auth_.Login("token", "next");
    TServerSettings settings;
    settings.port = 0;
    settings.alsoIpv6Loopback = false;
    server_ = std::make_unique<TEwServer>(settings, pool_, registry_, auth_, sessions_);
    TProbe& probe = probe_;
    server_->RegisterWebSocket("/echo", [&probe](const TRequestHead&, std::shared_ptr<TWsPeer> p) {
      return std::make_shared<TEcho>(std::move(p), probe);
    });
    server_->RegisterWebSocket("/hold", [&probe](const TRequestHead&, std::shared_ptr<TWsPeer> p) {
      std::lock_guard lock(probe.mutex);
      probe.peers.push_back(std::move(p));
      probe.changed.notify_all();
      return std::make_shared<THold>(probe);
    });
    server_->RegisterWebSocket("/pause", [&probe](const TRequestHead&, std::shared_ptr<TWsPeer> p) {
      std::lock_guard lock(probe.mutex);
      probe.peers.push_back(std::move(p));
      return std::make_shared<TPause>(probe);
    });
    // Refusals: with a code of the factory's, without one, by a failure.
    server_->RegisterWebSocket(
        "/refuse-4401",
        [](const TRequestHead&, std::shared_ptr<TWsPeer> p) -> std::shared_ptr<IWsConnection> {
          p->Close(kWsCloseNoSession, "no session");
          p->Send("never sent");
          return nullptr;
        });
    server_->RegisterWebSocket(
        "/refuse", [](const TRequestHead&, std::shared_ptr<TWsPeer>) { return nullptr; });
    server_->RegisterWebSocket(
        "/throw",
        [](const TRequestHead&, std::shared_ptr<TWsPeer>) -> std::shared_ptr<IWsConnection> {
          throw std::runtime_error("endpoint broken");
        });
    // The head reaches the factory, its cookies included.
    server_->RegisterWebSocket(
        "/sid", [&probe](const TRequestHead& head, std::shared_ptr<TWsPeer> p) {
          p->Send(std::string(head.Cookie(kSessionCookie)) + " " + head.target);
          return std::make_shared<THold>(probe);
        });
    port_ = server_->Listen();
    runner_ = std::thread([this] { server_->Run(false); });
  }

  void TearDown() override { StopServer(); }

  void StopServer() {
    if (!runner_.joinable()) return;
    server_->Stop();
    runner_.join();
  }

  std::shared_ptr<TWsPeer> Peer(size_t index) {
    EXPECT_TRUE(probe_.WaitFor([&] { return probe_.peers.size() > index; }));
    std::lock_guard lock(probe_.mutex);
    return index < probe_.peers.size() ? probe_.peers[index] : nullptr;
  }

  test::WsClient Client(const std::string& path, int receiveBuffer = 0) {
    return test::WsClient(port_, path, cookie_, {}, receiveBuffer);
  }

  TProbe probe_;  // before the pool: the peers it holds outlive the pool
  TZebIoPool pool_{2};
  TEwProtocolBase registry_;
  TAuthStore auth_{"token"};
  std::shared_ptr<TSessionService> sessions_ = std::make_shared<TSessionService>();
  std::string cookie_;
  std::unique_ptr<TEwServer> server_;
  unsigned port_ = 0;
  std::thread runner_;
};

TEST_F(WebSocketServer, EchoKeepsTheOrderAndTheSizeLimitHolds) {
  {
    auto client = Client("/echo");
    auto message = [](int i) { return std::to_string(i) + std::string((i * 37) % 3000, 'a'); };
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(client.Send(message(i)));
    for (int i = 0; i < 300; ++i) {
      auto echoed = client.Read();
      ASSERT_TRUE(echoed) << i;
      ASSERT_EQ(*echoed, message(i));
    }
  }
  // 64 KiB passes; one byte more closes the connection as too big (1009).
  struct {
    size_t size;
    bool echoed;
  } cases[] = {{kWsMaxMessage, true}, {kWsMaxMessage + 1, false}};
  for (const auto& c : cases) {
    auto client = Client("/echo");
    ASSERT_TRUE(client.Send(std::string(c.size, 'x')));
    auto reply = client.Read();
    EXPECT_EQ(reply.has_value(), c.echoed) << c.size;
    if (reply) {
      EXPECT_EQ(reply->size(), c.size);
    } else {
      EXPECT_TRUE(client.Closed());
      EXPECT_EQ(client.CloseCode(), 1009u);
    }
  }
  // Every endpoint hears of its end once.
  EXPECT_TRUE(probe_.WaitFor([&] { return probe_.closes == 3; }));
}

TEST_F(WebSocketServer, SendFromManyThreadsKeepsEachThreadsOrder) {
  auto client = Client("/hold");
  auto peer = Peer(0);
  ASSERT_TRUE(peer);
  constexpr int kThreads = 4, kMessages = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i) {
        peer->Send(std::to_string(t) + ":" + std::to_string(i));
        (void)peer->QueuedBytes();
      }
    });
  std::vector<int> next(kThreads, 0);
  for (int n = 0; n < kThreads * kMessages; ++n) {
    auto message = client.Read();
    ASSERT_TRUE(message) << n;
    size_t colon = message->find(':');
    int t = std::stoi(message->substr(0, colon));
    ASSERT_EQ(std::stoi(message->substr(colon + 1)), next[t]++) << "thread " << t;
  }
  for (auto& s : senders) s.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kMessages);
  // Everything written: nothing is counted as queued any more.
  EXPECT_TRUE(probe_.WaitFor([&] { return peer->QueuedBytes() == 0; }));
  EXPECT_FALSE(peer->IsClosed());
}

// What one thread sends inside a batch goes out when the batch ends, as one
// message for a joining peer, else as the messages themselves, in order; a
// message alone is never wrapped.
TEST_F(WebSocketServer, ABatchGoesOutTogetherAndJoinedWhenThePeerJoins) {
  for (bool join : {false, true}) {
    auto client = Client("/hold");
    auto peer = Peer(join ? 1 : 0);
    ASSERT_TRUE(peer);
    if (join) peer->JoinAsJsonArray();
    auto expect = [&](const std::vector<std::string>& messages) {
      for (const std::string& e : messages) {
        auto message = client.Read();
        ASSERT_TRUE(message) << e;
        EXPECT_EQ(*message, e);
      }
    };
    std::thread([&] {
      TWsSendBatch outer;
      peer->Send(R"({"t":"frame","seq":1})");
      {
        TWsSendBatch inner;
        peer->Send(R"({"t":"caret"})");
      }
      // Nothing is written before the outermost batch ends.
      std::this_thread::yield();
      EXPECT_EQ(peer->QueuedBytes(), 34u);
      peer->Send(R"({"t":"status"})");
    }).join();
    if (join)
      expect({R"([{"t":"frame","seq":1},{"t":"caret"},{"t":"status"}])"});
    else
      expect({R"({"t":"frame","seq":1})", R"({"t":"caret"})", R"({"t":"status"})"});
    std::thread([&] {
      TWsSendBatch alone;
      peer->Send(R"({"t":"frame","seq":2})");
    }).join();
    expect({R"({"t":"frame","seq":2})"});
    EXPECT_TRUE(probe_.WaitFor([&] { return peer->QueuedBytes() == 0; }));
  }
}

TEST_F(WebSocketServer, APeerThatDoesNotReadIsClosedAtTheQueueCap) {
  // A small fixed receive buffer: the loopback holds a few MiB at most, so
  // 32 MiB sent overflow the 4 MiB queue.
  auto client = Client("/hold", 64 * 1024);
  auto peer = Peer(0);
  ASSERT_TRUE(peer);
  constexpr size_t kChunk = 64 * 1024, kChunks = 512;
  for (size_t i = 0; i < kChunks && !peer->IsClosed(); ++i) peer->Send(std::string(kChunk, 'q'));
  ASSERT_TRUE(probe_.WaitFor([&] { return peer->IsClosed(); }));
  size_t received = client.Drain();
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(client.CloseCode(), kWsCloseTooSlow);
  EXPECT_LT(received, kChunk * kChunks);
  EXPECT_TRUE(probe_.WaitFor([&] { return probe_.closes == 1; }));
  // Once closed, sends are dropped and nothing stays counted.
  peer->Send("late");
  EXPECT_TRUE(probe_.WaitFor([&] { return peer->QueuedBytes() == 0; }));
}

TEST_F(WebSocketServer, RefusingFactoriesCloseWithTheirCode) {
  struct {
    const char* path;
    unsigned code;
  } cases[] = {{"/refuse-4401", kWsCloseNoSession},
               {"/refuse", kWsCloseRefused},
               {"/throw", kWsCloseInternal}};
  for (const auto& c : cases) {
    auto client = Client(c.path);
    client.Send("ignored");
    EXPECT_FALSE(client.Read()) << c.path;  // not even the factory's own Send
    EXPECT_TRUE(client.Closed()) << c.path;
    EXPECT_EQ(client.CloseCode(), c.code) << c.path;
  }
}

TEST_F(WebSocketServer, TheFactoryGetsTheUpgradeHead) {
  auto client = test::WsClient(port_, "/sid?x=1", cookie_ + "; zeb_sid=abc");
  EXPECT_EQ(client.Read(), "abc /sid?x=1");
}

TEST_F(WebSocketServer, TheReaderPausesWhileTheEndpointWantsNoMore) {
  auto client = Client("/pause");
  constexpr int kMessages = 40;
  for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(client.Send("m" + std::to_string(i)));
  std::vector<std::string> taken;
  while (taken.size() < kMessages) {
    // Wait for the endpoint to fill up (or for the last messages), give a
    // reader that ignored it the chance to overrun, then take them all.
    ASSERT_TRUE(probe_.WaitFor([&] {
      return probe_.pending.size() == TPause::kLimit ||
             taken.size() + probe_.pending.size() == kMessages;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::shared_ptr<TWsPeer> peer;
    {
      std::lock_guard lock(probe_.mutex);
      for (auto& m : probe_.pending) taken.push_back(std::move(m));
      probe_.pending.clear();
      peer = probe_.peers.at(0);
    }
    peer->ResumeReading();
  }
  std::lock_guard lock(probe_.mutex);
  EXPECT_FALSE(probe_.overrun);
  for (int i = 0; i < kMessages; ++i) EXPECT_EQ(taken[i], "m" + std::to_string(i));
}

TEST_F(WebSocketServer, StopClosesEverySocketWith1001) {
  auto a = Client("/echo");
  auto b = Client("/echo");
  ASSERT_TRUE(a.Send("before"));
  ASSERT_EQ(a.Read(), "before");
  // One that reads nothing while its queue is full does not hold the stop.
  auto stuck = Client("/hold", 64 * 1024);
  auto peer = Peer(0);
  ASSERT_TRUE(peer);
  for (int i = 0; i < 96; ++i) peer->Send(std::string(64 * 1024, 's'));
  // Stop returns at once; Run returns once the connections have ended.
  server_->Stop();
  for (auto* client : {&a, &b}) {
    EXPECT_FALSE(client->Read());
    EXPECT_TRUE(client->Closed());
    EXPECT_EQ(client->CloseCode(), kWsCloseStopping);
  }
  runner_.join();
  stuck.Drain();
  EXPECT_TRUE(probe_.WaitFor([&] { return probe_.closes == 3; }));
  // The peer of an ended connection drops what it is given.
  EXPECT_TRUE(peer->IsClosed());
  peer->Send("after");
  EXPECT_TRUE(probe_.WaitFor([&] { return peer->QueuedBytes() == 0; }));
}

}  // namespace
}  // namespace zeb
