#include "view/uZebIndFileRun.h"

namespace zeb {

std::string FtStartedText(bool receiving, int64_t bytes) {
  return "File transfer started: " + std::to_string(bytes) +
         (receiving ? " bytes received." : " bytes sent.");
}

// The reasons carry their own full stop ("Timeout.", "cancelled by user.");
// it is not doubled, and a missing one is added.
std::string FtAbortedText(std::string_view reason) {
  std::string text = "File transfer aborted.";
  if (reason.empty()) return text;
  text += ' ';
  text += reason;
  if (text.back() != '.') text += '.';
  return text;
}

std::string TFtRunText::Show(std::string text, TClock::time_point now) {
  text_ = std::move(text);
  lastSent_ = now;
  return text_;
}

std::string TFtRunText::Starting() {
  text_ = std::string(kFtStarting);
  return text_;
}

std::optional<std::string> TFtRunText::Progress(int64_t bytes, TClock::time_point now) {
  if (ended_) return std::nullopt;
  if (lastSent_ && now - *lastSent_ < kFtProgressGap) {
    held_ = bytes;
    return std::nullopt;
  }
  held_.reset();
  return Show(FtStartedText(receiving_, bytes), now);
}

std::optional<std::string> TFtRunText::Pending(TClock::time_point now) {
  if (ended_ || !held_ || (lastSent_ && now - *lastSent_ < kFtProgressGap)) return std::nullopt;
  int64_t bytes = *held_;
  held_.reset();
  return Show(FtStartedText(receiving_, bytes), now);
}

std::optional<TFtRunText::TClock::time_point> TFtRunText::PendingAt() const {
  if (ended_ || !held_ || !lastSent_) return std::nullopt;
  return *lastSent_ + kFtProgressGap;
}

std::string TFtRunText::Aborting() {
  if (ended_) return text_;
  held_.reset();
  return Show(std::string(kFtAborting), TClock::now());
}

std::string TFtRunText::Complete() {
  ended_ = true;
  held_.reset();
  text_ = std::string(kFtComplete);
  return text_;
}

std::string TFtRunText::Aborted(std::string_view reason) {
  ended_ = true;
  held_.reset();
  text_ = FtAbortedText(reason);
  return text_;
}

}  // namespace zeb
