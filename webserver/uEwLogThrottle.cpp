#include "uEwLogThrottle.h"

#include "uEwLog.h"

namespace zeb {

std::optional<std::string> TLogThrottle::Pass(std::string_view line, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < interval_) {
    ++held_;
    return std::nullopt;
  }
  last_ = now;
  std::string text(line);
  if (held_ > 0) text += " (" + std::to_string(held_) + " more like this since the last such line)";
  held_ = 0;
  return text;
}

void TLogThrottle::Log(std::string_view line) {
  if (auto text = Pass(line, Clock::now())) WebLog(*text);
}

}  // namespace zeb
