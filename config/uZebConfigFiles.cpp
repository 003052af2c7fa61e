#include "uZebConfigFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/uZebPaths.h"
#include "platform/uZebText.h"
#include "uZebPageHelpers.h"

namespace zeb {
namespace {

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    out.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool SafeRelative(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  for (std::string_view s : Segments(relative))
    if (s.empty() || s == "." || s == ".." || s.find('\0') != std::string_view::npos) return false;
  return true;
}

TFileIdentity IdentityOf(const struct stat& st) {
  TFileIdentity id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// The folder that holds a Beneath file (segments but the last), walked from
// the root without following links; made 0700 on the way when create is set.
Fd OpenHolder(const std::filesystem::path& root, std::string_view relative, bool create,
              std::string& name) {
  std::vector<std::string_view> segs = Segments(relative);
  name = std::string(segs.back());
  Fd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return dir;
  for (size_t i = 0; i + 1 < segs.size(); ++i) {
    std::string seg(segs[i]);
    if (create && mkdirat(dir.get(), seg.c_str(), 0700) != 0 && errno != EEXIST) return Fd();
    Fd next(openat(dir.get(), seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return next;
    dir = std::move(next);
  }
  return dir;
}

Fd OpenTargetHolder(const std::filesystem::path& root, const TConfigLocation& where, bool create,
                    std::string& name) {
  if (where.kind == TConfigLocation::Kind::Absolute) {
    name = where.absolute.filename().string();
    return Fd(open(where.absolute.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return OpenHolder(root, where.relative, create, name);
}

bool IsTemporaryOf(std::string_view entry, const std::string& name) {
  if (entry.size() != name.size() + 14 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[name.size() + 1] != '.')
    return false;
  for (char c : entry.substr(name.size() + 2))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Removes temporary files that a writer killed in the middle of a save left
// beside name. Writers of a folder below the configuration folder hold its
// user's lock, so none of them is at work now.
void RemoveLeftovers(int dir, const std::string& name) {
  int fd = dup(dir);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(d))
    if (IsTemporaryOf(e->d_name, name)) stale.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& n : stale) unlinkat(dir, n.c_str(), 0);
}

// Creates a new file of mode 0600 with a random name beside name in dir.
Fd CreateTemporary(int dir, const std::string& name, std::string& tmpName) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) continue;
    tmpName = "." + name + "." + HexOf(r, THexCase::Lower);
    Fd fd(openat(dir, tmpName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return Fd();
}

constexpr char kNotRegular[] = "Not a regular file";

// This process's turn on a lock file (by device and inode): flock tells
// apart only open files, not threads, so the threads of this process wait
// for each other here and a refused flock always means another process.
// One mutex per lock file ever taken (a user's folder, the shared folder).
std::timed_mutex& TurnOf(const struct stat& lockFile) {
  static std::mutex guard;
  static std::map<std::pair<dev_t, ino_t>, std::unique_ptr<std::timed_mutex>> turns;
  std::lock_guard<std::mutex> hold(guard);
  auto& turn = turns[{lockFile.st_dev, lockFile.st_ino}];
  if (!turn) turn = std::make_unique<std::timed_mutex>();
  return *turn;
}

// The mode of the lock file of a folder: read and write for each class of
// users that may write the folder (the owner always), nothing else.
mode_t LockModeOf(const struct stat& folder) {
  mode_t mode = 0600;
  if (folder.st_mode & S_IWGRP) mode |= 0060;
  if (folder.st_mode & S_IWOTH) mode |= 0006;
  return mode;
}

// Gives a lock file this user owns the mode of its folder (LockModeOf),
// its group the folder's when the group may write; a lock file of an older
// zebsrv, readable by all, is closed so. When the group cannot be changed,
// the group gets no access.
void KeepLockMode(int fd, const struct stat& file, const struct stat& folder) {
  mode_t mode = LockModeOf(folder);
  if ((mode & 0060) && file.st_gid != folder.st_gid &&
      fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0)
    mode &= ~static_cast<mode_t>(0060);
  if ((file.st_mode & 07777) != mode) fchmod(fd, mode);
}

}  // namespace

int OpenConfigBeneath(const std::filesystem::path& root, std::string_view relative, int flags) {
  if (!SafeRelative(relative)) {
    errno = EACCES;
    return -1;
  }
  return OpenBeneath(root, relative, flags);
}

TConfigLocation LocateConfigUrl(std::string_view url, std::string_view subfolder) {
  TConfigLocation loc;
  std::string u(url);
  for (char& c : u)
    if (c == '\\') c = '/';
  auto refuse = [&](const char* why) {
    loc.kind = TConfigLocation::Kind::Unsupported;
    loc.problem = why;
    return loc;
  };
  if (IsUrlLocation(u)) return refuse("a URL location is not read");
  if (u.size() >= 2 && u[1] == ':' &&
      ((u[0] >= 'A' && u[0] <= 'Z') || (u[0] >= 'a' && u[0] <= 'z')))
    return refuse("a drive letter has no meaning here");
  if (u.empty()) return refuse("the location is empty");
  for (char c : u) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return refuse("the location holds a control character");
  }
  bool absolute = u.front() == '/';
  if (!SafeRelative(absolute ? std::string_view(u).substr(1) : std::string_view(u)))
    return refuse("the location holds an empty, \".\" or \"..\" segment");
  if (absolute) {
    loc.kind = TConfigLocation::Kind::Absolute;
    loc.absolute = u;
  } else {
    loc.kind = TConfigLocation::Kind::Beneath;
    loc.relative = std::string(subfolder) + "/" + u;
  }
  return loc;
}

TConfigLocation BeneathLocation(std::string_view relative) {
  TConfigLocation loc;
  loc.kind = TConfigLocation::Kind::Beneath;
  loc.relative = std::string(relative);
  return loc;
}

TConfigFolder::TConfigFolder(std::filesystem::path root, unsigned fileMode)
    : root_(std::move(root)), fileMode_(fileMode) {}

TLoadedFile TConfigFolder::Load(const TConfigLocation& where, xmlDictPtr dict) const {
  TLoadedFile out;
  int fd = -1;
  // O_NONBLOCK: a FIFO in the place of a document must not hold open().
  switch (where.kind) {
    case TConfigLocation::Kind::Unsupported:
      out.state = LoadState::Failed;
      out.error = where.problem;
      return out;
    case TConfigLocation::Kind::Beneath:
      fd = OpenConfigBeneath(root_, where.relative, O_RDONLY | O_NONBLOCK);
      break;
    case TConfigLocation::Kind::Absolute:
      fd = open(where.absolute.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      break;
  }
  if (fd < 0) {
    if (errno == ENOENT) {
      out.state = LoadState::Missing;
    } else {
      out.state = LoadState::Failed;
      out.error = std::strerror(errno);
    }
    return out;
  }
  Fd holder(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    out.state = LoadState::Failed;
    out.error = std::strerror(errno);
    return out;
  }
  out.identity = IdentityOf(st);
  if (!S_ISREG(st.st_mode)) {
    out.state = LoadState::Failed;
    out.error = kNotRegular;
    return out;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    out.state = LoadState::Failed;
    out.error = std::strerror(errno);
    return out;
  }
  try {
    out.doc = ParseXmlFd(fd, kMaxXmlFileBytes, dict);
    out.state = LoadState::Ok;
  } catch (const EXmlError& e) {
    out.state = LoadState::Failed;
    out.error = e.what();
  }
  return out;
}

TFileIdentity TConfigFolder::Identity(const TConfigLocation& where) const {
  struct stat st {};
  if (where.kind == TConfigLocation::Kind::Absolute) {
    if (lstat(where.absolute.c_str(), &st) != 0) return {};
    return IdentityOf(st);
  }
  if (where.kind != TConfigLocation::Kind::Beneath || !SafeRelative(where.relative)) return {};
  std::string name;
  Fd dir = OpenHolder(root_, where.relative, false, name);
  if (!dir || fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return IdentityOf(st);
}

TFileIdentity TConfigFolder::Write(const TConfigLocation& where, const TXmlDoc& doc) const {
  return Write(where, [&](int fd) { SaveXmlToFd(doc, fd); });
}

TFileIdentity TConfigFolder::Write(const TConfigLocation& where,
                                   const std::function<void(int fd)>& writeTo) const {
  if (where.kind == TConfigLocation::Kind::Unsupported) throw std::runtime_error(where.problem);
  if (where.kind == TConfigLocation::Kind::Beneath && !SafeRelative(where.relative))
    throw std::runtime_error("the location is not below the configuration folder");
  std::string name;
  Fd dir = OpenTargetHolder(root_, where, true, name);
  if (!dir) Fail("cannot open the folder of " + name, errno);
  if (where.kind == TConfigLocation::Kind::Beneath) RemoveLeftovers(dir.get(), name);
  std::string tmp;
  Fd fd = CreateTemporary(dir.get(), name, tmp);
  if (!fd) Fail("cannot create a file beside " + name, errno);
  try {
    // The process umask is 077: a shared folder's files are opened up here.
    if (fileMode_ != 0600 && fchmod(fd.get(), fileMode_) != 0) Fail("cannot write " + name, errno);
    writeTo(fd.get());
    if (fsync(fd.get()) != 0) Fail("cannot write " + name, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) Fail("cannot write " + name, errno);
    TFileIdentity id = IdentityOf(st);
    fd = Fd();
    if (renameat(dir.get(), tmp.c_str(), dir.get(), name.c_str()) != 0)
      Fail("cannot replace " + name, errno);
    fsync(dir.get());
    return id;
  } catch (...) {
    unlinkat(dir.get(), tmp.c_str(), 0);
    throw;
  }
}

bool TConfigFolder::CreateIfMissing(std::string_view relative, std::string_view bytes) const {
  if (!SafeRelative(relative))
    throw std::runtime_error("not a name below the configuration folder");
  std::string name;
  Fd dir = OpenHolder(root_, relative, true, name);
  if (!dir) Fail("cannot open the configuration folder", errno);
  std::string tmp;
  Fd fd = CreateTemporary(dir.get(), name, tmp);
  if (!fd) Fail("cannot create " + name, errno);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd.get()) == 0;
  int err = errno;
  fd = Fd();
  bool created = false;
  if (ok) {
    if (linkat(dir.get(), tmp.c_str(), dir.get(), name.c_str(), 0) == 0) {
      created = true;
      fsync(dir.get());
    } else if (errno != EEXIST) {
      ok = false;
      err = errno;
    }
  }
  unlinkat(dir.get(), tmp.c_str(), 0);
  if (!ok) Fail("cannot write " + name, err);
  return created;
}

TConfigFolder::Lock::Lock(const TConfigFolder& folder, std::string_view subfolder,
                          std::string_view label) {
  const std::string what(label);
  std::string name;
  std::string relative = subfolder.empty() ? ".lock" : std::string(subfolder) + "/.lock";
  Fd dir = OpenHolder(folder.root_, relative, true, name);
  if (!dir) Fail("cannot open " + what, errno);
  struct stat folderStat {};
  if (fstat(dir.get(), &folderStat) != 0) Fail("cannot open " + what, errno);
  const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  Fd fd(openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | flags, 0600));
  if (!fd && errno == EACCES) fd = Fd(openat(dir.get(), name.c_str(), O_RDONLY | flags));
  if (!fd) Fail("cannot open the lock of " + what, errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) Fail("cannot open the lock of " + what, errno);
  if (!S_ISREG(st.st_mode))
    throw std::runtime_error("the lock of " + what + " is not a regular file");
  if (st.st_uid == geteuid()) KeepLockMode(fd.get(), st, folderStat);
  const std::string busy = what + " is busy (locked by another process); nothing was changed";
  std::timed_mutex& turn = TurnOf(st);
  if (!turn.try_lock_for(kOwnLockWait)) throw EFolderBusy(busy);
  std::unique_lock<std::timed_mutex> mine(turn, std::adopt_lock);
  // No thread of this process holds the lock now: a refusal is another
  // process's. Asked again at growing intervals, never with a blocking
  // flock, which would hold this thread for as long as that process pleases.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  std::chrono::milliseconds pause{1};
  while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) Fail("cannot lock " + what, errno);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) throw EFolderBusy(busy);
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  fd_ = fd.release();
  turn_ = mine.release();
}

TConfigFolder::Lock::~Lock() {
  if (fd_ >= 0) close(fd_);
  if (turn_) turn_->unlock();
}

}  // namespace zeb
