#include "uZebHttpGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zeb {
namespace {

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TSink {
  std::vector<uint8_t> body;
  bool overCap = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > kZebHttpMaxBody) {
    sink->overCap = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body.insert(sink->body.end(), data, data + n);
  return n;
}

struct TCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

bool ZebHttpUrlUsable(std::string_view url) {
  InitCurl();
  if (url.find('\0') != std::string_view::npos) return false;
  std::unique_ptr<CURLU, TUrlFree> handle(curl_url());
  if (!handle) return false;
  std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
            scheme && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
  curl_free(scheme);
  curl_free(host);
  return ok;
}

TZebHttpReply ZebHttpGet(const std::string& url) {
  if (!ZebHttpUrlUsable(url)) throw EZebHttpError("HTTP fetch failed: unusable URL");
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) throw EZebHttpError("HTTP fetch failed: cannot start libcurl");
  TSink sink;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kZebHttpTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kZebHttpMaxBody));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (sink.overCap || rc == CURLE_FILESIZE_EXCEEDED)
    throw EZebHttpError("HTTP fetch failed: the file is larger than 16 MiB");
  if (rc != CURLE_OK)
    throw EZebHttpError(std::string("HTTP fetch failed: ") +
                        (error[0] ? error : curl_easy_strerror(rc)));
  TZebHttpReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  return reply;
}

std::string ZebHttpErrorText(const std::vector<uint8_t>& body) {
  constexpr size_t kMax = 1024;
  size_t n = body.size();
  if (n > kMax) {
    n = kMax;
    // Do not end inside a UTF-8 sequence.
    while (n > 0 && (body[n] & 0xC0) == 0x80) --n;
  }
  std::string text(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
  for (char& ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) ch = ' ';
  }
  return text;
}

}  // namespace zeb
