#include "uZebCp310.h"

#include <array>

namespace zeb {

namespace {

// Code page 310 by row of 16 codes from 0x40 (below 0x40 and at 0xFF the
// set has no graphics). 0: unassigned.
constexpr std::array<char32_t, 0xC0> kCp310 = {
    // 0x40: space, A-I underscored
    U' ', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', 0, 0, 0, 0, 0, 0,
    // 0x50: J-R underscored
    0, U'J', U'K', U'L', U'M', U'N', U'O', U'P', U'Q', U'R', 0, 0, 0, 0, 0, 0,
    // 0x60: S-Z underscored
    0, 0, U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', 0, 0, 0, 0, 0, 0,
    // 0x70: diamond, up caret, dieresis, quad slope, iota underbar, epsilon
    // underbar, right tack, left tack, down caret
    U'\u22C4', U'\u2227', U'\u00A8', U'\u233B', U'\u2378', U'\u2377', U'\u22A2', U'\u22A3',
    U'\u2228', 0, 0, 0, 0, 0, 0, 0,
    // 0x80: tilde, left and right vertical bar, box vertical, up and down
    // arrow, not greater, up stile, down stile, right arrow
    U'\u223C', 0, 0, U'\u23B8', U'\u23B9', U'\u2502', 0, 0, 0, 0, U'\u2191', U'\u2193', U'\u2264',
    U'\u2308', U'\u230A', U'\u2192',
    // 0x90: quad, left, right, upper and lower half block, solid square,
    // right and left shoe, currency, circle, plus-minus, left arrow
    U'\u2395', U'\u258C', U'\u2590', U'\u2580', U'\u2584', U'\u25A0', 0, 0, 0, 0, U'\u2283',
    U'\u2282', U'\u00A4', U'\u25CB', U'\u00B1', U'\u2190',
    // 0xA0: overbar, degree, box horizontal, bullet, cap, cup, up tack,
    // left bracket, not less, jot
    U'\u00AF', U'\u00B0', U'\u2500', U'\u2022', 0, 0, 0, 0, 0, 0, U'\u2229', U'\u222A', U'\u22A5',
    U'[', U'\u2265', U'\u2218',
    // 0xB0: alpha, epsilon, iota, rho, omega, times, slope, divide, del,
    // delta, down tack, right bracket, not equal, stile
    U'\u237A', U'\u220A', U'\u2373', U'\u2374', U'\u2375', 0, U'\u00D7', U'\\', U'\u00F7', 0,
    U'\u2207', U'\u2206', U'\u22A4', U']', U'\u2260', U'\u2223',
    // 0xC0: left brace, equal superscript, plus, end of proof, box corners
    // and tees, section, nand, nor, squad, circle stile, quad jot, circle
    // backslope
    U'{', U'\u207C', U'+', U'\u220E', U'\u2514', U'\u250C', U'\u251C', U'\u2534', U'\u00A7', 0,
    U'\u2372', U'\u2371', U'\u2337', U'\u233D', U'\u2342', U'\u2349',
    // 0xD0: right brace, right parenthesis superscript, minus, box cross,
    // corners and tees, pilcrow, I-beam, quote dot, del stile, delta stile,
    // quote quad, lamp
    U'}', U'\u207E', U'-', U'\u253C', U'\u2518', U'\u2510', U'\u2524', U'\u252C', U'\u00B6', 0,
    U'\u2336', U'!', U'\u2352', U'\u234B', U'\u235E', U'\u235D',
    // 0xE0: identical, subscripts 1-3, jot diaeresis, circle diaeresis,
    // comma bar, euro, slash bar, backslash bar, because, circle bar, quad
    // divide, format
    U'\u2261', U'\u2081', U'\u2082', U'\u2083', U'\u2364', U'\u2365', U'\u236A', U'\u20AC', 0, 0,
    U'\u233F', U'\u2340', U'\u2235', U'\u2296', U'\u2339', U'\u2355',
    // 0xF0: superscripts 0-9, del tilde, delta underbar, circle star,
    // execute
    U'\u2070', U'\u00B9', U'\u00B2', U'\u00B3', U'\u2074', U'\u2075', U'\u2076', U'\u2077',
    U'\u2078', U'\u2079', 0, U'\u236B', U'\u2359', U'\u235F', U'\u234E', 0};

}  // namespace

char32_t Cp310ToUnicode(uint8_t code) {
  return code < 0x40 ? 0 : kCp310[code - 0x40];
}

std::string Cp310ToUtf8(uint8_t code) {
  const char32_t u = Cp310ToUnicode(code);
  char b[3];
  size_t n = 0;
  if (u == 0) {
    b[n++] = ' ';
  } else if (u < 0x80) {
    b[n++] = static_cast<char>(u);
  } else if (u < 0x800) {
    b[n++] = static_cast<char>(0xC0 | (u >> 6));
    b[n++] = static_cast<char>(0x80 | (u & 0x3F));
  } else {  // the set lies in the basic plane
    b[n++] = static_cast<char>(0xE0 | (u >> 12));
    b[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    b[n++] = static_cast<char>(0x80 | (u & 0x3F));
  }
  return std::string(b, n);
}

char Cp310ToAscii(uint8_t code) {
  const char32_t u = Cp310ToUnicode(code);
  if (u >= 0x20 && u < 0x7F) return static_cast<char>(u);
  switch (u) {
    case U'\u2500':
      return '-';
    case U'\u2502':
    case U'\u2223':
      return '|';
    case U'\u250C':
    case U'\u2510':
    case U'\u2514':
    case U'\u2518':
    case U'\u251C':
    case U'\u2524':
    case U'\u252C':
    case U'\u2534':
    case U'\u253C':
      return '+';
    case U'\u223C':
      return '~';
    default:
      return ' ';
  }
}

}  // namespace zeb
