#include "uEwLogThrottle.h"

#include "uEwLog.h"

namespace zeb {

std::optional<std::string> TLogThrottle::Pass(std::string_view line, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (first_ && now - *first_ < interval_) {
    if (passed_ >= burst_) {
      ++held_;
      return std::nullopt;
    }
  } else {
    first_ = now;
    passed_ = 0;
  }
  ++passed_;
  std::string text(line);
  if (held_ > 0) text += " (" + std::to_string(held_) + " more like this since the last such line)";
  held_ = 0;
  return text;
}

void TLogThrottle::Log(std::string_view line) {
  if (auto text = Pass(line, Clock::now())) WebLog(*text);
}

}  // namespace zeb
