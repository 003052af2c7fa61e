#include "uEwFileLimit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace zeb {
namespace {

std::string Number(rlim_t value) {
  return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
}

}  // namespace

TFileLimit RaiseOpenFileLimit() {
  TFileLimit out;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
    out.error = errno;
    return out;
  }
  out.before = out.soft = files.rlim_cur;
  out.hard = files.rlim_max;
  if (files.rlim_cur == files.rlim_max) return out;
  rlimit raised = files;
  raised.rlim_cur = files.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    out.error = errno;
    return out;
  }
  out.soft = raised.rlim_cur;
  return out;
}

uint64_t OpenFileLimit() {
  rlimit files{};
  return getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
}

std::optional<uint64_t> OpenFileCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  uint64_t count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count > 0 ? count - 1 : 0;  // the directory's own descriptor
}

std::string HostConnectionRefusal(uint64_t reserve) {
  const uint64_t limit = OpenFileLimit();
  if (limit == 0 || limit == RLIM_INFINITY) return {};
  std::optional<uint64_t> open = OpenFileCount();
  // Not even the directory could be opened for want of a descriptor: all
  // are in use.
  if (!open && errno != EMFILE && errno != ENFILE) return {};
  if (open && *open + reserve < limit) return {};
  return "Too many open files: " + (open ? std::to_string(*open) : std::string("all")) +
         " open of the limit of " + std::to_string(limit) + ", and " + std::to_string(reserve) +
         " are kept free for the server";
}

std::string DescribeFileLimit(const TFileLimit& limit) {
  std::string hard = "hard limit " + Number(static_cast<rlim_t>(limit.hard));
  if (limit.error != 0 && limit.hard == 0)
    return std::string("open files: cannot read the limit: ") + std::strerror(limit.error);
  if (limit.error != 0)
    return "open files: soft limit " + Number(static_cast<rlim_t>(limit.before)) +
           " could not be raised to the " + hard + ": " + std::strerror(limit.error);
  if (limit.soft == limit.before)
    return "open files: soft limit " + Number(static_cast<rlim_t>(limit.soft)) + ", " + hard;
  return "open files: soft limit " + Number(static_cast<rlim_t>(limit.before)) + " raised to " +
         Number(static_cast<rlim_t>(limit.soft)) + ", " + hard;
}

}  // namespace zeb
