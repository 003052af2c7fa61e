// One kind of log line that may repeat without end (a refused connection, a
// refused browser session): at most one line per interval reaches the log,
// and the next one says how many were held back meanwhile, so a flood of
// refusals cannot fill the disk.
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

  explicit TLogThrottle(Clock::duration interval = std::chrono::minutes(1)) : interval_(interval) {}

  // The text to log for line now, or nothing when a line of this kind went
  // to the log less than the interval ago. Thread-safe.
  std::optional<std::string> Pass(std::string_view line, Clock::time_point now);
  // Pass, and the text (if any) goes to WebLog.
  void Log(std::string_view line);

 private:
  std::mutex mutex_;
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
  uint64_t held_ = 0;
};

}  // namespace zeb
