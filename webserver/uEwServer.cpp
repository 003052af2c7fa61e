#include "uEwServer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/uZebStrandAsio.h"
#include "platform/uZebText.h"
#include "uEwBeastHead.h"
#include "uEwDeadline.h"
#include "uEwFileLimit.h"
#include "uEwGate.h"
#include "uEwHeaders.h"
#include "uEwHttpDate.h"
#include "uEwLog.h"
#include "uEwLogThrottle.h"
#include "uEwProducer.h"
#include "uEwProtocol.h"
#include "uEwRandom.h"
#include "uEwSessions.h"
#include "uEwWsServe.h"

namespace zeb {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
constexpr auto kTuple = asio::as_tuple(use_awaitable);

namespace {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Log text of a request path: the query dropped, bytes outside printable
// ASCII percent-encoded.
std::string LoggedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  for (char ch : target.substr(0, 512)) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '%') {
      AppendPercent(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string LoggedMethod(std::string_view method) {
  std::string out;
  for (char c : method.substr(0, 16)) out += (c >= 'A' && c <= 'Z') ? c : '?';
  return out.empty() ? "-" : out;
}

// How long Run waits, once stopped, for connections that are still busy.
constexpr std::chrono::seconds kStopWait{10};
// How often accepting looks again while every slot is held by logged-in
// connections, and how long it pauses after a failed accept (no descriptor
// left: the connection stays queued meanwhile).
constexpr std::chrono::milliseconds kFullWait{20};
constexpr std::chrono::milliseconds kAcceptRetry{50};

// Where a connection stands with the slots.
enum class TSlot {
  Stranger,  // no live auth cookie shown yet: may be closed to make room
  LoggedIn,  // showed one: never closed to make room
  Closing,   // chosen to make room: closes on its own context
};

// What a connection does after a step of its loop.
enum class TStep {
  Route,       // a request that passed the gate is read: route it
  Read,        // read the next request
  Close,       // close the connection
  HandedOver,  // the connection went to a WebSocket endpoint
};

// One request as read from the connection.
struct TIncoming {
  std::chrono::steady_clock::time_point start;
  http::request_parser<http::string_body> parser;
  bool parsed = false;  // the head is read (method, target, keepAlive set)
  TRequestHead head;
  bool isHead = false;     // a HEAD request: answers carry no body
  bool keepAlive = false;  // the client asked to keep the connection
  TGateVerdict verdict;
};

// A connection's socket and its time-out.
struct TStream {
  explicit TStream(tcp::socket s) : socket(std::move(s)), deadline(socket) {}
  tcp::socket socket;
  TDeadline deadline;
  std::string answerHead;  // the head of the answer being written, its room kept
};

// What a connection takes along when it moves to another context.
struct TCarried {
  std::string remote;
  beast::flat_buffer buffer;  // bytes read past the pending request
  bool loggedIn = false;
  std::unique_ptr<TIncoming> pending;  // read and past the gate: routed first
  // The context of the browser session that the connection's last
  // application request named (null before its first).
  asio::io_context* lastHome = nullptr;
};

// The contexts of the pool as homes of browser sessions: a new session's
// strand goes to the context that holds the fewest strands (each session's
// own, and those made beside it for its host connections and WebSockets),
// so that the sessions, and with them their requests, host connections and
// moved HTTP connections, spread evenly over the threads, whatever else
// took turns of the pool's contexts meanwhile.
class THomes {
 public:
  explicit THomes(TZebIoPool& pool) {
    size_t contexts = pool.Native().contexts.size();
    // Strands go round the pool's contexts: a few rounds find every one
    // even when something else takes a turn meanwhile.
    for (size_t i = 0; i < 4 * contexts && homes_.size() < contexts; ++i) {
      TZebStrand strand(pool);
      if (std::none_of(homes_.begin(), homes_.end(), [&](const THome& h) {
            return h.anchor.Native().context == strand.Native().context;
          }))
        homes_.push_back({std::move(strand), {}});
    }
  }
  // A strand for a new browser session, on the context with the fewest
  // browser sessions; among equal ones, the one with the fewest strands,
  // then in turn. A browser session's requests, connections and host
  // sessions all run where it lives, so browser sessions are what spreads
  // the work over the threads; strands alone are a poor guide while many
  // sessions open at once.
  TZebStrand Place() {
    std::lock_guard lock(mutex_);
    size_t n = homes_.size(), best = next_ % n;
    for (THome& h : homes_)
      std::erase_if(h.placed, [](const std::weak_ptr<const void>& w) { return w.expired(); });
    auto lighter = [&](size_t i, size_t j) {
      size_t a = homes_[i].placed.size(), b = homes_[j].placed.size();
      return a != b ? a < b : Strands(i) < Strands(j);
    };
    for (size_t k = 1; k < n; ++k) {
      size_t i = (next_ + k) % n;
      if (lighter(i, best)) best = i;
    }
    next_ = best + 1;
    TZebStrand strand = TZebStrand::Beside(homes_[best].anchor);
    homes_[best].placed.push_back(strand.Watch());
    return strand;
  }

 private:
  struct THome {
    TZebStrand anchor;
    std::vector<std::weak_ptr<const void>> placed;  // the browser sessions placed here
  };
  // Every strand of the context holds it.
  long Strands(size_t i) const { return homes_[i].anchor.Native().context.use_count(); }

  std::vector<THome> homes_;
  std::mutex mutex_;
  size_t next_ = 0;
};

}  // namespace

struct TEwServer::Impl : std::enable_shared_from_this<Impl> {
  TServerSettings settings;
  TZebIoPool& pool;
  TEwProtocolBase& registry;
  TAuthStore& auth;
  std::shared_ptr<TSessionService> sessions;
  std::map<std::string, TWsFactory> sockets;
  std::function<void(const std::string&)> tokenChanged;
  TAccessLog accessLog;
  unsigned port = 0;
  THomes homes;

  // Refusals at the limits, logged at most once a minute each.
  TLogThrottle fullLog, strangerLog, acceptLog, sessionLog, gaveWayLog;

  // The acceptors, the sweeper and the signals live on the pool's first
  // context. A connection stays on the context that accepted it for its
  // whole life, so its handlers never cross threads.
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::unique_ptr<asio::steady_timer> sweepTimer;
  std::unique_ptr<asio::signal_set> signals;

  // The open connections, so that Stop can close them where they run: stop
  // is called on executor (null until the connection's coroutine set it;
  // a stop asked before that is kept in stopAsked).
  struct TOpen {
    asio::any_io_executor executor;
    std::function<void()> stop;
    TSlot slot = TSlot::Stranger;
    bool stopAsked = false;
    std::chrono::steady_clock::time_point accepted{};
  };
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  int loops = 0;  // accept loops and sweeper still running
  uint64_t lastId = 0;
  std::unordered_map<uint64_t, TOpen> connections;
  // Guarded by mutex: the strangers' ids, oldest first (ids only grow), and
  // how many connections are closing to make room (they still count in
  // connections until they end).
  std::set<uint64_t> strangers;
  size_t closing = 0;

  asio::io_context& Main() { return pool.Native().First(); }

  Impl(TServerSettings s, TZebIoPool& p, TEwProtocolBase& r, TAuthStore& a,
       std::shared_ptr<TSessionService> ss)
      : settings(std::move(s)), pool(p), registry(r), auth(a), sessions(std::move(ss)), homes(p) {
    sessions->SetStrandFactory([this] { return homes.Place(); });
  }

  void Log(std::string_view method, std::string_view target, int status, size_t bytes,
           std::chrono::steady_clock::time_point start) {
    if (!accessLog) return;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::string line = LoggedMethod(method) + " " + LoggedPath(target) + " " +
                       std::to_string(status) + " " + std::to_string(bytes) + " " +
                       std::to_string(us);
    accessLog(line);
  }

  size_t MaxStrangers() const {
    size_t share = settings.maxStrangers ? settings.maxStrangers : settings.maxConnections / 4;
    return std::max<size_t>(share, 1);
  }
  // A new connection, a stranger, that runs on executor; 0 once the server
  // stops (the connection is to be closed at once). Closes strangers to make
  // room for it.
  uint64_t AddConnection(asio::any_io_executor executor);
  // The connection's stop (called on its executor). False when it is to
  // close at once.
  bool SetStop(uint64_t id, std::function<void()> stop);
  // True when a new connection may be accepted now: a slot is free, or a
  // stranger past its grace holds one and can make room.
  bool HasRoom();
  // Chooses the stranger open longest to close, when it has been open
  // longer than the grace; false when there is none. Call with mutex held.
  bool CloseOldestStranger(std::chrono::steady_clock::time_point now);
  bool CanCloseAStranger(std::chrono::steady_clock::time_point now) const {
    return !strangers.empty() &&
           now - connections.at(*strangers.begin()).accepted >= settings.strangerGrace;
  }
  // The connection showed a live auth cookie. False when it was chosen to
  // make room meanwhile (it closes).
  bool LogIn(uint64_t id);
  // Runs on the connection's context: closes one chosen to make room.
  void CloseForRoom(uint64_t id);
  // The connection now runs on executor, and stops by stop. False once the
  // server stops.
  bool MoveConnection(uint64_t id, asio::any_io_executor executor, std::function<void()> stop);
  void StopConnection(uint64_t id, const asio::any_io_executor& where);
  void EndConnection(uint64_t id);
  void LoopEnded();
  void Start();
  void RequestStop();

  awaitable<void> AcceptLoop(std::shared_ptr<Impl> self, tcp::acceptor& acceptor);
  awaitable<void> Connection(std::shared_ptr<Impl> self, tcp::socket socket, uint64_t id,
                             std::unique_ptr<TCarried> carried);
  // The context of the browser session that an application request names
  // (null: none, or no live session).
  asio::io_context* SessionHome(const TIncoming& in);
  // Moves the connection, with what it carries, to home, where a coroutine
  // of its own goes on with it. False when it could not be moved (it is to
  // be closed).
  bool MoveTo(TStream& stream, asio::io_context& home, uint64_t id,
              std::unique_ptr<TCarried> carried);
  awaitable<TStep> ReadRequest(TStream& stream, beast::flat_buffer& buffer,
                               const std::string& remote, TIncoming& in, uint64_t id,
                               bool& loggedIn);
  awaitable<TStep> RouteRequest(TStream& stream, TIncoming& in, uint64_t id, bool& loggedIn);
  awaitable<TStep> Refuse(TStream& stream, const TIncoming& in, int status, std::string_view text,
                          bool bodyLeft);
  awaitable<TStep> Answer(TStream& stream, const TIncoming& in, const TAnswer& answer,
                          bool keepAlive);
  // Writes the parts: at once when the socket takes them whole (the usual
  // case: one gathered call, no timer, no wait), else the rest within
  // bodyTimeout.
  awaitable<beast::error_code> Write(TStream& stream, std::array<asio::const_buffer, 2> parts);
  awaitable<bool> WriteAnswer(TStream& stream, const TAnswer& answer, bool head, bool keepAlive,
                              size_t* bytes);
  TAnswer Login(const TIncoming& in, bool& ok);
  // The browser session a login hands out: the request's own when it is
  // live, else a new one (the answer then sets its cookie).
  void LoginSession(const TIncoming& in, TAnswer& answer);
  // Ends the sessions the service took out, each on its strand.
  void EndSessions(std::vector<std::shared_ptr<TWebSession>> ended);
  awaitable<TAnswer> RunApplication(TBindStrings& vars, const TRequestHead& head);
  awaitable<void> HandOver(TStream& stream, TIncoming& in, const TWsFactory& factory, uint64_t id);
  awaitable<void> Sweeper(std::shared_ptr<Impl> self);
};

uint64_t TEwServer::Impl::AddConnection(asio::any_io_executor executor) {
  size_t closed = 0, strangersNow = 0;
  uint64_t id;
  {
    std::lock_guard lock(mutex);
    if (stopping) return 0;
    auto now = std::chrono::steady_clock::now();
    while (connections.size() - closing >= settings.maxConnections ||
           strangers.size() >= MaxStrangers()) {
      if (!CloseOldestStranger(now)) break;
      ++closed;
    }
    id = ++lastId;
    TOpen added{std::move(executor), nullptr};
    added.accepted = now;
    connections.emplace(id, std::move(added));
    strangers.insert(id);
    strangersNow = strangers.size();
  }
  if (closed > 0)
    strangerLog.Log("closed " + std::to_string(closed) +
                    " HTTP connection(s) that had not logged in, to make room for a new one (" +
                    std::to_string(strangersNow) + " such connections open, at most " +
                    std::to_string(MaxStrangers()) +
                    " of MaxConnections=" + std::to_string(settings.maxConnections) + ")");
  return id;
}

bool TEwServer::Impl::CloseOldestStranger(std::chrono::steady_clock::time_point now) {
  if (!CanCloseAStranger(now)) return false;
  uint64_t oldest = *strangers.begin();
  strangers.erase(strangers.begin());
  TOpen& victim = connections.at(oldest);
  victim.slot = TSlot::Closing;
  ++closing;
  asio::post(victim.executor, [self = shared_from_this(), oldest] { self->CloseForRoom(oldest); });
  return true;
}

void TEwServer::Impl::CloseForRoom(uint64_t id) {
  std::function<void()> stop;
  {
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    if (it == connections.end() || it->second.slot != TSlot::Closing) return;
    if (!it->second.stop) {
      it->second.stopAsked = true;
      return;
    }
    stop = it->second.stop;
  }
  stop();
}

bool TEwServer::Impl::SetStop(uint64_t id, std::function<void()> stop) {
  std::lock_guard lock(mutex);
  auto it = connections.find(id);
  if (it == connections.end() || stopping || it->second.stopAsked) return false;
  it->second.stop = std::move(stop);
  return true;
}

bool TEwServer::Impl::HasRoom() {
  std::lock_guard lock(mutex);
  return connections.size() - closing < settings.maxConnections ||
         CanCloseAStranger(std::chrono::steady_clock::now());
}

bool TEwServer::Impl::LogIn(uint64_t id) {
  std::lock_guard lock(mutex);
  auto it = connections.find(id);
  if (it == connections.end() || it->second.slot == TSlot::Closing) return false;
  if (it->second.slot == TSlot::Stranger) {
    strangers.erase(id);
    it->second.slot = TSlot::LoggedIn;
  }
  return true;
}

bool TEwServer::Impl::MoveConnection(uint64_t id, asio::any_io_executor executor,
                                     std::function<void()> stop) {
  std::lock_guard lock(mutex);
  if (stopping) return false;
  if (auto it = connections.find(id); it != connections.end()) {
    it->second.executor = std::move(executor);
    it->second.stop = std::move(stop);
  }
  return true;
}

// Runs on where: the connection is stopped there, or, when it moved on, where
// it runs now.
void TEwServer::Impl::StopConnection(uint64_t id, const asio::any_io_executor& where) {
  std::function<void()> stop;
  {
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    if (it == connections.end()) return;
    if (it->second.executor != where) {
      asio::post(it->second.executor, [self = shared_from_this(), id, to = it->second.executor] {
        self->StopConnection(id, to);
      });
      return;
    }
    if (!it->second.stop) {
      it->second.stopAsked = true;
      return;
    }
    stop = it->second.stop;
  }
  stop();
}

void TEwServer::Impl::EndConnection(uint64_t id) {
  std::lock_guard lock(mutex);
  auto it = connections.find(id);
  if (it != connections.end()) {
    if (it->second.slot == TSlot::Stranger) strangers.erase(id);
    if (it->second.slot == TSlot::Closing) --closing;
    connections.erase(it);
  }
  changed.notify_all();
}

void TEwServer::Impl::LoopEnded() {
  std::lock_guard lock(mutex);
  --loops;
  changed.notify_all();
}

void TEwServer::Impl::Start() {
  auto self = shared_from_this();
  for (auto& acceptor : acceptors)
    asio::co_spawn(Main(), AcceptLoop(self, *acceptor), asio::detached);
  sweepTimer = std::make_unique<asio::steady_timer>(Main());
  asio::co_spawn(Main(), Sweeper(self), asio::detached);
}

void TEwServer::Impl::RequestStop() {
  std::vector<std::pair<uint64_t, asio::any_io_executor>> busy;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    for (auto& [id, connection] : connections) busy.emplace_back(id, connection.executor);
  }
  auto self = shared_from_this();
  asio::post(Main(), [self] {
    beast::error_code ignored;
    for (auto& acceptor : self->acceptors) acceptor->close(ignored);
    if (self->sweepTimer) self->sweepTimer->cancel();
    if (self->signals) self->signals->cancel(ignored);
  });
  // Each connection is closed where its coroutine runs.
  for (auto& [id, executor] : busy)
    asio::post(executor, [self, id = id, where = executor] { self->StopConnection(id, where); });
  // The browser sessions end on their strands, so that what they hold (host
  // sessions) closes while the pool still runs, and their requests waiting
  // for a host end.
  for (auto& session : sessions->TakeAll()) {
    auto end = [svc = sessions, session] { svc->End(*session); };
    if (session->strand)
      session->strand.Post(end);
    else
      asio::post(Main(), end);
  }
  std::lock_guard lock(mutex);
  changed.notify_all();
}

awaitable<void> TEwServer::Impl::AcceptLoop(std::shared_ptr<Impl> self, tcp::acceptor& acceptor) {
  struct Ended {
    Impl* impl;
    ~Ended() { impl->LoopEnded(); }
  } ended{this};
  asio::steady_timer wait(acceptor.get_executor());
  for (;;) {
    // While logged-in connections and strangers still in their grace hold
    // every slot, further connections wait in the listen queue (looked at
    // every few milliseconds).
    while (!HasRoom()) {
      fullLog.Log("HTTP connection limit reached: all " + std::to_string(settings.maxConnections) +
                  " (MaxConnections in [Server] of zebsrv.ini) are held by logged-in or newly "
                  "opened connections; new connections wait until one closes");
      wait.expires_after(kFullWait);
      auto [ec] = co_await wait.async_wait(kTuple);
      if (ec || !acceptor.is_open()) co_return;
    }
    asio::io_context& context = pool.Native().NextContext();
    auto [ec, socket] = co_await acceptor.async_accept(context, kTuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // No descriptor left (or no memory): the connection stays queued. A
      // stranger's descriptor is given back for it, and accepting pauses
      // briefly rather than spin on the same error.
      acceptLog.Log("cannot accept an HTTP connection: " + ec.message() + " (open-file limit " +
                    std::to_string(OpenFileLimit()) + "); it waits until a descriptor frees");
      {
        std::lock_guard lock(mutex);
        CloseOldestStranger(std::chrono::steady_clock::now());
      }
      wait.expires_after(kAcceptRetry);
      auto [wec] = co_await wait.async_wait(kTuple);
      if (wec || !acceptor.is_open()) co_return;
      continue;
    }
    // Answers and WebSocket messages are written whole: small ones (a
    // status, a caret, an echo frame) must leave at once, not wait for the
    // browser's delayed acknowledgement of the previous write.
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    uint64_t id = AddConnection(socket.get_executor());
    if (id == 0) {
      socket.close(ignored);
      continue;
    }
    asio::co_spawn(context, Connection(self, std::move(socket), id, nullptr), asio::detached);
  }
}

awaitable<bool> TEwServer::Impl::WriteAnswer(TStream& stream, const TAnswer& given, bool head,
                                             bool keepAlive, size_t* bytes) {
  std::string& text = stream.answerHead;
  text.clear();
  TAnswer fallback;
  const TAnswer& answer = AppendAnswerHeadOr500(given, fallback, keepAlive, UnixNow(), text);
  const std::string* body = head || !answer.body ? nullptr : answer.body.get();
  *bytes = body ? body->size() : 0;
  const std::array<asio::const_buffer, 2> parts{asio::buffer(text),
                                                body ? asio::buffer(*body) : asio::const_buffer()};
  const beast::error_code ec = co_await Write(stream, parts);
  co_return !ec;
}

awaitable<beast::error_code> TEwServer::Impl::Write(TStream& stream,
                                                    std::array<asio::const_buffer, 2> parts) {
  beast::error_code ec;
  const size_t done = asio::write(stream.socket, parts, ec);
  if (ec == asio::error::would_block) {
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(parts);
    rest.consume(done);
    stream.deadline.After(settings.bodyTimeout);
    std::tie(ec, std::ignore) = co_await asio::async_write(stream.socket, rest, kTuple);
    stream.deadline.Never();
  }
  co_return ec;
}

void TEwServer::Impl::EndSessions(std::vector<std::shared_ptr<TWebSession>> ended) {
  size_t gaveWay = 0;
  for (auto& session : ended) {
    if (session->GaveWay()) ++gaveWay;
    auto end = [svc = sessions, session] { svc->End(*session); };
    if (session->strand)
      session->strand.Post(end);
    else
      asio::post(Main(), end);
  }
  if (gaveWay > 0)
    gaveWayLog.Log("browser session limit reached (MaxSessions=" +
                   std::to_string(sessions->MaxSessions()) + "): " + std::to_string(gaveWay) +
                   " idle browser session(s) ended to make room for a new one");
}

awaitable<TAnswer> TEwServer::Impl::RunApplication(TBindStrings& vars, const TRequestHead& head) {
  bool isNew = false;
  auto session = sessions->Acquire(head.Cookie(kSessionCookie), &isNew);
  if (isNew || !session) EndSessions(sessions->TakeEnded());
  if (!session) {
    std::string limit = std::to_string(sessions->MaxSessions());
    sessionLog.Log("refused a new browser session: all " + limit +
                   " browser sessions (MaxSessions in [Server] of zebsrv.ini) are busy with a "
                   "request");
    co_return ErrorAnswer(503, "Too many browser sessions: all " + limit +
                                   " browser sessions this server keeps (MaxSessions in "
                                   "zebsrv.ini) are busy with a request. Try again in a moment.");
  }
  if (!session->strand) {
    sessions->Release(*session);
    co_return InternalError("browser session without a strand");
  }
  TRequestContext context;
  context.session = session.get();
  vars.SetContext(&context);
  // The request runs on the session's strand; a handler that waits for a
  // host suspends there, so the session's other requests and this thread's
  // other connections go on meanwhile.
  TAnswer answer = co_await asio::co_spawn(
      session->strand.Native().strand,
      [&]() -> awaitable<TAnswer> { co_return co_await ProcessRequestAsync(vars, registry); },
      use_awaitable);
  vars.SetContext(nullptr);
  sessions->Release(*session);
  if (isNew) answer.cookies.push_back({std::string(kSessionCookie), session->Id()});
  co_return answer;
}

// Moves an upgrade that passed the gate to a strand of its own, where it is
// served until it ends. The strand is on its browser session's thread, where
// the session's host connections are read: what a host sends reaches the
// page without waking another thread.
awaitable<void> TEwServer::Impl::HandOver(TStream& stream, TIncoming& in, const TWsFactory& factory,
                                          uint64_t id) {
  stream.deadline.Stop();
  TZebStrand strand = TZebStrand::Beside(sessions->StrandOf(in.head.Cookie(kSessionCookie)), pool);
  beast::error_code ec;
  auto protocol = stream.socket.local_endpoint(ec).protocol();
  if (ec) co_return;
  auto handle = stream.socket.release(ec);
  if (ec) co_return;
  TWsServeArgs args{strand,
                    tcp::socket(strand.Native().strand, protocol, handle),
                    in.parser.release(),
                    std::move(in.head),
                    factory,
                    nullptr};
  asio::any_io_executor executor = strand.Native().strand;
  args.onStoppable = [self = shared_from_this(), id, executor](std::function<void()> stop) {
    return self->MoveConnection(id, executor, std::move(stop));
  };
  try {
    co_await asio::co_spawn(strand.Native().strand, ServeWebSocket(std::move(args)), use_awaitable);
  } catch (const std::exception& e) {
    WebLog(std::string("WebSocket connection failed: ") + e.what());
  }
}

// Reads one request: waits (idle) for its first byte, reads the head, asks
// the gate, and reads the body of a request that passed it. A stranger's
// connection has one short time for the wait and the head together; one
// that logged in (loggedIn, set here when the gate sees a live auth cookie)
// has the idle time, then the header time.
awaitable<TStep> TEwServer::Impl::ReadRequest(TStream& stream, beast::flat_buffer& buffer,
                                              const std::string& remote, TIncoming& in, uint64_t id,
                                              bool& loggedIn) {
  if (!loggedIn) stream.deadline.After(settings.strangerTimeout);
  // Idle keep-alive: wait for the first byte of the next request.
  if (buffer.size() == 0) {
    if (loggedIn) stream.deadline.After(settings.idleTimeout);
    auto [ec, n] = co_await stream.socket.async_read_some(buffer.prepare(4096), kTuple);
    if (ec) co_return TStep::Close;
    buffer.commit(n);
  }
  in.start = std::chrono::steady_clock::now();
  // A head that is here whole is parsed at once: no time-out, no wait.
  std::string_view got(static_cast<const char*>(buffer.data().data()), buffer.size());
  bool whole = got.find("\r\n\r\n") != std::string_view::npos;
  if (loggedIn) {
    if (whole)
      stream.deadline.Never();
    else
      stream.deadline.After(settings.headerTimeout);
  }
  auto& parser = in.parser;
  parser.header_limit(8192);
  // The gate judges Content-Length itself; the limit applies to chunked bodies.
  parser.body_limit(boost::none);
  beast::error_code hec;
  if (whole) {
    buffer.consume(parser.put(buffer.data(), hec));
    if (hec == http::error::need_more) hec = {};
  }
  if (!hec && !parser.is_header_done())
    std::tie(hec, std::ignore) =
        co_await http::async_read_header(stream.socket, buffer, parser, kTuple);
  if (hec) {
    if (stream.deadline.Expired()) co_return TStep::Close;  // its time ran out
    if (hec == http::error::header_limit)
      co_return co_await Refuse(stream, in, 431, "The request header is too large.", true);
    if (hec != http::error::end_of_stream && hec != asio::error::eof &&
        hec != asio::error::connection_reset)
      co_return co_await Refuse(stream, in, 400, "The request could not be read.", true);
    co_return TStep::Close;
  }
  stream.deadline.Never();
  auto& header = parser.get();
  HeadFromBeast(header.base(), in.head);
  in.head.remoteAddr = remote;
  in.head.serverPort = port;
  in.parsed = true;
  in.isHead = in.head.method == "HEAD";
  in.keepAlive = header.keep_alive();
  std::optional<uint64_t> length;
  if (auto cl = parser.content_length()) length = *cl;
  bool bodyPending = !parser.is_done();
  in.verdict = RunGate(in.head, websocket::is_upgrade(header), length,
                       TGateLimits{port, settings.maxBody}, auth);
  if (in.verdict.authenticated && !loggedIn) {
    if (!LogIn(id)) co_return TStep::Close;  // closed to make room meanwhile
    loggedIn = true;
  }
  if (in.verdict.route == TGateRoute::Refused)
    co_return co_await Refuse(stream, in, in.verdict.status, in.verdict.text, bodyPending);
  if (bodyPending) {
    if (beast::iequals(header[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      const std::array<asio::const_buffer, 2> parts{asio::buffer(kContinue), asio::const_buffer()};
      if (co_await Write(stream, parts)) co_return TStep::Close;
    }
    parser.body_limit(settings.maxBody);
    stream.deadline.After(settings.bodyTimeout);
    auto [bec, bn] = co_await http::async_read(stream.socket, buffer, parser, kTuple);
    stream.deadline.Never();
    if (bec) {
      if (bec == http::error::body_limit)
        co_return co_await Refuse(stream, in, 413, "The request body is too large.", true);
      co_return TStep::Close;
    }
  }
  in.head.body = std::move(parser.get().body());
  co_return TStep::Route;
}

// The login link: a valid token becomes the auth cookie and a new token.
TAnswer TEwServer::Impl::Login(const TIncoming& in, bool& ok) {
  std::string_view target = in.head.target;
  size_t q = target.find('?');
  std::string token;
  if (q != std::string_view::npos)
    for (auto& [name, value] : SplitFormFields(target.substr(q + 1)))
      if (name == "token") {
        token = value;
        break;
      }
  std::string next = RandomHex(32);
  TAnswer answer;
  auto cookie = auth.Login(token, next);
  ok = cookie.has_value();
  if (cookie) {
    answer.status = 303;
    answer.location = "/";
    answer.cookies.push_back({std::string(kAuthCookie), *cookie});
    LoginSession(in, answer);
    if (tokenChanged) tokenChanged(next);
  } else {
    answer = ErrorAnswer(403, "This login link is not valid (each link works once).");
  }
  return answer;
}

void TEwServer::Impl::LoginSession(const TIncoming& in, TAnswer& answer) {
  if (auto live = sessions->AcquireExisting(in.head.Cookie(kSessionCookie))) {
    sessions->Release(*live);
    return;
  }
  auto session = sessions->AcquireForLogin();
  sessions->Release(*session);
  EndSessions(sessions->TakeEnded());
  answer.cookies.push_back({std::string(kSessionCookie), session->Id()});
}

// Routes a request that passed the gate: the login link, a WebSocket
// endpoint (which takes the connection over), the application or a static
// producer.
awaitable<TStep> TEwServer::Impl::RouteRequest(TStream& stream, TIncoming& in, uint64_t id,
                                               bool& loggedIn) {
  switch (in.verdict.route) {
    case TGateRoute::Login: {
      bool ok = false;
      TAnswer answer = Login(in, ok);
      if (ok && !loggedIn) loggedIn = LogIn(id);
      co_return co_await Answer(stream, in, answer, in.keepAlive && (ok ? loggedIn : true));
    }
    case TGateRoute::WebSocket: {
      auto it = sockets.find(in.verdict.path);
      if (it == sockets.end())
        co_return co_await Refuse(stream, in, 404, "No WebSocket endpoint at this address.", false);
      Log(in.head.method, in.head.target, 101, 0, in.start);
      co_await HandOver(stream, in, it->second, id);
      co_return TStep::HandedOver;
    }
    default:
      break;
  }
  TBindStrings vars;
  if (BuildBindStrings(in.head, settings.user, vars) != 0)
    co_return co_await Refuse(stream, in, 400, "The address is not valid.", false);
  TAnswer answer;
  if (in.verdict.route == TGateRoute::Application)
    answer = co_await RunApplication(vars, in.head);
  else
    answer = ProcessRequest(vars, registry);
  co_return co_await Answer(stream, in, answer, in.keepAlive);
}

// Every refusal: the error page, written and logged. The connection goes on
// only when the client asked for that and nothing of the request is left
// unread (bodyLeft); a request whose head could not be read closes it.
awaitable<TStep> TEwServer::Impl::Refuse(TStream& stream, const TIncoming& in, int status,
                                         std::string_view text, bool bodyLeft) {
  TAnswer answer = ErrorAnswer(status, std::string(text));
  co_return co_await Answer(stream, in, answer, in.parsed && in.keepAlive && !bodyLeft);
}

// Writes the answer and its access log line ("-" for a request whose head
// could not be read).
awaitable<TStep> TEwServer::Impl::Answer(TStream& stream, const TIncoming& in,
                                         const TAnswer& answer, bool keepAlive) {
  size_t bytes = 0;
  bool ok = co_await WriteAnswer(stream, answer, in.parsed && in.isHead, keepAlive, &bytes);
  if (in.parsed)
    Log(in.head.method, in.head.target, answer.status, bytes, in.start);
  else
    Log("-", "-", answer.status, bytes, in.start);
  co_return ok&& keepAlive ? TStep::Read : TStep::Close;
}

asio::io_context* TEwServer::Impl::SessionHome(const TIncoming& in) {
  if (in.verdict.route != TGateRoute::Application) return nullptr;
  TZebStrand strand = sessions->StrandOf(in.head.Cookie(kSessionCookie));
  return strand ? strand.Native().context.get() : nullptr;
}

bool TEwServer::Impl::MoveTo(TStream& stream, asio::io_context& home, uint64_t id,
                             std::unique_ptr<TCarried> carried) {
  stream.deadline.Stop();
  beast::error_code ec;
  auto protocol = stream.socket.local_endpoint(ec).protocol();
  if (ec) return false;
  auto handle = stream.socket.release(ec);
  if (ec) return false;
  tcp::socket moved(home);
  moved.assign(protocol, handle, ec);
  if (ec) {
    ::close(handle);
    return false;
  }
  // Until the coroutine there sets its stop, a stop asked is kept for it.
  if (!MoveConnection(id, moved.get_executor(), nullptr)) {
    moved.close(ec);
    return false;
  }
  asio::co_spawn(home, Connection(shared_from_this(), std::move(moved), id, std::move(carried)),
                 asio::detached);
  return true;
}

// self keeps the server's state alive while the connection lives, even past
// the server's end. carried: what the connection brings when it moved here
// from another context (null for one just accepted).
//
// An application request runs on its browser session's strand. A connection
// moves, once, to the context of that strand, so that its later requests of
// the session run on the thread that reads them: no hand-off to another
// thread and back, no wake of another thread's event queue. The request
// that made it move is routed there first; the gate has judged it already.
// It moves on its first request of a session, and later only when two
// requests in a row name sessions of the same other context: a connection
// that serves sessions of several contexts in turn stays where it is, and
// its requests are handed to their strands, rather than move every time.
awaitable<void> TEwServer::Impl::Connection([[maybe_unused]] std::shared_ptr<Impl> self,
                                            tcp::socket socket, uint64_t id,
                                            std::unique_ptr<TCarried> carried) {
  TStream stream(std::move(socket));
  struct Closer {
    Impl* impl;
    uint64_t id;
    bool moved = false;
    ~Closer() {
      if (!moved) impl->EndConnection(id);
    }
  } closer{this, id};
  bool open = SetStop(id, [&socket = stream.socket] {
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  });
  {
    // Answers are written at once where the socket takes them (WriteAnswer).
    beast::error_code ignored;
    stream.socket.non_blocking(true, ignored);
  }
  if (!carried) {
    carried = std::make_unique<TCarried>();
    beast::error_code ec;
    auto endpoint = stream.socket.remote_endpoint(ec);
    if (!ec) carried->remote = endpoint.address().to_string();
  }
  beast::flat_buffer& buffer = carried->buffer;
  bool& loggedIn = carried->loggedIn;
  TStep step = open ? TStep::Read : TStep::Close;
  while (step == TStep::Read) {
    std::unique_ptr<TIncoming> in = std::move(carried->pending);
    if (in) {
      step = TStep::Route;
    } else {
      in = std::make_unique<TIncoming>();
      step = co_await ReadRequest(stream, buffer, carried->remote, *in, id, loggedIn);
    }
    if (step != TStep::Route) continue;  // answered already (a refusal), or ended
    asio::io_context* home = SessionHome(*in);
    asio::io_context* last = std::exchange(carried->lastHome, home ? home : carried->lastHome);
    if (home && home != &asio::query(stream.socket.get_executor(), asio::execution::context) &&
        (last == nullptr || last == home)) {
      carried->pending = std::move(in);
      closer.moved = MoveTo(stream, *home, id, std::move(carried));
      if (closer.moved) co_return;
      step = TStep::Close;
      break;
    }
    step = co_await RouteRequest(stream, *in, id, loggedIn);
  }
  if (step == TStep::HandedOver) co_return;
  beast::error_code ignored;
  stream.socket.shutdown(tcp::socket::shutdown_send, ignored);
  stream.socket.close(ignored);
}

awaitable<void> TEwServer::Impl::Sweeper([[maybe_unused]] std::shared_ptr<Impl> self) {
  struct Ended {
    Impl* impl;
    ~Ended() { impl->LoopEnded(); }
  } ended{this};
  for (;;) {
    sweepTimer->expires_after(settings.sweepInterval);
    auto [ec] = co_await sweepTimer->async_wait(kTuple);
    if (ec) co_return;
    {
      std::lock_guard lock(mutex);
      if (stopping) co_return;
    }
    EndSessions(sessions->Sweep());
  }
}

TEwServer::TEwServer(TServerSettings settings, TZebIoPool& pool, TEwProtocolBase& registry,
                     TAuthStore& auth, std::shared_ptr<TSessionService> sessions)
    : impl_(
          std::make_shared<Impl>(std::move(settings), pool, registry, auth, std::move(sessions))) {}

// Connections still busy after Run hold the Impl until they end; the
// session service may outlive the server, but makes no strands after it.
TEwServer::~TEwServer() {
  impl_->sessions->SetStrandFactory(nullptr);
}

void TEwServer::RegisterWebSocket(std::string path, TWsFactory factory) {
  impl_->sockets[std::move(path)] = std::move(factory);
}

const TEwProtocolBase& TEwServer::Registry() const {
  return impl_->registry;
}

const std::shared_ptr<TSessionService>& TEwServer::Sessions() const {
  return impl_->sessions;
}

const TServerSettings& TEwServer::Settings() const {
  return impl_->settings;
}

void TEwServer::OnTokenChanged(std::function<void(const std::string&)> callback) {
  impl_->tokenChanged = std::move(callback);
}

void TEwServer::SetAccessLog(TAccessLog log) {
  impl_->accessLog = std::move(log);
}

unsigned TEwServer::Listen() {
  auto& s = impl_->settings;
  // Each context makes its event queue (a few descriptors) on its first
  // socket or timer; made now, a connection accepted when no descriptor is
  // left fails alone instead of taking the process down.
  for (auto& context : impl_->pool.Native().contexts) asio::steady_timer warm(*context);
  auto open = [&](const asio::ip::address& address, unsigned port) {
    auto acceptor = std::make_unique<tcp::acceptor>(impl_->Main());
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    if (address.is_v6()) acceptor->set_option(asio::ip::v6_only(true));
    acceptor->bind(endpoint);
    acceptor->listen(asio::socket_base::max_listen_connections);
    unsigned bound = acceptor->local_endpoint().port();
    impl_->acceptors.push_back(std::move(acceptor));
    return bound;
  };
  impl_->port = open(asio::ip::make_address(s.address), s.port);
  if (s.alsoIpv6Loopback && s.address == "127.0.0.1") {
    try {
      open(asio::ip::address_v6::loopback(), impl_->port);
    } catch (const std::exception&) {
      // No IPv6 loopback on this machine: 127.0.0.1 alone serves.
    }
  }
  return impl_->port;
}

void TEwServer::Run(bool handleSignals) {
  auto impl = impl_;
  {
    std::lock_guard lock(impl->mutex);
    if (impl->stopping) return;
    impl->loops = static_cast<int>(impl->acceptors.size()) + 1;
    // The signals are caught from here on, and handled on the first context.
    if (handleSignals) {
      impl->signals = std::make_unique<asio::signal_set>(impl->Main(), SIGINT, SIGTERM);
      impl->signals->async_wait(
          [weak = std::weak_ptr<Impl>(impl)](const beast::error_code& ec, int) {
            if (auto live = weak.lock(); live && !ec) live->RequestStop();
          });
    }
  }
  asio::post(impl->Main(), [impl] { impl->Start(); });
  std::unique_lock lock(impl->mutex);
  impl->changed.wait(lock, [&] { return impl->stopping && impl->loops == 0; });
  if (!impl->changed.wait_for(lock, kStopWait, [&] { return impl->connections.empty(); }))
    WebLog("stopped with " + std::to_string(impl->connections.size()) + " connections still busy");
}

void TEwServer::Stop() {
  impl_->RequestStop();
}

}  // namespace zeb
