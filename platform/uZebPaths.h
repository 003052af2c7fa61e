// Where zebsrv keeps its files on Linux, and safe ways to open and write them.
//
// Per-user folders follow the XDG base directory rules. Names that come from
// a request, a host or a user file are never used as paths directly: they are
// resolved beneath a fixed root with OpenBeneath, which refuses "..", absolute
// names and symbolic links that would lead out of the root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zeb {

// $XDG_CONFIG_HOME/zebsrv (default ~/.config/zebsrv): settings, Telnet.ini.
std::filesystem::path ConfigHome();
// $XDG_DATA_HOME/zebsrv (default ~/.local/share/zebsrv): profiles, tables, configuration.
std::filesystem::path DataHome();
// $XDG_STATE_HOME/zebsrv (default ~/.local/state/zebsrv): logs, dumps, traces.
std::filesystem::path StateHome();
// $XDG_RUNTIME_DIR/zebsrv, else /run/user/<uid>/zebsrv where the system
// made that folder, else /tmp/zebsrv-<uid>: login token, trace socket,
// temporary copies. Callers open it through EnsurePrivateDir.
std::filesystem::path RuntimeHome();

// Creates dir (and its missing parents) and makes sure it is this user's own
// folder: a folder of another owner, a symbolic link or a file there is
// refused (std::system_error whose text names the folder and why); a folder
// of the user's with looser rights is closed to 0700.
void EnsurePrivateDir(const std::filesystem::path& dir);

// Creates the folder and its missing parents with the given mode (existing
// folders are left as they are). Returns false when it cannot be created.
bool EnsureDir(const std::filesystem::path& dir, unsigned mode = 0700);

// True when name is a plain file name: not empty, at most maxLen bytes, no
// '/', no '\\', no NUL, not "." or "..".
bool IsBareFileName(std::string_view name, size_t maxLen = 255);

// Opens relative (which may contain '/' but no "..") beneath root. Absolute
// names, "..", and symbolic links anywhere on the way are refused. flags are
// open(2) flags; O_CLOEXEC and O_NOFOLLOW are always added. Returns the file
// descriptor or -1 with errno set.
int OpenBeneath(const std::filesystem::path& root, std::string_view relative, int flags,
                unsigned mode = 0600);

// OpenBeneath relative to an open folder (O_PATH is enough), for callers that
// open many names beneath one root.
int OpenBeneathAt(int rootFd, std::string_view relative, int flags, unsigned mode = 0600);

// The same rules without openat2 (used by OpenBeneath when the kernel or a
// seccomp filter refuses openat2 with ENOSYS or EPERM): each folder on the
// way is opened with O_NOFOLLOW | O_DIRECTORY, the last name with O_NOFOLLOW.
int OpenBeneathStepwise(const std::filesystem::path& root, std::string_view relative, int flags,
                        unsigned mode = 0600);

// Writes data to path atomically: a temporary file in the same folder (with
// the given mode), fsync, rename over path, fsync of the folder. Throws
// std::system_error on failure; the old file is then untouched.
void AtomicWriteFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                     unsigned mode = 0600);

}  // namespace zeb
