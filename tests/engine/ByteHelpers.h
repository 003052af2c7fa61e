// The byte fixtures of the engine tests: bytes written as hex text, and
// bytes shown as hex text for comparison.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uZebText.h"

namespace zeb::test {

// "02 7F 03" -> {0x02, 0x7F, 0x03}; blanks between bytes are optional.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> out;
  int nibbles = 0;
  uint8_t current = 0;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    current = static_cast<uint8_t>((current << 4) | v);
    if (++nibbles == 2) {
      out.push_back(current);
      nibbles = 0;
      current = 0;
    }
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
    out += buf;
  }
  return out;
}

// Compact lower-case hex ("fffa18"), as trace lines write bytes.
inline std::string HexLower(std::span<const uint8_t> bytes) {
  return HexOf(bytes, THexCase::Lower);
}
inline std::string HexLower(std::string_view text) {
  return HexLower(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace zeb::test
