// Content types of web files, by file extension.
//
// The table is compiled in: nothing is read from the machine, so a file is
// typed the same way everywhere. The request road compares the types it gets
// here as exact strings ("application/octet-stream" sends a request to the
// web application), so the charset parameter is added only when an answer's
// header is written (ContentTypeHeader).
#pragma once

#include <string>
#include <string_view>

namespace zeb {

inline constexpr std::string_view kMimeOctetStream = "application/octet-stream";
inline constexpr std::string_view kMimeScriptlet = "text/x-scriptlet";

// The extension of a file name: from the last '.' of its last segment (after
// the last '/' or '\') to the end, the dot included; empty when that segment
// has no dot.
std::string_view FileExtension(std::string_view name);

// The content type of the name's extension (ASCII case ignored);
// "application/octet-stream" for an unknown or empty extension. Never empty.
std::string_view MimeTypeOf(std::string_view name);

// True when the type sends a request to the web application rather than to a
// static producer.
bool IsApplicationType(std::string_view mime);

// The Content-Type header value for a type: "; charset=utf-8" is added to
// text/* and application/json.
std::string ContentTypeHeader(std::string_view mime);

}  // namespace zeb
