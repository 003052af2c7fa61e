#include "uZebConfig2.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace zeb {

TXMLMacros MacrosPopupFromXml(std::string_view text) {
  TXMLMacros posted = DocumentFromXml<TXMLMacros>(text, kMaxPostedMacrosBytes);
  TXMLMacros clean = NewMacros();
  if (posted.Current().Has()) clean.Current().Set(posted.Current().Get());
  for (TXMLMacro macro : posted.Macro()) clean.Macro().Add().Name().Set(macro.Name().Get());
  return clean;
}

std::string NewGuidString() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[39];
  std::snprintf(out, sizeof out,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return out;
}

int FindInvalidNameChar(std::string_view name) {
  // Every allowed character is ASCII, so everything before the first refused
  // byte is one character per byte, and that byte starts the refused
  // character whatever its UTF-8 length.
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == ':' || c == ';' ||
              c == '_';
    if (!ok) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace zeb
