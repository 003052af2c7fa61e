// The connection string of a session: the host first, then ";"-separated
// KEY=value items. Each session kind gives the keys their meaning.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

struct TConnectionItems {
  std::string host;
  // Key upper-cased with its "=" ("PORT="), value as written. Items without
  // "=" are left out.
  std::vector<std::pair<std::string, std::string>> items;

  static TConnectionItems Parse(std::string_view text);
};

// text without leading and trailing blanks and tabs.
std::string TrimBlanks(std::string_view text);

// The decimal number text holds as a whole, or fallback.
int IntOr(std::string_view text, int fallback);

}  // namespace zeb
