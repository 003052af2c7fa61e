#include "uZebPageHelpers.h"

#include "platform/uZebAscii.h"
#include "uZebConfig.h"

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

std::string ShownVersionMark(const TXmlNode& node) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : node ? NodeToXmlText(node, Audience::Browser) : std::string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4)
    text[static_cast<size_t>(i)] = "0123456789abcdef"[hash & 15];
  return text;
}

}  // namespace zeb
