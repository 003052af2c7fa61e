#include "uEwServer.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/uZebText.h"
#include "uEwBeastHead.h"
#include "uEwGate.h"
#include "uEwHeaders.h"
#include "uEwHttpDate.h"
#include "uEwLog.h"
#include "uEwProducer.h"
#include "uEwProtocol.h"
#include "uEwRandom.h"
#include "uEwSessions.h"

namespace zeb {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using Strand = asio::strand<asio::io_context::executor_type>;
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

}  // namespace

struct TEwServer::Impl {
  TServerSettings settings;
  TEwProtocolBase& registry;
  TAuthStore& auth;
  std::shared_ptr<TSessionService> sessions;
  std::map<std::string, TWebSocketHandler> sockets;
  std::function<void(const std::string&)> tokenChanged;
  TAccessLog accessLog;
  unsigned port = 0;

  // Connection limit: accepting pauses while it is reached. Declared before
  // the io_contexts, whose end destroys the connections still open.
  std::atomic<size_t> open{0};

  // One io_context per thread: a connection stays on the thread that
  // accepted it for its whole life, so its handlers never cross threads.
  // The first context also runs the acceptors, the sweeper and the signals.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::atomic<size_t> nextContext{0};
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;

  asio::io_context& Main() { return *contexts.front(); }
  asio::io_context& NextContext() {
    return *contexts[nextContext.fetch_add(1, std::memory_order_relaxed) % contexts.size()];
  }

  Impl(TServerSettings s, TEwProtocolBase& r, TAuthStore& a, std::shared_ptr<TSessionService> ss)
      : settings(std::move(s)), registry(r), auth(a), sessions(std::move(ss)) {
    unsigned n = settings.threads < 1 ? 1 : settings.threads;
    for (unsigned i = 0; i < n; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    sessions->makeExecutor = [this] {
      return std::make_shared<Strand>(asio::make_strand(NextContext()));
    };
  }
  // The session service may outlive the server; its strands may not outlive
  // the io_context.
  ~Impl() { sessions->ReleaseExecutors(); }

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

  awaitable<void> AcceptLoop(tcp::acceptor& acceptor);
  awaitable<void> Connection(beast::tcp_stream stream);
  awaitable<bool> WriteAnswer(beast::tcp_stream& stream, const TAnswer& answer, bool head,
                              bool keepAlive, size_t* bytes);
  awaitable<TAnswer> RunApplication(TBindStrings& vars, const TRequestHead& head);
  awaitable<void> ServeWebSocket(beast::tcp_stream stream, http::request<http::string_body> request,
                                 const TWebSocketHandler& handler);
  awaitable<void> Sweeper();
};

awaitable<void> TEwServer::Impl::AcceptLoop(tcp::acceptor& acceptor) {
  asio::steady_timer wait(acceptor.get_executor());
  for (;;) {
    // At the limit, further connections wait in the listen queue until a
    // slot frees (looked at every few milliseconds).
    while (open.load() >= settings.maxConnections) {
      wait.expires_after(std::chrono::milliseconds(20));
      auto [ec] = co_await wait.async_wait(kTuple);
      if (ec || !acceptor.is_open()) co_return;
    }
    asio::io_context& context = NextContext();
    auto [ec, socket] = co_await acceptor.async_accept(context, kTuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    ++open;
    asio::co_spawn(context, Connection(beast::tcp_stream(std::move(socket))), asio::detached);
  }
}

awaitable<bool> TEwServer::Impl::WriteAnswer(beast::tcp_stream& stream, const TAnswer& given,
                                             bool head, bool keepAlive, size_t* bytes) {
  THeaderLines headers;
  TAnswer fallback;
  const TAnswer* answer = &given;
  if (!BuildAnswerHeaders(given, headers)) {
    fallback = InternalError("unsafe header value in an answer");
    BuildAnswerHeaders(fallback, headers);
    answer = &fallback;
  }
  std::shared_ptr<const std::string> body = answer->body;
  size_t size = body ? body->size() : 0;
  auto fill = [&](auto& res) {
    for (const auto& [name, value] : headers) res.insert(name, value);
    res.set(http::field::date, FormatHttpDate(UnixNow()));
    res.keep_alive(keepAlive);
    if (answer->status != 204) res.content_length(size);
  };
  stream.expires_after(settings.bodyTimeout);
  beast::error_code ec;
  if (head || size == 0) {
    http::response<http::empty_body> res{static_cast<http::status>(answer->status), 11};
    fill(res);
    std::tie(ec, std::ignore) = co_await http::async_write(stream, res, kTuple);
    *bytes = 0;
  } else {
    http::response<http::span_body<const char>> res{static_cast<http::status>(answer->status), 11};
    fill(res);
    res.body() = {body->data(), body->size()};
    std::tie(ec, std::ignore) = co_await http::async_write(stream, res, kTuple);
    *bytes = size;
  }
  co_return !ec;
}

awaitable<TAnswer> TEwServer::Impl::RunApplication(TBindStrings& vars, const TRequestHead& head) {
  std::string cookies;
  for (std::string_view value : head.All("Cookie")) {
    if (!cookies.empty()) cookies += "; ";
    cookies.append(value);
  }
  bool isNew = false;
  auto session = sessions->Acquire(CookieValue(cookies, kSessionCookie), &isNew);
  if (!session) co_return ErrorAnswer(503, "Too many browser sessions are open.");
  if (!session->executor) {
    sessions->Release(*session);
    co_return InternalError("browser session without an executor");
  }
  auto strand = *std::static_pointer_cast<Strand>(session->executor);
  TRequestContext context;
  context.session = session.get();
  vars.SetContext(&context);
  // The request runs on the session's strand; a handler that waits for a
  // host suspends there, so the session's other requests and this thread's
  // other connections go on meanwhile.
  TAnswer answer = co_await asio::co_spawn(
      strand,
      [&]() -> awaitable<TAnswer> { co_return co_await ProcessRequestAsync(vars, registry); },
      use_awaitable);
  vars.SetContext(nullptr);
  sessions->Release(*session);
  if (isNew) answer.cookies.push_back({std::string(kSessionCookie), session->Id()});
  co_return answer;
}

awaitable<void> TEwServer::Impl::ServeWebSocket(beast::tcp_stream stream,
                                                http::request<http::string_body> request,
                                                const TWebSocketHandler& handler) {
  stream.expires_never();
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    THeaderLines headers;
    AddSecurityHeaders(headers);
    for (const auto& [name, value] : headers) res.set(name, value);
  }));
  ws.read_message_max(1u << 20);
  auto [ec] = co_await ws.async_accept(request, kTuple);
  if (ec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    auto [rec, n] = co_await ws.async_read(buffer, kTuple);
    if (rec) break;  // closed, time-out or protocol error: the connection ends
    std::string message = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    bool text = ws.got_text();
    std::optional<std::string> reply;
    try {
      reply = handler(message);
    } catch (const std::exception& e) {
      WebLog(std::string("WebSocket handler failed: ") + e.what());
      break;
    }
    if (reply) {
      ws.text(text);
      auto [wec, wn] = co_await ws.async_write(asio::buffer(*reply), kTuple);
      if (wec) break;
    }
  }
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

awaitable<void> TEwServer::Impl::Connection(beast::tcp_stream stream) {
  struct Closer {
    Impl* impl;
    ~Closer() { --impl->open; }
  } closer{this};
  beast::flat_buffer buffer;
  std::string remote;
  {
    beast::error_code ec;
    auto endpoint = stream.socket().remote_endpoint(ec);
    if (!ec) remote = endpoint.address().to_string();
  }
  for (;;) {
    // Idle keep-alive: wait for the first byte of the next request.
    if (buffer.size() == 0) {
      stream.expires_after(settings.idleTimeout);
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
      if (ec) break;
      buffer.commit(n);
    }
    auto start = std::chrono::steady_clock::now();
    stream.expires_after(settings.headerTimeout);
    http::request_parser<http::string_body> parser;
    parser.header_limit(8192);
    // The gate judges Content-Length itself; the limit applies to chunked bodies.
    parser.body_limit(boost::none);
    auto [hec, hn] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (hec) {
      if (hec == http::error::header_limit) {
        size_t bytes = 0;
        TAnswer a = ErrorAnswer(431, "The request header is too large.");
        co_await WriteAnswer(stream, a, false, false, &bytes);
        Log("-", "-", 431, bytes, start);
      } else if (hec != beast::error::timeout && hec != http::error::end_of_stream &&
                 hec != asio::error::eof && hec != asio::error::connection_reset) {
        size_t bytes = 0;
        TAnswer a = ErrorAnswer(400, "The request could not be read.");
        co_await WriteAnswer(stream, a, false, false, &bytes);
        Log("-", "-", 400, bytes, start);
      }
      break;
    }
    auto& header = parser.get();
    TRequestHead head;
    HeadFromBeast(header.base(), head);
    head.remoteAddr = remote;
    head.serverPort = port;
    bool isWebSocket = websocket::is_upgrade(header);
    std::optional<uint64_t> length;
    if (auto cl = parser.content_length()) length = *cl;
    bool bodyPending = !parser.is_done();
    TGateVerdict verdict =
        RunGate(head, isWebSocket, length, TGateLimits{port, settings.maxBody}, auth);
    bool head_ = head.method == "HEAD";
    if (verdict.route == TGateRoute::Refused) {
      TAnswer a = ErrorAnswer(verdict.status, verdict.text);
      size_t bytes = 0;
      bool keep = !bodyPending && header.keep_alive();
      bool ok = co_await WriteAnswer(stream, a, head_, keep, &bytes);
      Log(head.method, head.target, verdict.status, bytes, start);
      if (!ok || !keep) break;
      continue;
    }
    if (bodyPending) {
      if (beast::iequals(header[http::field::expect], "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, 11};
        auto [cec, cn] = co_await http::async_write(stream, cont, kTuple);
        if (cec) break;
      }
      parser.body_limit(settings.maxBody);
      stream.expires_after(settings.bodyTimeout);
      auto [bec, bn] = co_await http::async_read(stream, buffer, parser, kTuple);
      if (bec) {
        if (bec == http::error::body_limit) {
          TAnswer a = ErrorAnswer(413, "The request body is too large.");
          size_t bytes = 0;
          co_await WriteAnswer(stream, a, false, false, &bytes);
          Log(head.method, head.target, 413, bytes, start);
        }
        break;
      }
    }
    head.body = std::move(parser.get().body());
    if (verdict.route == TGateRoute::WebSocket) {
      auto it = sockets.find(verdict.path);
      if (it == sockets.end()) {
        TAnswer a = ErrorAnswer(404, "No WebSocket endpoint at this address.");
        size_t bytes = 0;
        bool ok = co_await WriteAnswer(stream, a, false, header.keep_alive(), &bytes);
        Log(head.method, head.target, 404, bytes, start);
        if (!ok || !header.keep_alive()) break;
        continue;
      }
      Log(head.method, head.target, 101, 0, start);
      co_await ServeWebSocket(std::move(stream), parser.release(), it->second);
      co_return;
    }

    TAnswer answer;
    if (verdict.route == TGateRoute::Login) {
      std::string_view target = head.target;
      size_t q = target.find('?');
      std::string token;
      if (q != std::string_view::npos)
        for (auto& [name, value] : SplitFormFields(target.substr(q + 1)))
          if (name == "token") {
            token = value;
            break;
          }
      std::string next = RandomHex(32);
      auto cookie = auth.Login(token, next);
      if (cookie) {
        answer.status = 303;
        answer.location = "/";
        answer.cookies.push_back({std::string(kAuthCookie), *cookie});
        if (tokenChanged) tokenChanged(next);
      } else {
        answer = ErrorAnswer(403, "This login link is not valid (each link works once).");
      }
    } else {
      TBindStrings vars;
      if (BuildBindStrings(head, settings.user, vars) != 0) {
        answer = ErrorAnswer(400, "The address is not valid.");
      } else if (verdict.route == TGateRoute::Application) {
        answer = co_await RunApplication(vars, head);
      } else {
        answer = ProcessRequest(vars, registry);
      }
    }
    size_t bytes = 0;
    bool keep = header.keep_alive();
    bool ok = co_await WriteAnswer(stream, answer, head_, keep, &bytes);
    Log(head.method, head.target, answer.status, bytes, start);
    if (!ok || !keep) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

awaitable<void> TEwServer::Impl::Sweeper() {
  asio::steady_timer timer(Main());
  for (;;) {
    timer.expires_after(settings.sweepInterval);
    auto [ec] = co_await timer.async_wait(kTuple);
    if (ec) co_return;
    for (auto& session : sessions->Sweep()) {
      auto end = [svc = sessions, session] { svc->End(*session); };
      if (session->executor)
        asio::post(*std::static_pointer_cast<Strand>(session->executor), end);
      else
        asio::post(Main(), end);
    }
  }
}

TEwServer::TEwServer(TServerSettings settings, TEwProtocolBase& registry, TAuthStore& auth,
                     std::shared_ptr<TSessionService> sessions)
    : impl_(std::make_unique<Impl>(std::move(settings), registry, auth, std::move(sessions))) {}

TEwServer::~TEwServer() = default;

void TEwServer::RegisterWebSocket(std::string path, TWebSocketHandler handler) {
  impl_->sockets[std::move(path)] = std::move(handler);
}

void TEwServer::OnTokenChanged(std::function<void(const std::string&)> callback) {
  impl_->tokenChanged = std::move(callback);
}

void TEwServer::SetAccessLog(TAccessLog log) {
  impl_->accessLog = std::move(log);
}

unsigned TEwServer::Listen() {
  auto& s = impl_->settings;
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
  for (auto& acceptor : impl_->acceptors)
    asio::co_spawn(impl_->Main(), impl_->AcceptLoop(*acceptor), asio::detached);
  asio::co_spawn(impl_->Main(), impl_->Sweeper(), asio::detached);
  std::unique_ptr<asio::signal_set> signals;
  if (handleSignals) {
    signals = std::make_unique<asio::signal_set>(impl_->Main(), SIGINT, SIGTERM);
    signals->async_wait([this](const beast::error_code& ec, int) {
      if (!ec) Stop();
    });
  }
  // Every context keeps running until Stop(), even while it has no work.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& context : impl_->contexts) guards.push_back(asio::make_work_guard(*context));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl_->contexts.size(); ++i)
    threads.emplace_back([context = impl_->contexts[i].get()] { context->run(); });
  impl_->Main().run();
  for (auto& t : threads) t.join();
}

void TEwServer::Stop() {
  for (auto& context : impl_->contexts) context->stop();
}

}  // namespace zeb
