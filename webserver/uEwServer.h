// The HTTP/1.1 and WebSocket front of zebsrv: listens on loopback, runs the
// gate on every request head and hands what passes to the request road.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "uEwWebSocket.h"

namespace zeb {

class TAuthStore;
class TEwProtocolBase;
class TSessionService;
class TZebIoPool;

struct TServerSettings {
  std::string address = "127.0.0.1";
  unsigned port = 8270;          // 0: the kernel picks one
  bool alsoIpv6Loopback = true;  // ::1 on the same port, when it binds
  uint64_t maxBody = 4u << 20;
  // HTTP connections open at once. Connections that have not shown a live
  // auth cookie yet (strangers: anyone on the machine may open them) keep at
  // most maxStrangers of them (0: a quarter, at least one): a new connection
  // beyond that share, or beyond the limit, closes the stranger open
  // longest, once it has been open strangerGrace (time enough for a client
  // that sends its request at once to show its cookie). Connections that
  // logged in are never closed for room: new connections wait in the queue
  // only while logged-in ones and fresh strangers hold every slot.
  size_t maxConnections = 256;
  size_t maxStrangers = 0;
  std::chrono::milliseconds strangerGrace{1000};
  // A stranger's time to send a whole request head (from its first byte
  // awaited); logged-in connections get headerTimeout for a head and
  // idleTimeout between requests.
  std::chrono::seconds strangerTimeout{5};
  std::chrono::seconds headerTimeout{30};
  std::chrono::seconds bodyTimeout{60};
  std::chrono::seconds idleTimeout{60};
  std::chrono::seconds sweepInterval{30};
  std::string user;  // the OS user, for HTTP_USER
};

// One access log line per answer: method, path without query, status,
// bytes of body sent, microseconds.
using TAccessLog = std::function<void(std::string_view line)>;

class TEwServer {
 public:
  // The server runs on pool's threads: each connection on one context of
  // it, each browser session on a strand of it. The pool must outlive the
  // server.
  TEwServer(TServerSettings settings, TZebIoPool& pool, TEwProtocolBase& registry, TAuthStore& auth,
            std::shared_ptr<TSessionService> sessions);
  ~TEwServer();
  TEwServer(const TEwServer&) = delete;
  TEwServer& operator=(const TEwServer&) = delete;

  // The endpoint at path (before Listen): an upgrade there that passes the
  // gate (auth cookie, Host, same-origin Origin) is accepted, and factory
  // makes the connection's endpoint (see uEwWebSocket.h).
  void RegisterWebSocket(std::string path, TWsFactory factory);
  // What the server was made with, for the endpoints' factories.
  const TEwProtocolBase& Registry() const;
  const std::shared_ptr<TSessionService>& Sessions() const;
  const TServerSettings& Settings() const;
  // Called with the new launch token after each login.
  void OnTokenChanged(std::function<void(const std::string& token)> callback);
  void SetAccessLog(TAccessLog log);

  // Binds the listeners; returns the port. Throws std::system_error.
  unsigned Listen();
  // Serves until Stop(), on the pool's threads; the calling thread waits.
  // SIGINT and SIGTERM stop it when handleSignals is set. Returns once the
  // listeners are closed and the connections have ended (or, for one held
  // longer, after a bounded wait); the pool goes on running.
  void Run(bool handleSignals);
  // Stops accepting, closes every connection (WebSockets with 1001) and ends
  // the browser sessions on their strands (which closes what they hold).
  // Thread-safe.
  void Stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zeb
