#include "platform/uZebTextBom.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

using namespace std::string_literals;

// "id=\u00e9\U0001F600" in the three encodings, each behind its mark.
TEST(TextBom, DecodesEachMarkToUtf8WithoutIt) {
  struct Case {
    const char* what;
    std::string bytes;
    TByteOrderMark mark;
    std::string text;
  };
  const std::string utf8 = "id=\xC3\xA9\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + utf8, TByteOrderMark::Utf8, utf8},
      {"UTF-16 LE", "\xFF\xFEi\0d\0=\0\xE9\0\x3D\xD8\x00\xDE"s, TByteOrderMark::Utf16Le, utf8},
      {"UTF-16 BE", "\xFE\xFF\0i\0d\0=\0\xE9\xD8\x3D\xDE\x00"s, TByteOrderMark::Utf16Be, utf8},
      {"no mark", utf8, TByteOrderMark::None, utf8},
      {"ANSI stays bytes", "id=\xE9", TByteOrderMark::None, "id=\xE9"},
      {"mark only", "\xFF\xFE", TByteOrderMark::Utf16Le, ""},
      // A lone surrogate of either half, and a byte short of a unit.
      {"broken UTF-16", "\xFF\xFE\x00\xDCx\0\x3D\xD8y\0z"s, TByteOrderMark::Utf16Le,
       "\xEF\xBF\xBDx\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"high surrogate last", "\xFE\xFF\xD8\x3D"s, TByteOrderMark::Utf16Be, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const TBomText decoded = DecodeByteOrderMark(c.bytes);
    EXPECT_EQ(decoded.mark, c.mark) << c.what;
    EXPECT_EQ(decoded.text, c.text) << c.what;
  }
}

}  // namespace
}  // namespace zeb
