// One kind of log line that may repeat without end (a refused connection, a
// refused browser session): at most a few lines (one by default) per
// interval reach the log, and the next one after says how many were held
// back meanwhile, so a flood of refusals cannot fill the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

class TLogThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TLogThrottle(Clock::duration interval = std::chrono::minutes(1), uint64_t burst = 1)
      : interval_(interval), burst_(burst > 0 ? burst : 1) {}

  // The text to log for line now, or nothing when burst lines of this kind
  // went to the log since the first of them, less than the interval ago.
  // Thread-safe.
  std::optional<std::string> Pass(std::string_view line, Clock::time_point now);
  // Pass, and the text (if any) goes to WebLog.
  void Log(std::string_view line);

 private:
  std::mutex mutex_;
  Clock::duration interval_;
  uint64_t burst_;
  std::optional<Clock::time_point> first_;  // the first line of this interval
  uint64_t passed_ = 0;                     // lines logged since first_
  uint64_t held_ = 0;
};

}  // namespace zeb
