#include "engine/uZebAnsiCharset.h"

#include <array>

#include "platform/uZebText.h"

namespace zeb {

namespace {

// 0x80..0x9F; every other byte is the Unicode character of the same value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char ToAnsiOrReplacement(char32_t ch) {
  return static_cast<char>(UnicodeToAnsi(ch).value_or(kAnsiReplacement));
}

}  // namespace

char32_t AnsiToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

std::optional<uint8_t> UnicodeToAnsi(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<uint8_t>(ch);
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == ch) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t ch;
    const size_t n = DecodeUtf8(utf8, i, ch);
    if (n == 0) return std::nullopt;
    out += ToAnsiOrReplacement(ch);
    i += n;
  }
  return out;
}

std::optional<std::string> Utf16LeToAnsi(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2);
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char16_t {
    return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                 (static_cast<uint8_t>(bytes[2 * k + 1]) << 8));
  };
  for (size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;  // low surrogate first
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= units) return std::nullopt;
      const char16_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      ++k;
      out += static_cast<char>(kAnsiReplacement);  // no ANSI byte lies beyond U+FFFF
      continue;
    }
    out += ToAnsiOrReplacement(u);
  }
  return out;
}

}  // namespace zeb
