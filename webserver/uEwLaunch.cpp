#include "uEwLaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/uZebPaths.h"

namespace zeb {

std::optional<std::filesystem::path> TLaunchFolder::Locate() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "zebsrv";
  std::filesystem::path fallback = "/run/user/" + std::to_string(getuid());
  std::error_code ec;
  if (std::filesystem::is_directory(fallback, ec)) return fallback / "zebsrv";
  return std::nullopt;
}

TLaunchFolder::~TLaunchFolder() {
  if (lockFd_ >= 0) close(lockFd_);
}

bool TLaunchFolder::Lock() {
  EnsurePrivateDir(folder_);
  std::filesystem::path lock = folder_ / "lock";
  lockFd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open " + lock.string());
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    close(lockFd_);
    lockFd_ = -1;
    if (saved == EWOULDBLOCK) return false;
    throw std::system_error(saved, std::generic_category(), "cannot lock " + lock.string());
  }
  return true;
}

namespace {

// The name a temporary copy of the launch file gets while it is written (the
// atomic write's pattern: a dot, the name, ".tmp." and six random letters or
// digits).
bool IsLaunchCopyName(std::string_view name) {
  constexpr std::string_view kPrefix = ".launch.tmp.";
  if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : name.substr(kPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

size_t TLaunchFolder::RemoveStaleCopies() const {
  int dirFd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return 0;
  }
  size_t removed = 0;
  while (dirent* entry = readdir(dir)) {
    if (!IsLaunchCopyName(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    if (unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);  // closes dirFd
  return removed;
}

void TLaunchFolder::WriteLaunch(const std::string& line) const {
  std::string text = line + "\n";
  AtomicWriteFile(
      LaunchFile(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0600);
}

std::string TLaunchFolder::ReadLaunch() const {
  std::ifstream in(LaunchFile());
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace zeb
