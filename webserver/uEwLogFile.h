// An append-only log file (mode 0600), one time-stamped line per call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zeb {

class TLogFile {
 public:
  TLogFile() = default;
  // Writes the lines still held, then closes the file.
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Opens (creates) the file; false when it cannot be opened.
  bool Open(const std::filesystem::path& path);
  // Writes "YYYY-MM-DDTHH:MM:SS.mmmZ line\n" (the time of the call);
  // control characters in line become '?', so a line stays one line.
  void Write(std::string_view line);
  // From now on, lines are held and written together by a thread of the
  // file's own: at most `delay` after the first line held, or as soon as
  // `size` bytes are held. Every line is written, in the order of the calls;
  // the destructor writes those still held. A log written at every request
  // then costs one write a batch instead of one a line.
  void HoldLines(std::chrono::milliseconds delay, size_t size = 64 * 1024);

 private:
  void WriteOut(std::string_view text);  // call with writing_ held
  void Flusher();

  // Lock order: mutex_, then writing_.
  std::mutex mutex_;
  std::mutex writing_;
  int fd_ = -1;  // changed with both held
  // Held lines (guarded by mutex_).
  std::condition_variable held_;
  std::string pending_;
  std::chrono::milliseconds delay_{0};
  size_t size_ = 0;
  bool ending_ = false;
  std::thread flusher_;
};

}  // namespace zeb
