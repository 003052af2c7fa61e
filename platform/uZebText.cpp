#include "uZebText.h"

#include <charconv>

namespace zeb {

std::string_view TrimLeft(std::string_view text, std::string_view chars) {
  const size_t a = text.find_first_not_of(chars);
  return a == std::string_view::npos ? std::string_view() : text.substr(a);
}

std::string_view TrimRight(std::string_view text, std::string_view chars) {
  const size_t b = text.find_last_not_of(chars);
  return b == std::string_view::npos ? std::string_view() : text.substr(0, b + 1);
}

std::string_view Trim(std::string_view text, std::string_view chars) {
  return TrimRight(TrimLeft(text, chars), chars);
}

void AppendDecimal(std::string& out, long long value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendHex(std::string& out, uint8_t byte, THexCase hexCase) {
  out += HexDigit(byte >> 4, hexCase);
  out += HexDigit(byte, hexCase);
}

void AppendPercent(std::string& out, uint8_t byte) {
  out += '%';
  AppendHex(out, byte, THexCase::Upper);
}

std::string HexOf(std::span<const uint8_t> bytes, THexCase hexCase) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (uint8_t b : bytes) AppendHex(out, b, hexCase);
  return out;
}

std::string HexOf(std::string_view bytes, THexCase hexCase) {
  return HexOf(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), hexCase);
}

size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = at(i);
  size_t n;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, code = lead & 0x07;
  } else {
    return 0;  // a continuation byte, an overlong two-byte lead or past U+10FFFF
  }
  if (n > text.size() - i) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

std::string_view Utf8Head(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool PlainTextOk(std::string_view text, size_t max) {
  if (text.size() > max) return false;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    size_t len = DecodeUtf8(text, i, code);
    if (len == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    i += len;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace zeb
