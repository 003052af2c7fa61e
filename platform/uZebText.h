// Byte-level text helpers shared by every layer: trimming, hex encoding and
// strict UTF-8 decoding and encoding. One place so that every log, file name
// and token spells a byte the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zeb {

// Blanks as most settings and key texts know them: space and tab.
inline constexpr std::string_view kBlanks = " \t";

// text without the leading and trailing characters found in chars.
std::string_view Trim(std::string_view text, std::string_view chars = kBlanks);
std::string_view TrimLeft(std::string_view text, std::string_view chars = kBlanks);
std::string_view TrimRight(std::string_view text, std::string_view chars = kBlanks);

enum class THexCase { Upper, Lower };

constexpr char HexDigit(unsigned nibble, THexCase hexCase) {
  return (hexCase == THexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[nibble & 15];
}

// value in decimal digits (a '-' first when negative): what "%d" prints,
// without the formatting machinery, for code that numbers many items.
void AppendDecimal(std::string& out, long long value);

// Two hex digits of byte.
void AppendHex(std::string& out, uint8_t byte, THexCase hexCase);
// '%' and two upper-case hex digits, as in URLs and escaped file names.
void AppendPercent(std::string& out, uint8_t byte);
// Two hex digits a byte, without separators.
std::string HexOf(std::span<const uint8_t> bytes, THexCase hexCase);
std::string HexOf(std::string_view bytes, THexCase hexCase);

// The length of the well-formed UTF-8 sequence at text[i] with its code point
// in code, or 0 when it is malformed, cut short, overlong, a surrogate or past
// U+10FFFF (code is then unspecified). i must be below text.size().
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code);
// code (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t code);
// The longest start of UTF-8 text that is at most max bytes and ends
// between two characters.
std::string_view Utf8Head(std::string_view text, size_t max);

// The most bytes of the name part of a file name made for a download: file
// names hold at most 255 bytes, and a browser adds its own ending to the
// partial file (and " (1)" to a name taken) while it saves.
inline constexpr size_t kMaxDownloadNameBytes = 200;

// True for at most max bytes of well-formed UTF-8 with no control character
// (C0, DEL or C1): a free text a form may post and a store may keep.
bool PlainTextOk(std::string_view text, size_t max);

}  // namespace zeb
