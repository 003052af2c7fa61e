// The header lines of an answer: security headers on every answer, caching
// by kind, and a check of every value the server builds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uEwAnswer.h"

namespace zeb {

using THeaderLines = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'self'";

// The headers every answer carries, refusals included.
void AddSecurityHeaders(THeaderLines& out);

// The headers of answer (without Content-Length, Date, Connection, which the
// writer adds). Returns false, after logging, when a value the server built
// holds a control character or a cookie is not well-formed; the caller then
// answers 500 instead.
bool BuildAnswerHeaders(const TAnswer& answer, THeaderLines& out);
// The Content-Disposition of a download named name (UTF-8): the plain
// filename parameter with every character but A-Z a-z 0-9 . _ - as "_",
// and, when that changed the name, the RFC 6266 filename* parameter with
// the name itself (control characters, quotes and path separators left
// out).
std::string AttachmentDisposition(std::string_view name);

// Appends the status line and header block of answer as the server writes
// them: its headers, Date (now, Unix seconds), "Connection: close" when the
// connection ends after it, and Content-Length (the body's size, for HEAD
// too; none on 204). Returns false, with nothing appended, where
// BuildAnswerHeaders refuses the answer.
bool AppendAnswerHead(const TAnswer& answer, bool keepAlive, int64_t now, std::string& out);
// The same; where the headers refuse answer, the head of the 500 that
// replaces it (made in fallback). Returns the answer whose body follows.
const TAnswer& AppendAnswerHeadOr500(const TAnswer& answer, TAnswer& fallback, bool keepAlive,
                                     int64_t now, std::string& out);

// Status line, headers and body as one text (tests and benchmarks), with
// the 500 that replaces an answer the headers refuse. headRequest leaves
// the body out.
std::string SerializeAnswer(const TAnswer& answer, bool headRequest, int64_t now);

std::string_view ReasonPhrase(int status);

}  // namespace zeb
