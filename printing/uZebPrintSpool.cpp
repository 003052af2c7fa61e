#include "uZebPrintSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/uZebPaths.h"

namespace zeb {

namespace {

[[noreturn]] void Fail(int error, const std::filesystem::path& dir, const char* what) {
  throw std::system_error(error, std::generic_category(),
                          std::string("Print spool ") + dir.string() + ": " + what);
}

// A nameless file in dir: O_TMPFILE where the file system has it, else a
// named one unlinked at once.
int OpenNameless(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = (dir / "doc-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::filesystem::path PrintSpoolDir() {
  return StateHome() / "spool";
}

std::unique_ptr<TPrintSpoolFile> TPrintSpoolFile::Write(const std::filesystem::path& dir,
                                                        std::string_view data) {
  EnsurePrivateDir(dir);
  const int fd = OpenNameless(dir);
  if (fd < 0) Fail(errno, dir, "cannot open a file");
  std::unique_ptr<TPrintSpoolFile> file(new TPrintSpoolFile(fd, data.size()));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC, dir, "cannot write");
    done += static_cast<size_t>(n);
  }
  return file;
}

TPrintSpoolFile::~TPrintSpoolFile() {
  ::close(fd_);
}

std::string TPrintSpoolFile::Read() const {
  std::string out(size_, '\0');
  size_t done = 0;
  while (done < size_) {
    const ssize_t n = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                              "Print spool: a document cannot be read back");
    done += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace zeb
