#include "uEwLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace zeb {

TLogFile::~TLogFile() {
  if (fd_ >= 0) close(fd_);
}

bool TLogFile::Open(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

void TLogFile::Write(std::string_view line) {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The date and time part changes once a second: formatted once per thread.
  thread_local int64_t cachedSecond = -1;
  thread_local char cached[64];
  int64_t second = ms / 1000;
  if (second != cachedSecond) {
    time_t seconds = static_cast<time_t>(second);
    struct tm tm {};
    gmtime_r(&seconds, &tm);
    std::snprintf(cached, sizeof cached, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cachedSecond = second;
  }
  int milli = static_cast<int>(ms % 1000);
  char stamp[40];
  size_t n = std::strlen(cached);
  std::memcpy(stamp, cached, n);
  stamp[n++] = static_cast<char>('0' + milli / 100);
  stamp[n++] = static_cast<char>('0' + milli / 10 % 10);
  stamp[n++] = static_cast<char>('0' + milli % 10);
  stamp[n++] = 'Z';
  stamp[n++] = ' ';
  stamp[n] = '\0';
  std::string text = stamp;
  for (char c : line) text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  text += '\n';
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace zeb
