// A blocking HTTP(S) GET for profile files fetched from a web server.
//
// Only http and https are spoken, also on redirects; certificates are
// verified; the body is capped at 16 MiB and the whole request at 30 s.
// The call blocks: run it on a worker thread, never on a session strand.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

class EZebHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TZebHttpReply {
  long status = 0;
  std::vector<uint8_t> body;
};

constexpr size_t kZebHttpMaxBody = 16u << 20;
constexpr long kZebHttpTimeoutSeconds = 30;

// True when url parses as an http or https URL with a host.
bool ZebHttpUrlUsable(std::string_view url);

// GETs url. Any answer with a status is returned (the caller judges the
// status); a refused URL, a transport failure, a refused redirect or a body
// over the cap raise EZebHttpError.
TZebHttpReply ZebHttpGet(const std::string& url);

// An error body made fit for a message: at most 1 KiB (cut on a character
// boundary), every control character replaced by a space.
std::string ZebHttpErrorText(const std::vector<uint8_t>& body);

}  // namespace zeb
