// Text files written by other programs may begin with a byte-order mark:
// UTF-8 (EF BB BF), UTF-16 little-endian (FF FE) or big-endian (FE FF).
// DecodeByteOrderMark turns such a file into UTF-8 without the mark, so a
// reader of lines and keys sees the same text as in a file saved without
// one; a file without a mark is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

enum class TByteOrderMark { None, Utf8, Utf16Le, Utf16Be };

struct TBomText {
  TByteOrderMark mark = TByteOrderMark::None;
  // The text after the mark, as UTF-8 when a mark was found (UTF-16 code
  // units decoded; an unpaired surrogate or a trailing odd byte becomes
  // U+FFFD); the bytes as given when there was none.
  std::string text;
};

TBomText DecodeByteOrderMark(std::string_view bytes);

}  // namespace zeb
