// HTTP dates (RFC 9110 section 5.6.7).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

// IMF-fixdate in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(int64_t unixSeconds);

// Reads an IMF-fixdate, an RFC 850 date or an asctime date; -1 when the text
// is none of them.
int64_t ParseHttpDate(std::string_view text);

}  // namespace zeb
