// Small ASCII text helpers shared by the web server: case-insensitive
// comparison, lower-casing, decimal parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uZebAscii.h"

namespace zeb {

// A non-negative decimal number without sign or blanks, or nothing.
std::optional<uint64_t> ParseDecimal(std::string_view text);

// Hex digit value, or -1.
int HexValue(char c);

}  // namespace zeb
