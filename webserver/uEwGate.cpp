#include "uEwGate.h"

#include "platform/uZebText.h"
#include "uEwProtocol.h"
#include "uEwRandom.h"
#include "uEwText.h"

namespace zeb {

bool TAuthStore::IsAuthenticated(std::string_view header) const {
  // Every zeb_auth pair counts: a browser may send an old one first.
  std::shared_lock lock(mutex_);
  bool ok = false;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = TrimLeft(header.substr(pos, end - pos), " ");
    if (pair.size() > kAuthCookie.size() && pair.substr(0, kAuthCookie.size()) == kAuthCookie &&
        pair[kAuthCookie.size()] == '=') {
      std::string_view value = TrimRight(pair.substr(kAuthCookie.size() + 1), " ");
      for (const std::string& cookie : cookies_)
        if (SecretEquals(cookie, value)) ok = true;
    }
    pos = end + 1;
  }
  return ok;
}

std::optional<std::string> TAuthStore::Login(std::string_view token, std::string newToken) {
  std::lock_guard lock(mutex_);
  if (token_.empty() || !SecretEquals(token_, token)) return std::nullopt;
  token_ = std::move(newToken);
  cookies_.push_back(RandomBase64Url(32));
  return cookies_.back();
}

std::string TAuthStore::Token() const {
  std::shared_lock lock(mutex_);
  return token_;
}

bool IsAllowedHost(std::string_view host, unsigned port) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = host.substr(0, colon);
  if (host.substr(colon + 1) != std::to_string(port)) return false;
  return name == "127.0.0.1" || EqualsNoCase(name, "localhost") || name == "[::1]";
}

namespace {

TGateVerdict Refuse(int status, std::string text) {
  TGateVerdict verdict;
  verdict.status = status;
  verdict.text = std::move(text);
  return verdict;
}

// The checks after the auth cookie: same origin, path, route.
TGateVerdict RouteAuthenticated(const TRequestHead& head, bool websocket, std::string_view host,
                                std::string_view rawPath) {
  std::string_view fetchSite = head.First("Sec-Fetch-Site");
  bool hasFetchSite = head.Has("Sec-Fetch-Site");
  if (head.method == "POST" || websocket) {
    auto origins = head.All("Origin");
    bool sameOrigin;
    if (!origins.empty()) {
      std::string expected = "http://" + std::string(host);
      sameOrigin = origins.size() == 1 && EqualsNoCase(origins.front(), expected);
    } else {
      sameOrigin = fetchSite == "same-origin";
    }
    if (!sameOrigin) return Refuse(403, "Requests from other sites are refused.");
  }

  TGateVerdict verdict;
  if (!DecodeRequestPath(rawPath, verdict.path)) {
    // A path that can name nothing served here (a "." or ".." segment, an
    // encoded separator, a control character, a bad escape) is not found;
    // a target that is no path at all is a bad request.
    if (!rawPath.empty() && rawPath.front() == '/') return Refuse(404, "This file does not exist.");
    return Refuse(400, "The address is not valid.");
  }
  if (websocket) {
    if (head.method != "GET") return Refuse(400, "A WebSocket upgrade must be a GET.");
    verdict.route = TGateRoute::WebSocket;
    return verdict;
  }
  if (IsApplicationPath(verdict.path)) {
    if (head.method == "HEAD") return Refuse(405, "HEAD is served for files only.");
    if (hasFetchSite && fetchSite != "same-origin" && fetchSite != "none")
      return Refuse(403, "Requests from other sites are refused.");
    verdict.route = TGateRoute::Application;
  } else {
    verdict.route = TGateRoute::Static;
  }
  return verdict;
}

}  // namespace

TGateVerdict RunGate(const TRequestHead& head, bool websocket,
                     std::optional<uint64_t> contentLength, const TGateLimits& limits,
                     const TAuthStore& auth) {
  if (head.target.size() > limits.maxTarget) return Refuse(414, "The address is too long.");
  if (contentLength && *contentLength > limits.maxBody)
    return Refuse(413, "The request body is too large.");
  if (head.target.empty() || head.target.front() != '/')
    return Refuse(400, "Only paths are accepted as request targets.");
  if (head.method != "GET" && head.method != "HEAD" && head.method != "POST")
    return Refuse(405, "This method is not served.");

  size_t hosts = 0;
  std::string_view host;
  head.Each("Host", [&](std::string_view value) {
    if (hosts++ == 0) host = value;
  });
  if (hosts != 1 || !IsAllowedHost(host, limits.port))
    return Refuse(421, "This server answers only for its loopback address.");

  std::string_view target = head.target;
  std::string_view rawPath = target.substr(0, target.find('?'));
  if (rawPath == "/login" && !websocket) {
    if (head.method != "GET") return Refuse(405, "Log in with the login link.");
    TGateVerdict verdict;
    verdict.route = TGateRoute::Login;
    verdict.path = "/login";
    return verdict;
  }

  if (!auth.IsAuthenticated(head.Joined("Cookie", "; ")))
    return Refuse(401,
                  "Not logged in. Open the login link that zebsrv printed when it started; it is "
                  "also in the file launch of the zebsrv folder under $XDG_RUNTIME_DIR.");

  TGateVerdict verdict = RouteAuthenticated(head, websocket, host, rawPath);
  verdict.authenticated = true;
  return verdict;
}

}  // namespace zeb
