#include "platform/uZebText.h"

#include <gtest/gtest.h>

#include <vector>

namespace zeb {
namespace {

TEST(Text, TrimsTheGivenCharactersFromBothEnds) {
  struct Case {
    std::string_view text, chars, both, left, right;
  };
  const Case cases[] = {
      {"", kBlanks, "", "", ""},
      {" \t ", kBlanks, "", "", ""},
      {"a", kBlanks, "a", "a", "a"},
      {" \ta b\t ", kBlanks, "a b", "a b\t ", " \ta b"},
      {"\ta\t", " ", "\ta\t", "\ta\t", "\ta\t"},  // a tab is no space
      {"  x  ", " ", "x", "x  ", "  x"},
      {"line\r\n\r\n", "\r\n", "line", "line\r\n\r\n", "line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text, c.chars), c.both) << '"' << c.text << '"';
    EXPECT_EQ(TrimLeft(c.text, c.chars), c.left) << '"' << c.text << '"';
    EXPECT_EQ(TrimRight(c.text, c.chars), c.right) << '"' << c.text << '"';
  }
}

TEST(Text, SpellsBytesInHex) {
  const std::vector<uint8_t> bytes = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
  EXPECT_EQ(HexOf(bytes, THexCase::Upper), "000FA0FF5C");
  EXPECT_EQ(HexOf(bytes, THexCase::Lower), "000fa0ff5c");
  EXPECT_EQ(HexOf(std::string_view("\x01\xfe", 2), THexCase::Lower), "01fe");
  EXPECT_EQ(HexOf(std::string_view(), THexCase::Upper), "");
  std::string out = "x";
  AppendPercent(out, ' ');
  AppendPercent(out, 0xE9);
  AppendHex(out, 0xAB, THexCase::Lower);
  EXPECT_EQ(out, "x%20%E9ab");
}

TEST(Text, DecodesWellFormedUtf8AndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t length;  // 0: malformed
    char32_t code;
  };
  const Case cases[] = {
      {"ASCII", "A", 1, U'A'},
      {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
      {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
      {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"lone continuation", "\x80", 0, 0},
      {"overlong two-byte lead", "\xC0\xAF", 0, 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0},
      {"cut short", "\xE2\x82", 0, 0},
      {"bad continuation", "\xE2\x28\xA1", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t code = 0;
    EXPECT_EQ(DecodeUtf8(c.text, 0, code), c.length) << c.name;
    if (c.length) {
      EXPECT_EQ(code, c.code) << c.name;
      std::string back;
      AppendUtf8(back, code);
      EXPECT_EQ(back, c.text) << c.name;
    }
  }
  char32_t code = 0;
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9", 1, code), 2u);  // decodes at an offset
  EXPECT_EQ(code, U'\u00E9');
}

TEST(Text, CutsUtf8BetweenCharacters) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string text;
    size_t max;
    std::string head;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a" + euro, 3, "a"},  // the sign does not fit whole
      {"a" + euro, 4, "a" + euro},
      {euro + euro, 5, euro},
      {euro, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Head(c.text, c.max), c.head) << c.text << " " << c.max;
}

}  // namespace
}  // namespace zeb
