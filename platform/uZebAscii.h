// ASCII-only text helpers shared by every layer: case-insensitive
// comparison the way names, keys and tags are compared throughout the
// system (bytes outside A-Z/a-z compare exactly), and lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

}  // namespace zeb
