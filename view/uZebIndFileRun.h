// The file-transfer progress form without its window: the message it shows
// for each event of the transfer, and the pace of its updates (a progress
// line at most every 100 ms, the closing line always).
//
// Threads: one object per transfer, used on the session's strand.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

inline constexpr std::string_view kFtStarting = "Starting file transfer...";
inline constexpr std::string_view kFtComplete = "File Transfer Complete.";
inline constexpr std::string_view kFtAborting = "Aborting file transfer ...";
// The form closes this long after the end.
inline constexpr std::chrono::milliseconds kFtCloseDelay{3000};
// Progress lines come at least this far apart.
inline constexpr std::chrono::milliseconds kFtProgressGap{100};

// "File transfer started: N bytes received." or "... sent.".
std::string FtStartedText(bool receiving, int64_t bytes);
// "File transfer aborted. " and the reason, ending with one full stop.
std::string FtAbortedText(std::string_view reason);

// The message of one transfer's progress form.
class TFtRunText {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TFtRunText(bool receiving) : receiving_(receiving) {}

  // The line at the start.
  std::string Starting();
  // The transfer runs, or moved on to bytes: the line to show now, or
  // nothing when the last one went out less than the gap ago (the newest
  // count is kept for Pending).
  std::optional<std::string> Progress(int64_t bytes, TClock::time_point now = TClock::now());
  // The progress line held back, when one is (shown by the caller's timer
  // or dropped by the end).
  std::optional<std::string> Pending(TClock::time_point now = TClock::now());
  // When the held-back line may go out.
  std::optional<TClock::time_point> PendingAt() const;
  // The user pressed Abort.
  std::string Aborting();
  // The closing lines: always returned, whatever was sent just before.
  std::string Complete();
  std::string Aborted(std::string_view reason);

  bool Ended() const { return ended_; }
  const std::string& Text() const { return text_; }

 private:
  std::string Show(std::string text, TClock::time_point now);
  bool receiving_;
  bool ended_ = false;
  std::string text_;
  std::optional<TClock::time_point> lastSent_;
  std::optional<int64_t> held_;
};

}  // namespace zeb
