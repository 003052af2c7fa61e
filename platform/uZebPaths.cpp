#include "uZebPaths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zeb {
namespace {

std::filesystem::path HomeDir() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path("/tmp");
}

std::filesystem::path XdgDir(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
  // The XDG rules ignore relative values.
  if (value && value[0] == '/') return std::filesystem::path(value) / "zebsrv";
  return HomeDir() / fallback / "zebsrv";
}

void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::filesystem::path ConfigHome() {
  return XdgDir("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path DataHome() {
  return XdgDir("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path StateHome() {
  return XdgDir("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path RuntimeHome() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value && value[0] == '/') return std::filesystem::path(value) / "zebsrv";
  const std::string uid = std::to_string(geteuid());
  const std::filesystem::path user = "/run/user/" + uid;
  std::error_code ec;
  if (std::filesystem::is_directory(user, ec)) return user / "zebsrv";
  return std::filesystem::path("/tmp") / ("zebsrv-" + uid);
}

void EnsurePrivateDir(const std::filesystem::path& dir) {
  if (!EnsureDir(dir, 0700)) ThrowErrno("cannot create " + dir.string());
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) ThrowErrno("cannot read " + dir.string());
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    throw std::system_error(ENOTDIR, std::generic_category(),
                            dir.string() + " is not a folder (a link or a file is there)");
  if (st.st_uid != geteuid())
    throw std::system_error(EPERM, std::generic_category(),
                            dir.string() + " belongs to user " + std::to_string(st.st_uid) +
                                ", not to this user; remove it or set XDG_RUNTIME_DIR");
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0)
    ThrowErrno("cannot close " + dir.string() + " to other users");
}

bool EnsureDir(const std::filesystem::path& dir, unsigned mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir && !EnsureDir(dir.parent_path(), mode))
    return false;
  if (mkdir(dir.c_str(), mode) == 0) return true;
  return errno == EEXIST && std::filesystem::is_directory(dir, ec);
}

bool IsBareFileName(std::string_view name, size_t maxLen) {
  if (name.empty() || name.size() > maxLen || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

namespace {

// Checks a relative name for OpenBeneath; false with errno set when refused.
bool CheckRelative(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' ||
      relative.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") {
      errno = EACCES;
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

namespace {

// Walks relative beneath rootFd one name at a time (rootFd stays open).
int StepwiseAt(int rootFd, std::string_view relative, int flags, unsigned mode) {
  int dirfd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (dirfd < 0) return -1;
  size_t start = 0;
  for (;;) {
    size_t end = relative.find('/', start);
    std::string segment(relative.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      int fd = openat(dirfd, segment.c_str(), flags | O_CLOEXEC | O_NOFOLLOW,
                      (flags & O_CREAT) ? mode : 0);
      int saved = errno;
      close(dirfd);
      errno = saved;
      return fd;
    }
    if (segment.empty() || segment == ".") {  // "a//b" and "a/./b" name nothing new
      start = end + 1;
      continue;
    }
    int next = openat(dirfd, segment.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    close(dirfd);
    if (next < 0) {
      // O_NOFOLLOW on a symbolic link gives ELOOP or ENOTDIR; both mean refused.
      errno = saved;
      return -1;
    }
    dirfd = next;
    start = end + 1;
  }
}

int Openat2Beneath(int rootFd, std::string_view relative, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  std::string rel(relative);
  int fd = static_cast<int>(syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how));
  if (fd < 0 && (errno == ENOSYS || errno == EPERM))
    return StepwiseAt(rootFd, relative, flags, mode);
  return fd;
}

}  // namespace

int OpenBeneathStepwise(const std::filesystem::path& root, std::string_view relative, int flags,
                        unsigned mode) {
  if (!CheckRelative(relative)) return -1;
  int dirfd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return -1;
  int fd = StepwiseAt(dirfd, relative, flags, mode);
  int saved = errno;
  close(dirfd);
  errno = saved;
  return fd;
}

int OpenBeneathAt(int rootFd, std::string_view relative, int flags, unsigned mode) {
  if (!CheckRelative(relative)) return -1;
  return Openat2Beneath(rootFd, relative, flags, mode);
}

int OpenBeneath(const std::filesystem::path& root, std::string_view relative, int flags,
                unsigned mode) {
  if (!CheckRelative(relative)) return -1;
  int dirfd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return -1;
  int fd = Openat2Beneath(dirfd, relative, flags, mode);
  int saved = errno;
  close(dirfd);
  errno = saved;
  return fd;
}

void AtomicWriteFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                     unsigned mode) {
  std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp.XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) ThrowErrno("cannot create temporary file");
  auto fail = [&](const char* what) {
    int saved = errno;
    close(fd);
    unlink(tmpl.c_str());
    errno = saved;
    ThrowErrno(what);
  };
  if (fchmod(fd, mode) != 0) fail("cannot set file mode");
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write file");
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) fail("cannot sync file");
  if (close(fd) != 0) {
    unlink(tmpl.c_str());
    ThrowErrno("cannot close file");
  }
  if (rename(tmpl.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(tmpl.c_str());
    errno = saved;
    ThrowErrno("cannot replace file");
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

}  // namespace zeb
