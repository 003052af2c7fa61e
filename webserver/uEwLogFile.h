// An append-only log file (mode 0600), one time-stamped line per call.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace zeb {

class TLogFile {
 public:
  TLogFile() = default;
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Opens (creates) the file; false when it cannot be opened.
  bool Open(const std::filesystem::path& path);
  // Writes "YYYY-MM-DDTHH:MM:SS.mmmZ line\n"; control characters in line
  // become '?', so a line stays one line.
  void Write(std::string_view line);

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace zeb
