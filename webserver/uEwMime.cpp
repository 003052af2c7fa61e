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
  std::string_view ext = FileExtension(name);
  if (!ext.empty())
    for (const auto& [key, type] : kTable)
      if (EqualsNoCase(key, ext)) return type;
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
