// The request-variable builder on its own, fed directly (no HTTP parser in
// front): the first line is the target, then "Name: value" header lines, then
// after an empty line the body.
#include <cstdint>
#include <string>
#include <string_view>

#include "webserver/uEwBindStrings.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwHttpDate.h"
#include "webserver/uEwWebRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zeb::TRequestHead head;
  head.method = size % 3 == 0 ? "POST" : "GET";
  size_t line = text.find('\n');
  head.target = std::string(text.substr(0, line));
  text = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
  while (!text.empty()) {
    line = text.find('\n');
    std::string_view header = text.substr(0, line);
    text = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
    if (header.empty()) break;
    size_t colon = header.find(':');
    head.headers.emplace_back(
        std::string(header.substr(0, colon)),
        colon == std::string_view::npos ? std::string() : std::string(header.substr(colon + 1)));
  }
  head.body = std::string(text);
  zeb::TBindStrings vars;
  if (zeb::BuildBindStrings(head, "user", vars) == 0) {
    zeb::TWebRequest request(vars);
    for (int i = 0; i < 29; ++i) request.GetDateVariable(i);
    for (const auto& [name, value] : request.ContentFields().Items()) {
      zeb::HtmlAttr(name);
      zeb::JsString(value);
    }
  }
  zeb::ParseHttpDate(head.target);
  zeb::CookieWithout(head.First("Cookie"), "zeb_auth");
  zeb::EncodeUriChars(head.target);
  return 0;
}
