#include "uEwWebSocket.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/uZebStrandAsio.h"
#include "uEwHeaders.h"
#include "uEwLog.h"
#include "uEwWsServe.h"

namespace zeb {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::as_tuple(use_awaitable);

namespace {

using TWs = websocket::stream<beast::tcp_stream>;

// Handshake and close handshake; silence after which a ping goes (half of it)
// and the peer is dropped (all of it).
constexpr std::chrono::seconds kHandshakeTimeout{30};
constexpr std::chrono::seconds kIdleTimeout{40};
// How long a connection may take to close once zebsrv stops.
constexpr std::chrono::seconds kStopGrace{2};

}  // namespace

// The state shared by the peer (any thread) and the connection's coroutines
// (its strand). The queue and what guards it are under mutex; the members
// below `ended` are touched on the strand only; the pointers name objects of
// the running connection and are null once it has ended.
struct TWsPeer::Impl : std::enable_shared_from_this<TWsPeer::Impl> {
  explicit Impl(TZebStrand s) : strand(std::move(s)) {}

  // Runs f on the strand: at once when called there, else queued.
  template <class F>
  void Dispatch(F&& f) {
    if (strand.RunningInThisThread())
      f();
    else
      strand.Post(std::forward<F>(f));
  }

  // Any thread.
  void Enqueue(std::string message);
  // Wakes the writer: one hand-off to the strand however many messages
  // came meanwhile.
  void WakeWriter();
  // Strand. drop: the messages not yet written are dropped rather than
  // sent first.
  void RequestClose(uint16_t code, std::string reason, bool drop);
  void Wake(asio::steady_timer* timer) {
    if (timer) timer->cancel();
  }
  // Any thread; once refusing, later messages are dropped.
  void DropQueue(bool refuse);
  // The messages queued so far, for the writer; none while a batch that
  // sent to this peer is still open (held is then true).
  std::vector<std::string> TakeQueue(bool& held);

  TZebStrand strand;  // first: it keeps the connection's context alive
  std::atomic<size_t> queued{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> join{false};

  std::mutex mutex;
  std::vector<std::string> queue;  // under mutex
  bool refusing = false;           // under mutex: a close is asked for, or the end came
  bool wakePosted = false;         // under mutex: a wake is on its way to the strand
  int batchHolds = 0;              // under mutex: open batches that sent here

  bool ended = false;        // the connection is over: everything is dropped
  bool closing = false;      // a close is asked for
  bool readerDone = false;   // the reader has ended: so has the connection
  bool writeFailed = false;  // the socket is closed: the reader is to end too
  uint16_t closeCode = 0;
  std::string closeReason;
  asio::steady_timer* writerWake = nullptr;  // cancelled when there is work to write
  asio::steady_timer* readerWake = nullptr;  // cancelled when reading may resume
};

namespace {

// The peers written to inside this thread's batch, and how deep it nests.
struct TBatchState {
  int depth = 0;
  std::vector<std::shared_ptr<TWsPeer::Impl>> peers;
};
thread_local TBatchState tBatch;

}  // namespace

TWsSendBatch::TWsSendBatch() {
  ++tBatch.depth;
}

TWsSendBatch::~TWsSendBatch() {
  if (--tBatch.depth > 0) return;
  std::vector<std::shared_ptr<TWsPeer::Impl>> peers;
  peers.swap(tBatch.peers);
  for (auto& impl : peers) {
    {
      std::lock_guard lock(impl->mutex);
      --impl->batchHolds;
    }
    impl->WakeWriter();
  }
}

void TWsPeer::Impl::Enqueue(std::string message) {
  const size_t size = message.size();
  // Inside a batch, the writer holds off until the batch ends, so that a
  // writer already awake does not take half of it.
  bool hold = tBatch.depth > 0;
  if (hold)
    for (const auto& p : tBatch.peers)
      if (p.get() == this) hold = false;
  bool over = false;
  {
    std::lock_guard lock(mutex);
    if (refusing) {
      queued -= size;
      return;
    }
    queue.push_back(std::move(message));
    if (hold) ++batchHolds;
    over = queued.load() > kWsMaxQueuedBytes;
  }
  if (hold) tBatch.peers.push_back(shared_from_this());
  if (over) {
    closed = true;
    DropQueue(true);
    Dispatch(
        [self = shared_from_this()] { self->RequestClose(kWsCloseTooSlow, "too slow", true); });
    return;
  }
  if (tBatch.depth > 0) return;
  WakeWriter();
}

void TWsPeer::Impl::WakeWriter() {
  if (strand.RunningInThisThread()) {
    Wake(writerWake);
    return;
  }
  {
    std::lock_guard lock(mutex);
    if (wakePosted) return;
    wakePosted = true;
  }
  strand.Post([self = shared_from_this()] {
    {
      std::lock_guard lock(self->mutex);
      self->wakePosted = false;
    }
    self->Wake(self->writerWake);
  });
}

void TWsPeer::Impl::DropQueue(bool refuse) {
  std::lock_guard lock(mutex);
  for (const auto& message : queue) queued -= message.size();
  queue.clear();
  if (refuse) refusing = true;
}

std::vector<std::string> TWsPeer::Impl::TakeQueue(bool& held) {
  std::vector<std::string> out;
  std::lock_guard lock(mutex);
  held = batchHolds > 0;
  if (!held) out.swap(queue);
  return out;
}

void TWsPeer::Impl::RequestClose(uint16_t code, std::string reason, bool drop) {
  closed = true;
  if (drop) DropQueue(false);
  if (ended || closing) return;
  {
    std::lock_guard lock(mutex);
    refusing = true;
  }
  closing = true;
  closeCode = code;
  // A close frame's reason has room for 123 bytes.
  if (reason.size() > 123) reason.resize(123);
  closeReason = std::move(reason);
  Wake(writerWake);
  Wake(readerWake);
}

TWsPeer::TWsPeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
TWsPeer::~TWsPeer() = default;

void TWsPeer::Send(std::string message) {
  impl_->queued += message.size();
  impl_->Enqueue(std::move(message));
}

void TWsPeer::JoinAsJsonArray() {
  impl_->join = true;
}

size_t TWsPeer::QueuedBytes() const {
  return impl_->queued.load();
}

void TWsPeer::Close(uint16_t code, std::string reason) {
  impl_->closed = true;
  impl_->Dispatch([impl = impl_, code, reason = std::move(reason)]() mutable {
    impl->RequestClose(code, std::move(reason), false);
  });
}

void TWsPeer::ResumeReading() {
  impl_->Dispatch([impl = impl_] {
    if (!impl->ended) impl->Wake(impl->readerWake);
  });
}

bool TWsPeer::IsClosed() const {
  return impl_->closed.load();
}

namespace {

using TPeerImpl = TWsPeer::Impl;

// Reads messages and hands them to the endpoint until the connection fails
// or closes, pausing while the endpoint wants no more.
awaitable<void> ReadLoop(TWs& ws, TPeerImpl& impl, IWsConnection& endpoint) {
  beast::flat_buffer buffer;
  asio::steady_timer wake(ws.get_executor());
  impl.readerWake = &wake;
  struct Done {
    TPeerImpl& impl;
    ~Done() {
      impl.readerWake = nullptr;
      impl.readerDone = true;
      impl.Wake(impl.writerWake);
    }
  } done{impl};
  for (;;) {
    while (!impl.closing && !impl.writeFailed && !endpoint.WantsMore()) {
      wake.expires_at(asio::steady_timer::time_point::max());
      co_await wake.async_wait(kTuple);
    }
    auto [ec, n] = co_await ws.async_read(buffer, kTuple);
    if (ec) break;
    if (!impl.closing) {
      auto data = buffer.cdata();
      try {
        endpoint.OnMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
      } catch (const std::exception& e) {
        WebLog(std::string("WebSocket endpoint failed: ") + e.what());
        impl.RequestClose(kWsCloseInternal, {}, true);
      }
    }
    buffer.consume(buffer.size());
  }
}

// Writes the queue in order, all that waits at once; once a close is asked
// for and the queue is written (or dropped), runs the close handshake.
awaitable<void> WriteLoop(TWs& ws, TPeerImpl& impl) {
  asio::steady_timer wake(ws.get_executor());
  impl.writerWake = &wake;
  struct Reset {
    TPeerImpl& impl;
    ~Reset() { impl.writerWake = nullptr; }
  } reset{impl};
  std::vector<asio::const_buffer> gathered;
  for (;;) {
    if (impl.readerDone) co_return;
    bool held = false;
    std::vector<std::string> batch = impl.TakeQueue(held);
    if (!batch.empty()) {
      boost::system::error_code failed;
      if (batch.size() > 1 && impl.join.load()) {
        // One message, one write: the parts go out as they are.
        static constexpr char kOpen = '[', kComma = ',', kClose = ']';
        gathered.clear();
        gathered.reserve(batch.size() * 2 + 1);
        for (const std::string& m : batch) {
          gathered.push_back(asio::buffer(gathered.empty() ? &kOpen : &kComma, 1));
          gathered.push_back(asio::buffer(m));
        }
        gathered.push_back(asio::buffer(&kClose, 1));
        auto [ec, n] = co_await ws.async_write(gathered, kTuple);
        failed = ec;
      } else {
        for (const std::string& m : batch) {
          auto [ec, n] = co_await ws.async_write(asio::buffer(m), kTuple);
          if (ec) {
            failed = ec;
            break;
          }
        }
      }
      size_t total = 0;
      for (const std::string& m : batch) total += m.size();
      impl.queued -= total;
      if (failed) {
        // The reader may be waiting, on the socket or for the endpoint.
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        impl.writeFailed = true;
        impl.Wake(impl.readerWake);
        co_return;
      }
      continue;
    }
    if (impl.closing && !held) break;
    wake.expires_at(asio::steady_timer::time_point::max());
    co_await wake.async_wait(kTuple);
  }
  websocket::close_reason reason(static_cast<websocket::close_code>(impl.closeCode),
                                 impl.closeReason);
  co_await ws.async_close(reason, kTuple);
}

}  // namespace

awaitable<void> ServeWebSocket(TWsServeArgs args) {
  TWs ws(beast::tcp_stream(std::move(args.socket)));
  auto impl = std::make_shared<TPeerImpl>(args.strand);
  // Once zebsrv stops: close 1001 with the queue dropped, and cut the socket
  // if the peer does not finish the close handshake in time.
  asio::steady_timer grace(ws.get_executor());
  bool stoppable = args.onStoppable([impl, &ws, &grace] {
    if (impl->ended) return;
    impl->RequestClose(kWsCloseStopping, "zebsrv stopping", true);
    grace.expires_after(kStopGrace);
    grace.async_wait([impl, &ws](beast::error_code ec) {
      if (ec || impl->ended) return;
      beast::get_lowest_layer(ws).socket().close(ec);
    });
  });
  if (!stoppable) impl->RequestClose(kWsCloseStopping, "zebsrv stopping", true);

  websocket::stream_base::timeout timeout;
  timeout.handshake_timeout = kHandshakeTimeout;
  timeout.idle_timeout = kIdleTimeout;
  timeout.keep_alive_pings = true;
  ws.set_option(timeout);
  websocket::permessage_deflate deflate;
  deflate.server_enable = false;
  deflate.client_enable = false;
  ws.set_option(deflate);
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    THeaderLines headers;
    AddSecurityHeaders(headers);
    for (const auto& [name, value] : headers) res.set(name, value);
  }));
  ws.read_message_max(kWsMaxMessage);
  ws.text(true);
  ws.auto_fragment(false);  // one frame per message

  auto [ec] = co_await ws.async_accept(args.request, kTuple);
  std::shared_ptr<IWsConnection> endpoint;
  if (!ec) {
    if (!impl->closing) {
      try {
        endpoint = args.factory(args.head, std::make_shared<TWsPeer>(impl));
      } catch (const std::exception& e) {
        WebLog(std::string("WebSocket endpoint could not start: ") + e.what());
        impl->RequestClose(kWsCloseInternal, {}, true);
      }
    }
    if (!endpoint) {
      // Refused: the close handshake alone (the factory's own code, if it
      // gave one), with nothing of its queue sent.
      impl->RequestClose(kWsCloseRefused, {}, true);
      websocket::close_reason reason(static_cast<websocket::close_code>(impl->closeCode),
                                     impl->closeReason);
      co_await ws.async_close(reason, kTuple);
    } else {
      try {
        co_await (ReadLoop(ws, *impl, *endpoint) && WriteLoop(ws, *impl));
      } catch (const std::exception& e) {
        WebLog(std::string("WebSocket endpoint failed: ") + e.what());
      }
    }
  }
  impl->ended = true;
  impl->closed = true;
  impl->DropQueue(true);
  grace.cancel();
  if (endpoint) {
    try {
      endpoint->OnClose();
    } catch (const std::exception& e) {
      WebLog(std::string("WebSocket endpoint failed at its close: ") + e.what());
    }
  }
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace zeb
