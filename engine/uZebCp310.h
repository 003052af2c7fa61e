// The APL and line-drawing character set of the 3270 (code page 310,
// "Graphic Escape APL/TN"): the characters a host reaches with Graphic
// Escape (0x08) before a code, or with the character set attribute 0xF1.
#pragma once

#include <cstdint>
#include <string>

namespace zeb {

// The Unicode character of a CP310 code; 0 for a code the set leaves
// unassigned (it shows as a blank). The underscored capital letters (0x41 to
// 0x69) show as their capital letters: Unicode has no single character for
// them.
char32_t Cp310ToUnicode(uint8_t code);

// The character in UTF-8; a blank for an unassigned code.
std::string Cp310ToUtf8(uint8_t code);

// The same character as one ASCII byte, for text that holds one byte per
// cell: the ASCII character itself, a line-drawing character as '-', '|' or
// '+', and ' ' for anything else.
char Cp310ToAscii(uint8_t code);

}  // namespace zeb
