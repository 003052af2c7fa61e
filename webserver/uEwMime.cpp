#include "uEwMime.h"

#include <array>
#include <utility>

#include "uEwText.h"

namespace zeb {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTable{{
    {".htm", "text/html"},
    {".html", "text/html"},
    {".xml", "text/xml"},
    {".xsl", "text/xml"},
    {".js", "text/jscript"},
    {".css", "text/css"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".ttf", "font/ttf"},
    {".woff2", "font/woff2"},
    {".json", "application/json"},
    {".txt", "text/plain"},
    {".cab", "application/x-cabinet-win32-x86"},
}};

// MimeTypeOf compares a lowered extension of at most six bytes.
constexpr bool KeysAreShortAndLower() {
  for (const auto& [key, type] : kTable) {
    if (key.size() > 6) return false;
    for (char c : key)
      if (c != AsciiLower(c)) return false;
  }
  return true;
}
static_assert(KeysAreShortAndLower());

}  // namespace

std::string_view FileExtension(std::string_view name) {
  // From the end: the last dot of the last path segment (a plain loop:
  // find_last_of looks each character up in the set).
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '.') return name.substr(i);
    if (name[i] == '/' || name[i] == '\\') break;
  }
  return {};
}

std::string_view MimeTypeOf(std::string_view name) {
  const std::string_view ext = FileExtension(name);
  // The table's extensions are lower case and at most six bytes long.
  char lower[6];
  if (ext.empty() || ext.size() > sizeof lower) return kMimeOctetStream;
  for (size_t i = 0; i < ext.size(); ++i) lower[i] = AsciiLower(ext[i]);
  const std::string_view key(lower, ext.size());
  for (const auto& [known, type] : kTable)
    if (known == key) return type;
  return kMimeOctetStream;
}

bool IsApplicationType(std::string_view mime) {
  return mime == kMimeOctetStream || mime == kMimeScriptlet;
}

std::string ContentTypeHeader(std::string_view mime) {
  std::string value(mime);
  if (StartsWithNoCase(mime, "text/") || EqualsNoCase(mime, "application/json"))
    value += "; charset=utf-8";
  return value;
}

}  // namespace zeb
