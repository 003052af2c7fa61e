// The viewer socket of the trace list: a Unix-domain stream socket (0600) in
// the user's runtime folder. Each viewer is a coroutine on a strand of its
// own with its own read position and its own descriptor of the trace file:
//   1. the server sends the list (4-byte length, then the list's values);
//   2. the viewer sends a name (at most 256 bytes, up to a NUL; a CR LF in a
//      name longer than two characters is dropped); none or an unknown one
//      gives the list again;
//   3. the server sends each record of that trace from its start (4-byte
//      length and the body as stored), and after each one reads once;
//   4. it waits for the next record (woken by the writer, or after 1 s) and
//      goes on; when the trace is finished and sent, it closes the viewer.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "platform/uZebPaths.h"
#include "platform/uZebStrandAsio.h"
#include "uZebTrace.h"

namespace zeb {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;
using Strand = asio::strand<asio::io_context::executor_type>;

namespace {

constexpr size_t kNameBytes = 256;

// The 4-byte little-endian length that goes before a message's body.
std::array<uint8_t, 4> LengthHead(const std::vector<uint8_t>& body) {
  const auto n = static_cast<uint32_t>(body.size());
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

// The head and the body, written as one message without copying the body.
std::array<asio::const_buffer, 2> Framed(const std::array<uint8_t, 4>& head,
                                         const std::vector<uint8_t>& body) {
  return {asio::buffer(head), asio::buffer(body)};
}

// The name a viewer sent: up to the first NUL, without the first CR LF when
// it is longer than two characters.
std::string NameOf(const char* data, size_t n) {
  std::string name(data, n);
  if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  if (name.size() > 2)
    if (auto crlf = name.find("\r\n"); crlf != std::string::npos) name.erase(crlf, 2);
  return name;
}

// True when the viewer has closed its end (nothing waits and EOF is read).
bool PeerClosed(Local::socket& socket) {
  char c;
  const ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace

struct TTraceServer::TListener : std::enable_shared_from_this<TTraceServer::TListener> {
  TZebIoPool& pool;
  Local::acceptor acceptor;
  std::filesystem::path path;
  std::mutex lock;
  std::set<std::shared_ptr<Local::socket>> viewers;
  bool stopped = false;

  TListener(TZebIoPool& p, asio::io_context& io) : pool(p), acceptor(asio::make_strand(io)) {}

  asio::awaitable<void> Accept(std::shared_ptr<TListener> self);
  asio::awaitable<void> Serve(std::shared_ptr<TListener> self,
                              std::shared_ptr<Local::socket> socket);
  void Forget(const std::shared_ptr<Local::socket>& socket) {
    std::lock_guard g(lock);
    viewers.erase(socket);
  }
};

asio::awaitable<void> TTraceServer::TListener::Accept(std::shared_ptr<TListener> self) {
  for (;;) {
    auto& io = pool.Native().NextContext();
    auto socket = std::make_shared<Local::socket>(asio::make_strand(io));
    auto [ec] = co_await acceptor.async_accept(*socket, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    {
      std::lock_guard g(lock);
      if (stopped) co_return;
      viewers.insert(socket);
    }
    asio::co_spawn(socket->get_executor(), Serve(self, socket), asio::detached);
  }
}

asio::awaitable<void> TTraceServer::TListener::Serve(std::shared_ptr<TListener> self,
                                                     std::shared_ptr<Local::socket> socket) {
  struct Leave {
    std::shared_ptr<TListener> self;
    std::shared_ptr<Local::socket> socket;
    ~Leave() {
      boost::system::error_code ignored;
      socket->close(ignored);
      self->Forget(socket);
    }
  } leave{self, socket};
  auto use = asio::as_tuple(asio::use_awaitable);
  char in[kNameBytes];
  for (;;) {
    // 1. the list
    const std::vector<uint8_t> list = TraceListBody(TTraceServer::Instance().Traces());
    const auto listHead = LengthHead(list);
    if (auto [ec, n] = co_await asio::async_write(*socket, Framed(listHead, list), use); ec)
      co_return;
    // 2. the name
    auto [ec, n] = co_await socket->async_read_some(asio::buffer(in), use);
    if (ec || n == 0) co_return;
    const std::string name = NameOf(in, n);
    if (name.empty()) continue;
    std::shared_ptr<TTraceInfo> trace = TTraceServer::Instance().Find(name);
    if (!trace) continue;
    auto reader = TTraceFileReader::Open(trace->Path());
    if (!reader) continue;
    // 3. and 4. the records, woken by the writer.
    auto timer = std::make_shared<asio::steady_timer>(socket->get_executor());
    const uint64_t key = trace->Listen([weak = std::weak_ptr(timer), ex = socket->get_executor()] {
      asio::post(ex, [weak] {
        if (auto t = weak.lock()) t->cancel();
      });
    });
    struct Unlisten {
      std::shared_ptr<TTraceInfo> trace;
      uint64_t key;
      ~Unlisten() { trace->Unlisten(key); }
    } unlisten{trace, key};
    std::vector<uint8_t> body;
    for (;;) {
      // Finished is read before the size, so a trace seen finished has all
      // its records below the size read next.
      const bool finished = trace->Finished();
      while (reader->Next(body, static_cast<int64_t>(trace->Size()))) {
        const auto head = LengthHead(body);
        if (auto [wec, wn] = co_await asio::async_write(*socket, Framed(head, body), use); wec)
          co_return;
        auto [rec, rn] = co_await socket->async_read_some(asio::buffer(in), use);
        if (rec || rn == 0) co_return;
      }
      if (finished) co_return;
      timer->expires_after(std::chrono::milliseconds(1000));
      co_await timer->async_wait(use);
      if (PeerClosed(*socket)) co_return;
    }
  }
}

void TTraceServer::Start(TZebIoPool& pool, const std::filesystem::path& path, int port) {
  std::lock_guard lock(lock_);
  if (listener_) return;
  auto busy = [port] {
    char text[96];
    std::snprintf(text, sizeof text, "Can't start trace server. Port %d is busy.", port);
    return std::runtime_error(text);
  };
  EnsurePrivateDir(path.parent_path());
  // A socket that a live process answers is busy; one nobody answers is
  // left over and replaced.
  {
    asio::io_context probe;
    Local::socket s(probe);
    boost::system::error_code ec;
    s.connect(Local::endpoint(path.string()), ec);
    if (!ec) throw busy();
    std::error_code fe;
    if (std::filesystem::is_socket(std::filesystem::symlink_status(path, fe)))
      std::filesystem::remove(path, fe);
  }
  auto listener = std::make_shared<TListener>(pool, pool.Native().NextContext());
  listener->path = path;
  boost::system::error_code ec;
  const mode_t old = ::umask(0177);
  listener->acceptor.open(Local(), ec);
  if (!ec) listener->acceptor.bind(Local::endpoint(path.string()), ec);
  ::umask(old);
  if (!ec) ::chmod(path.c_str(), 0600);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw busy();
  asio::co_spawn(listener->acceptor.get_executor(), listener->Accept(listener), asio::detached);
  listener_ = std::move(listener);
}

void TTraceServer::Stop() {
  std::shared_ptr<TListener> listener;
  {
    std::lock_guard lock(lock_);
    listener = std::move(listener_);
  }
  if (listener) {
    std::set<std::shared_ptr<Local::socket>> viewers;
    {
      std::lock_guard g(listener->lock);
      listener->stopped = true;
      viewers = listener->viewers;
    }
    asio::post(listener->acceptor.get_executor(), [listener] {
      boost::system::error_code ignored;
      listener->acceptor.close(ignored);
    });
    for (const auto& v : viewers)
      asio::post(v->get_executor(), [v] {
        boost::system::error_code ignored;
        v->close(ignored);
      });
    std::error_code fe;
    std::filesystem::remove(listener->path, fe);
  }
  Clear();
}

bool TTraceServer::Listening() const {
  std::lock_guard lock(lock_);
  return listener_ != nullptr;
}

}  // namespace zeb
