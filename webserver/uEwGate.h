// The security gate: runs on the request head, before any body byte is read,
// and either refuses the request or says where it goes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uEwBindStrings.h"

namespace zeb {

inline constexpr std::string_view kAuthCookie = "zeb_auth";
inline constexpr std::string_view kSessionCookie = "zeb_sid";

// The launch token and the auth cookies handed out for it. A token works
// once; several cookies may be live at once, until the process ends.
class TAuthStore {
 public:
  explicit TAuthStore(std::string token) : token_(std::move(token)) {}
  // True when the Cookie header carries a live zeb_auth value.
  bool IsAuthenticated(std::string_view cookieHeader) const;
  // For the current token: a new cookie value, and newToken becomes the
  // token. Nothing for any other text.
  std::optional<std::string> Login(std::string_view token, std::string newToken);
  std::string Token() const;

 private:
  mutable std::shared_mutex mutex_;  // every request reads; a login writes
  std::string token_;
  std::vector<std::string> cookies_;
};

struct TGateLimits {
  unsigned port = 0;
  uint64_t maxBody = 4u << 20;
  size_t maxTarget = 4096;
};

enum class TGateRoute { Refused, Login, Static, Application, WebSocket };

struct TGateVerdict {
  TGateRoute route = TGateRoute::Refused;
  int status = 0;  // refusals only
  std::string text;
  std::string path;  // decoded path for the other routes
  // The request carried a live auth cookie (whatever the route, a refusal
  // after that check included).
  bool authenticated = false;
};

// Checks one request head. websocket: the request asks for a WebSocket
// upgrade. contentLength: the announced body size, if any.
TGateVerdict RunGate(const TRequestHead& head, bool websocket,
                     std::optional<uint64_t> contentLength, const TGateLimits& limits,
                     const TAuthStore& auth);

// True for "127.0.0.1:PORT", "localhost:PORT" and "[::1]:PORT".
bool IsAllowedHost(std::string_view host, unsigned port);

}  // namespace zeb
