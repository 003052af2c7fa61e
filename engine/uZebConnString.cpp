#include "uZebConnString.h"

#include <cstdlib>

#include "platform/uZebAscii.h"
#include "platform/uZebText.h"

namespace zeb {

TConnectionItems TConnectionItems::Parse(std::string_view text) {
  TConnectionItems out;
  const size_t semi = text.find(';');
  out.host = std::string(text.substr(0, semi));
  size_t pos = semi;
  while (pos != std::string_view::npos) {
    const size_t from = pos + 1;
    const size_t next = text.find(';', from);
    const std::string_view item =
        text.substr(from, next == std::string_view::npos ? next : next - from);
    pos = next;
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    out.items.emplace_back(UpperAscii(item.substr(0, eq + 1)), std::string(item.substr(eq + 1)));
  }
  return out;
}

std::string TrimBlanks(std::string_view text) {
  return std::string(Trim(text));
}

int IntOr(std::string_view text, int fallback) {
  const std::string t(text);
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || end == t.c_str() || *end != '\0') return fallback;
  return static_cast<int>(v);
}

}  // namespace zeb
