// Log file writers: CLogg writes time-stamped text lines and framed hex dumps
// to one file; CFechaLogg names its file after the current date and moves to a
// new file at the first text line of a new day.
//
// A message is written when the logger's level is at least the message's
// level. The file is opened at the first write (appending, created 0600, never
// through a symbolic link) and stays open. Every line ends in CR LF. No
// failure to open or write ever reaches the caller: the logger then stays
// closed and its writes do nothing.
#pragma once

#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace zeb {

// Where a logger takes the time of day and the thread number of its stamps.
// The default reads the wall clock and the kernel thread id; tests put fixed
// ones in.
struct TLogClock {
  timespec (*now)();
  unsigned (*threadId)();
  static TLogClock System();
};

using TEbcdicToAnsi = std::array<uint8_t, 256>;

class CLogg {
 public:
  explicit CLogg(int level = 0);
  virtual ~CLogg();
  CLogg(const CLogg&) = delete;
  CLogg& operator=(const CLogg&) = delete;

  // Stores the name; an open file is closed and the new one opened.
  virtual void SetFileName(std::string name);
  std::string FileName() const;

  // Sets the level; with the file open, notes the change in three lines.
  virtual void SetLevel(int level);
  int Level() const { return level_.load(std::memory_order_relaxed); }

  // One line "T:HH.MM.SS.mmm I:ttttt text". Bytes of text below 0x20 and
  // 0x7F are written as \xNN, so no text can start a line of its own.
  virtual void Log(int level, std::string_view text);

  // A framed dump of data: title line, column header, one row per 16 bytes
  // with hexadecimal and character columns. The character column shows the
  // bytes as they are, or through ebcdicToAnsi when it is given; characters
  // below the blank show as '.'.
  void Dump(int level, std::string_view title, std::span<const uint8_t> data,
            const TEbcdicToAnsi* ebcdicToAnsi = nullptr);

  bool IsOpen() const;
  void Close();

  void SetClock(TLogClock clock) { clock_ = clock; }

  // The text of a stamped line, without its line end (exposed for tests).
  static void AppendStamp(std::string& out, const tm& local, long millis, unsigned thread);
  static void AppendEscaped(std::string& out, std::string_view text);
  // The whole dump frame as it is written, every line ending in CR LF.
  static void AppendDumpFrame(std::string& out, std::string_view stampedTitle,
                              std::span<const uint8_t> data, const TEbcdicToAnsi* ebcdicToAnsi);

 protected:
  // Called under the logger's lock before a text line is written, with the
  // local time of the line.
  virtual void CheckDateLocked(const tm& local);
  void SetFileNameLocked(std::string name);
  // Builds the stamped line of text at the clock's current time.
  std::string StampedLine(std::string_view text, tm& local) const;
  // Writes bytes under the lock, opening the file first when it is closed.
  void WriteLocked(std::string_view bytes, const tm* local);

  mutable std::mutex mutex_;
  TLogClock clock_;

 private:
  bool OpenLocked();
  void CloseLocked();

  int fd_ = -1;
  std::string fileName_;
  std::atomic<int> level_;
};

// A logger whose file is folder/prefix + ddmmyy + "." + extension.
class CFechaLogg : public CLogg {
 public:
  CFechaLogg(int level, std::string extension, std::string prefix, std::string folder,
             TLogClock clock = TLogClock::System());

  // The file name for the given local date.
  static std::string DatedName(std::string_view folder, std::string_view prefix,
                               std::string_view extension, const tm& local);

 protected:
  void CheckDateLocked(const tm& local) override;

 private:
  std::string extension_;
  std::string prefix_;
  std::string folder_;
  int year_ = 0, yday_ = 0;
};

}  // namespace zeb
