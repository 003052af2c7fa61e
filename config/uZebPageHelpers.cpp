#include "uZebPageHelpers.h"
#include "platform/uZebAscii.h"

#include <stdexcept>

#include "webserver/uEwEscape.h"

namespace zeb {
namespace {

bool HasScheme(std::string_view url) {
  size_t end = url.find_first_of("/?#");
  size_t colon = url.find(':');
  return colon != std::string_view::npos && (end == std::string_view::npos || colon < end);
}

}  // namespace

std::string SameOriginRefreshPage(std::string_view url) {
  for (char c : url) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\')
      throw std::invalid_argument("A refresh address may not hold control characters or \"\\\"");
  }
  if (HasScheme(url) || url.starts_with("//"))
    throw std::invalid_argument("A refresh address must be a relative address of this server");
  return "<html><head><meta http-equiv=\"REFRESH\" content=\"0;URL=" + HtmlAttr(url) +
         "\"></head></html>";
}

void SetBoolAttribute(const TXmlNode& node, const char* name, bool value) {
  node.SetAttribute(name, value ? "true" : "false");
}

bool IsUrlLocation(std::string_view text) {
  if (text.size() < 8) return false;
  return StartsWithNoCase(text, "HTTP://") || StartsWithNoCase(text, "FILE://") ||
         StartsWithNoCase(text, "HTTPS://");
}

}  // namespace zeb
