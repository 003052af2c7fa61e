#include "uZebXmlPrinterLayouts.h"

#include <charconv>
#include <cmath>

namespace zeb {

std::optional<double> ParseMargin(std::string_view text) {
  std::string s(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool digits = false, separator = false;
  for (size_t j = i; j < s.size(); ++j) {
    char c = s[j];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if ((c == ',' || c == '.') && !separator) {
      separator = true;
      s[j] = '.';
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string FormatMargin(double centimetres) {
  if (!std::isfinite(centimetres)) centimetres = 0;
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, centimetres, std::chars_format::fixed, 4);
  if (ec != std::errc()) return "0";
  std::string out(buf, ptr);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (out == "-0" || out.empty()) return std::string(1, '0');
  return out;
}

}  // namespace zeb
