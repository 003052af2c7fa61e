// The local ("ANSI") character set of stored text: Windows-1252, made
// bijective the way Windows itself does it. The five bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls
// of the same value, so every byte has exactly one Unicode character and a
// byte string survives any trip through UTF-8 or UTF-16 unchanged.
//
// This is the character set of the value stream's UTF-8 and wide strings and
// of the profile store's names. It is never a session's display charset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

// The Unicode character of an ANSI byte.
char32_t AnsiToUnicode(uint8_t byte);

// The ANSI byte of a Unicode character, or nothing when the character set
// has none.
std::optional<uint8_t> UnicodeToAnsi(char32_t ch);

// The byte a character without an ANSI byte becomes.
inline constexpr uint8_t kAnsiReplacement = '?';

// ANSI bytes to UTF-8; ASCII stays byte for byte.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to ANSI bytes. Characters the ANSI set lacks become '?'. Malformed
// UTF-8 (a cut or overlong sequence, a stray continuation byte, an encoded
// surrogate, a value above U+10FFFF) gives nothing.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// UTF-16 code units (little-endian byte pairs) to ANSI bytes. Characters the
// ANSI set lacks become '?'. An odd byte count or an unpaired surrogate gives
// nothing.
std::optional<std::string> Utf16LeToAnsi(std::string_view bytes);

}  // namespace zeb
