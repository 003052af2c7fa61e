#include "uEwHeaders.h"

#include "uEwEscape.h"
#include "uEwHttpDate.h"
#include "uEwLog.h"
#include "uEwMime.h"
#include "uEwProtocol.h"

namespace zeb {

namespace {

// The file name of a download as the header carries it: nothing that could
// end the quoted string or name a path.
std::string SafeFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) c = '_';
  }
  return out;
}

// The name as an RFC 5987 value (UTF-8, every byte outside attr-char
// percent-encoded), for the filename* parameter that keeps a name the plain
// parameter cannot carry; control characters, quotes and path separators
// are left out.
std::string ExtendedFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "UTF-8''";
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '/' || c == '\\') continue;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace

std::string AttachmentDisposition(std::string_view name) {
  std::string safe = SafeFileName(name);
  std::string value = "attachment; filename=\"" + safe + "\"";
  if (safe != name) value += "; filename*=" + ExtendedFileName(name);
  return value;
}

namespace {

template <class Add>
void EachSecurityHeader(Add&& add) {
  add("X-Content-Type-Options", "nosniff");
  add("Referrer-Policy", "same-origin");
  add("Content-Security-Policy", kContentSecurityPolicy);
}

// Gives add(name, value) each header of answer in order; false (after
// logging) as BuildAnswerHeaders says, when add may have had some already.
template <class Add>
bool EachAnswerHeader(const TAnswer& answer, Add&& add) {
  EachSecurityHeader(add);
  std::string type =
      ContentTypeHeader(answer.contentType.empty() ? "text/html" : answer.contentType);
  if (!IsSafeHeaderValue(type)) {
    WebLog("answer refused: content type holds a control character");
    return false;
  }
  if (answer.status != 204 && answer.status != 304) add("Content-Type", type);
  if (answer.status == 405) add("Allow", "GET, HEAD, POST");
  if (!answer.location.empty()) {
    if (!IsSafeHeaderValue(answer.location)) {
      WebLog("answer refused: location holds a control character");
      return false;
    }
    add("Location", answer.location);
  }
  for (const TAnswerCookie& cookie : answer.cookies) {
    if (!IsHttpToken(cookie.name) || !IsCookieValue(cookie.value)) {
      WebLog("answer refused: a cookie name or value is not allowed in a header");
      return false;
    }
    add("Set-Cookie", cookie.name + "=" + cookie.value + "; Path=/; HttpOnly; SameSite=Strict");
  }
  if (!answer.attachmentName.empty())
    add("Content-Disposition", AttachmentDisposition(answer.attachmentName));
  if (answer.fromStore) {
    add("Cache-Control", "no-cache");
    if (answer.lastModified >= 0) add("Last-Modified", FormatHttpDate(answer.lastModified));
  } else {
    add("Cache-Control", "no-store");
  }
  return true;
}

// The Date header's value, made once a second per thread.
std::string_view HttpDateNow(int64_t now) {
  struct TCache {
    int64_t second = -1;
    std::string text;
  };
  thread_local TCache cache;
  if (cache.second != now) {
    cache.text = FormatHttpDate(now);
    cache.second = now;
  }
  return cache.text;
}

}  // namespace

void AddSecurityHeaders(THeaderLines& out) {
  EachSecurityHeader([&](std::string_view name, std::string_view value) {
    out.emplace_back(std::string(name), std::string(value));
  });
}

bool BuildAnswerHeaders(const TAnswer& answer, THeaderLines& out) {
  out.clear();
  return EachAnswerHeader(answer, [&](std::string_view name, std::string_view value) {
    out.emplace_back(std::string(name), std::string(value));
  });
}

bool AppendAnswerHead(const TAnswer& answer, bool keepAlive, int64_t now, std::string& out) {
  const size_t start = out.size();
  out.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ");
  out.append(ReasonPhrase(answer.status)).append("\r\n");
  bool ok = EachAnswerHeader(answer, [&](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append("\r\n");
  });
  if (!ok) {
    out.resize(start);
    return false;
  }
  out.append("Date: ").append(HttpDateNow(now)).append("\r\n");
  if (!keepAlive) out.append("Connection: close\r\n");
  if (answer.status != 204)
    out.append("Content-Length: ").append(std::to_string(answer.BodySize())).append("\r\n");
  out.append("\r\n");
  return true;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

const TAnswer& AppendAnswerHeadOr500(const TAnswer& answer, TAnswer& fallback, bool keepAlive,
                                     int64_t now, std::string& out) {
  if (AppendAnswerHead(answer, keepAlive, now, out)) return answer;
  fallback = InternalError("unsafe header value in an answer");
  AppendAnswerHead(fallback, keepAlive, now, out);
  return fallback;
}

std::string SerializeAnswer(const TAnswer& given, bool headRequest, int64_t now) {
  std::string out;
  TAnswer fallback;
  const TAnswer& answer = AppendAnswerHeadOr500(given, fallback, true, now, out);
  if (!headRequest && answer.body) out += *answer.body;
  return out;
}

}  // namespace zeb
