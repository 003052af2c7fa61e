// Small ASCII text helpers shared by the web server: case-insensitive
// comparison, lower-casing, decimal parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string LowerAscii(std::string_view text);

// A non-negative decimal number without sign or blanks, or nothing.
std::optional<uint64_t> ParseDecimal(std::string_view text);

// Hex digit value, or -1.
int HexValue(char c);

}  // namespace zeb
