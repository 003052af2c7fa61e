#include "engine/uZebAnsiCharset.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using zeb::AnsiToUnicode;
using zeb::AnsiToUtf8;
using zeb::UnicodeToAnsi;
using zeb::Utf16LeToAnsi;
using zeb::Utf8ToAnsi;

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(AnsiCharset, IsABijectionOverAllBytes) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t ch = AnsiToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(ch).second) << "byte " << b << " shares its character";
    EXPECT_EQ(UnicodeToAnsi(ch), b);
  }
  const std::string all = AllBytes();
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  std::u16string wide;
  for (char c : all) wide += static_cast<char16_t>(AnsiToUnicode(static_cast<uint8_t>(c)));
  EXPECT_EQ(Utf16LeToAnsi(Utf16Le(wide)), all);
}

TEST(AnsiCharset, MapsTheWindowsPointsAndTheFiveSpareBytes) {
  struct Case {
    uint8_t byte;
    char32_t ch;
  } cases[] = {
      {0x41, U'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0x8C, 0x0152}, {0x99, 0x2122},
      {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiToUnicode(c.byte), c.ch) << int(c.byte);
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
}

TEST(AnsiCharset, ForeignCharactersBecomeQuestionMarks) {
  EXPECT_EQ(UnicodeToAnsi(0x0100), std::nullopt);
  EXPECT_EQ(Utf8ToAnsi("a\xC4\x80z"), "a?z");                 // U+0100
  EXPECT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80"), "?");             // U+1F600
  EXPECT_EQ(Utf16LeToAnsi(Utf16Le(u"\xD83D\xDE00!")), "?!");  // surrogate pair
}

TEST(AnsiCharset, RejectsMalformedInput) {
  const char* badUtf8[] = {
      "\x80",              // stray continuation
      "\xC3",              // cut sequence
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",              // invalid lead byte
      "\xC3(",             // bad continuation
  };
  for (const char* s : badUtf8) EXPECT_EQ(Utf8ToAnsi(s), std::nullopt) << s;

  EXPECT_EQ(Utf16LeToAnsi(std::string("A\0B", 3)), std::nullopt);  // odd byte count
  EXPECT_EQ(Utf16LeToAnsi(Utf16Le(u"\xD83D")), std::nullopt);      // high surrogate at end
  EXPECT_EQ(Utf16LeToAnsi(Utf16Le(u"\xD83Dx")), std::nullopt);     // high without low
  EXPECT_EQ(Utf16LeToAnsi(Utf16Le(u"\xDE00x")), std::nullopt);     // low alone
}

}  // namespace
