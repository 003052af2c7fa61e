// The process's open-file limit: every HTTP connection, host connection and
// log file takes a descriptor, so the server raises its soft limit to the
// hard one at start and says so in its log.
#pragma once

#include <cstdint>
#include <optional>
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

// Descriptors kept free when a host connection is about to be opened: the
// server's own work at the limit needs them (reading the configuration
// documents and the password database, writing the log files, accepting
// and answering the owner's HTTP connections). A host session that would
// eat into them is refused instead.
inline constexpr uint64_t kReservedFiles = 64;

// The descriptors the process has open now (the entries of /proc/self/fd,
// not counting the one used to read them); nothing when they cannot be
// counted.
std::optional<uint64_t> OpenFileCount();

// Why a new host connection must not be opened now, for the user and the
// log ("Too many open files: 961 open of the limit of 1024, and 64 are
// kept free for the server"), or "" while fewer than the soft limit less the
// reserve are open (or the limit is unlimited, or nothing can be counted).
std::string HostConnectionRefusal(uint64_t reserve = kReservedFiles);

// The log line for a raise ("open files: soft limit 1024 raised to 524288,
// hard limit 524288").
std::string DescribeFileLimit(const TFileLimit& limit);

}  // namespace zeb
