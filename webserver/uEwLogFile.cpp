#include "uEwLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace zeb {

TLogFile::~TLogFile() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  held_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  if (fd_ >= 0) close(fd_);
}

bool TLogFile::Open(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  std::lock_guard lock(mutex_);
  std::lock_guard write(writing_);
  // Lines held for the old file go there.
  WriteOut(pending_);
  pending_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

void TLogFile::HoldLines(std::chrono::milliseconds delay, size_t size) {
  std::lock_guard lock(mutex_);
  if (flusher_.joinable() || ending_) return;
  delay_ = delay;
  size_ = size;
  flusher_ = std::thread([this] { Flusher(); });
}

void TLogFile::Write(std::string_view line) {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The date and time part changes once a second: formatted once per thread.
  thread_local int64_t cachedSecond = -1;
  thread_local char cached[64];
  thread_local size_t cachedLength = 0;
  int64_t second = ms / 1000;
  if (second != cachedSecond) {
    time_t seconds = static_cast<time_t>(second);
    struct tm tm {};
    gmtime_r(&seconds, &tm);
    std::snprintf(cached, sizeof cached, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cachedLength = std::strlen(cached);
    cachedSecond = second;
  }
  int milli = static_cast<int>(ms % 1000);
  char stamp[8] = {static_cast<char>('0' + milli / 100), static_cast<char>('0' + milli / 10 % 10),
                   static_cast<char>('0' + milli % 10), 'Z', ' '};
  // The line is made before the lock: every thread writes here, and the
  // lock is held only to append it.
  thread_local std::string text;
  if (text.capacity() > 64 * 1024) std::string().swap(text);  // after a rare long line
  text.assign(cached, cachedLength);
  text.append(stamp, 5);
  const size_t start = text.size();
  text.append(line);
  for (size_t i = start; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) text[i] = '?';
  text += '\n';
  std::unique_lock lock(mutex_);
  if (fd_ < 0) return;
  if (!flusher_.joinable()) {
    std::lock_guard write(writing_);
    WriteOut(text);
    return;
  }
  bool wasEmpty = pending_.empty();
  pending_ += text;
  bool full = pending_.size() >= size_;
  lock.unlock();
  if (wasEmpty || full) held_.notify_one();
}

void TLogFile::WriteOut(std::string_view text) {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// The one writer of held lines: waits for the first, lets more gather for the
// delay (or until enough are held), writes them in one go.
void TLogFile::Flusher() {
  std::unique_lock lock(mutex_);
  std::string batch;
  for (;;) {
    held_.wait(lock, [&] { return ending_ || !pending_.empty(); });
    held_.wait_for(lock, delay_, [&] { return ending_ || pending_.size() >= size_; });
    if (pending_.empty() && ending_) return;
    batch.swap(pending_);
    pending_.clear();
    // Lines written meanwhile are held without waiting for the disk; the
    // write lock, taken before the lines are let go, keeps the batches in
    // order, also across Open.
    std::unique_lock write(writing_);
    lock.unlock();
    WriteOut(batch);
    write.unlock();
    batch.clear();
    if (batch.capacity() > 4 * size_) batch.shrink_to_fit();
    lock.lock();
  }
}

}  // namespace zeb
