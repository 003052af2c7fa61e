#include "uZebTextBom.h"

#include <cstdint>

#include "uZebText.h"

namespace zeb {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  auto unitAt = [&](size_t i) -> char32_t {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto b = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t unit = unitAt(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unitAt(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

}  // namespace

TBomText DecodeByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return {TByteOrderMark::Utf8, std::string(bytes.substr(3))};
  if (bytes.starts_with("\xFF\xFE"))
    return {TByteOrderMark::Utf16Le, Utf16ToUtf8(bytes.substr(2), false)};
  if (bytes.starts_with("\xFE\xFF"))
    return {TByteOrderMark::Utf16Be, Utf16ToUtf8(bytes.substr(2), true)};
  return {TByteOrderMark::None, std::string(bytes)};
}

}  // namespace zeb
