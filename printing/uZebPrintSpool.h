// Where a printer connection keeps the text of its large documents: a file
// of its own, never named in any folder, that the system frees when the
// document is freed (or the process ends, however it ends).
//
// The files live in PrintSpoolDir(), a 0700 folder of the user's on disk;
// each is opened 0600 and unlinked before a byte is written, so no other
// user and no later zebsrv can open it.
//
// Threads: a spool file is written once, by whoever makes it, and may then
// be read from any thread at the same time (pread).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zeb {

// $XDG_STATE_HOME/zebsrv/spool (StateHome()/"spool").
std::filesystem::path PrintSpoolDir();

class TPrintSpoolFile {
 public:
  // Writes data to a new nameless file in dir, made a private folder first
  // (EnsurePrivateDir). Throws std::system_error naming the folder when
  // the folder cannot be made or the file not written.
  static std::unique_ptr<TPrintSpoolFile> Write(const std::filesystem::path& dir,
                                                std::string_view data);
  ~TPrintSpoolFile();
  TPrintSpoolFile(const TPrintSpoolFile&) = delete;
  TPrintSpoolFile& operator=(const TPrintSpoolFile&) = delete;

  size_t Size() const { return size_; }
  // The whole content. Throws std::system_error when it cannot be read
  // back whole.
  std::string Read() const;

 private:
  TPrintSpoolFile(int fd, size_t size) : fd_(fd), size_(size) {}
  int fd_;
  size_t size_;
};

}  // namespace zeb
