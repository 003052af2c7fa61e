#include "uEwFileLimit.h"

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
