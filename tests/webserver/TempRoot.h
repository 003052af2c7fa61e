// A private folder for one test, beneath the test's working folder (the build
// tree), so its parents are not world-writable the way /tmp is. When the build
// tree itself lies below such a folder, the folder goes in $HOME instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zeb::test {

class TempRoot {
 public:
  explicit TempRoot(const std::string& name) {
    path_ = Base() / ("tmp-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    chmod(path_.c_str(), 0700);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& relative, const std::string& bytes,
                              int64_t mtime = -1) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    if (mtime >= 0) SetTime(file, mtime);
    return file;
  }
  static void SetTime(const std::filesystem::path& file, int64_t mtime) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

 private:
  // A folder no one else can write to, nor to any folder above it.
  static bool Private(std::filesystem::path folder) {
    for (;;) {
      struct stat st;
      if (stat(folder.c_str(), &st) != 0) return false;
      if ((st.st_uid != 0 && st.st_uid != getuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
      if (folder == folder.parent_path()) return true;
      folder = folder.parent_path();
    }
  }
  static std::filesystem::path Base() {
    std::filesystem::path here = std::filesystem::current_path();
    const char* home = getenv("HOME");
    if (Private(here) || !home || !Private(home)) return here;
    return home;
  }

  std::filesystem::path path_;
};

}  // namespace zeb::test
