// The session code pages: bytes to characters and back, and what a page shows
// for each byte.
#include "engine/uZebSessionCharset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zeb {
namespace {

constexpr const char* kNames[] = {"windows-1250", "windows-1251", "windows-1252", "windows-1253",
                                  "IBM850"};

TEST(SessionCharset, EveryDefinedByteComesBackFromItsCharacter) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const TSessionCharset& cs = TSessionCharset::Of(name);
    EXPECT_EQ(cs.Name(), name);
    int defined = 0;
    for (int b = 0; b < 256; ++b) {
      char32_t u = cs.ToUnicode(static_cast<uint8_t>(b));
      if (u == 0 && b != 0) continue;
      ++defined;
      EXPECT_EQ(cs.FromUnicode(u), std::optional<uint8_t>(b)) << b;
    }
    EXPECT_GE(defined, 239);
  }
  EXPECT_EQ(TSessionCharset::Of("no-such-set").Name(), "windows-1252");
  EXPECT_EQ(TSessionCharset::Of("").Name(), "windows-1252");
  EXPECT_EQ(TSessionCharset::Of("ibm850").Name(), "IBM850");
}

// A run of bytes as UTF-8 is each byte's character in turn, an undefined
// byte a blank, in every code page (the ASCII shortcut included).
TEST(SessionCharset, Utf8OfARunIsEachBytesCharacter) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const TSessionCharset& cs = TSessionCharset::Of(name);
    std::string expected;
    for (int b = 0; b < 256; ++b) {
      const char32_t u = cs.ToUnicode(static_cast<uint8_t>(b));
      expected += cs.Utf8(std::string(1, static_cast<char>(b)));
      if (b >= 0x20 && b < 0x7F) {
        EXPECT_EQ(u, static_cast<char32_t>(b)) << b;
      }
    }
    EXPECT_EQ(cs.Utf8(all), expected);
  }
  EXPECT_EQ(TSessionCharset::Of("windows-1252").Utf8("A\x80\x81z"), "A\xE2\x82\xAC z");
}

// What a page gets for single bytes: markup characters escaped, controls and
// undefined bytes as blanks, the soft hyphen as a hyphen, the rest as UTF-8.
TEST(SessionCharset, PageTextOfBytes) {
  struct Case {
    const char* charset;
    uint8_t byte;
    const char* html;
    uint8_t shown;
    bool ownCell;
  } cases[] = {
      {"windows-1252", '&', "&amp;", '&', false},
      {"windows-1252", '<', "&lt;", '<', false},
      {"windows-1252", '\'', "&#39;", '\'', false},
      {"windows-1252", 'A', "A", 'A', false},
      {"windows-1252", 0x01, " ", ' ', false},
      {"windows-1252", 0x81, " ", ' ', false},  // undefined
      {"windows-1252", 0xAD, "-", '-', false},  // soft hyphen
      {"windows-1252", 0x80, "\xE2\x82\xAC", 0x80, true},
      {"windows-1252", 0xC4, "\xC3\x84", 0xC4, false},  // a Latin letter
      {"windows-1251", 0xC6, "\xD0\x96", 0xC6, false},  // a Cyrillic letter
      {"IBM850", 0xC9, "\xE2\x95\x94", 0xC9, true},     // box drawing
      {"windows-1253", 0xAA, " ", ' ', false},          // undefined in Greek
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + std::to_string(c.byte));
    const TSessionCharset& cs = TSessionCharset::Of(c.charset);
    EXPECT_EQ(cs.Html(c.byte), c.html);
    EXPECT_EQ(cs.Shown(c.byte), c.shown);
    EXPECT_EQ(cs.OwnCell(c.byte), c.ownCell);
  }
}

}  // namespace
}  // namespace zeb
