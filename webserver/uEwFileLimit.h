// The process's open-file limit: every HTTP connection, host connection and
// log file takes a descriptor, so the server raises its soft limit to the
// hard one at start and says so in its log.
#pragma once

#include <cstdint>
#include <string>

namespace zeb {

struct TFileLimit {
  uint64_t before = 0;  // soft limit found at start
  uint64_t soft = 0;    // soft limit now
  uint64_t hard = 0;
  int error = 0;  // errno of a failed raise, else 0
};

// Raises the soft RLIMIT_NOFILE to the hard limit (when lower) and reports
// both.
TFileLimit RaiseOpenFileLimit();

// The soft open-file limit now (0 when it cannot be read).
uint64_t OpenFileLimit();

// The log line for a raise ("open files: soft limit 1024 raised to 524288,
// hard limit 524288").
std::string DescribeFileLimit(const TFileLimit& limit);

}  // namespace zeb
