// The files of the configuration folder: where a ConfigFile Url leads, how a
// file is read with its identity, and how one is replaced atomically.
//
// Everything below the configuration folder is opened beneath it without
// following symbolic links, so neither a user name, a Url nor a link planted
// in the folder can lead out of it. Documents and lock files are opened
// without waiting and must be regular files: a FIFO or a device planted in
// the place of one is refused, never waited on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "uZebXmlParse.h"

namespace zeb {

// Opens relative beneath root: no empty, "." or ".." segment, no absolute
// name, no symbolic link on the way (OpenBeneath). Returns a descriptor or
// -1 with errno set.
int OpenConfigBeneath(const std::filesystem::path& root, std::string_view relative, int flags);

// What tells one version of a file from another.
struct TFileIdentity {
  bool exists = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// Where a ConfigFile Url leads.
struct TConfigLocation {
  enum class Kind {
    Beneath,     // relative below the configuration folder
    Absolute,    // the user's own file elsewhere ("/...")
    Unsupported  // a URL, a drive letter or a refused name: never read or written
  };
  Kind kind = Kind::Unsupported;
  std::string relative;            // Beneath: "<subfolder>/<path>"
  std::filesystem::path absolute;  // Absolute
  std::string problem;             // Unsupported: why
};

// "\" is taken as "/". URL locations and drive-letter forms are
// Unsupported; so are NUL and control characters, empty segments, "." and
// "..". "/..." is Absolute; anything else lies in subfolder.
TConfigLocation LocateConfigUrl(std::string_view url, std::string_view subfolder);
// A Beneath location for a file the store itself names.
TConfigLocation BeneathLocation(std::string_view relative);

enum class LoadState { NotLoaded, Ok, Missing, Failed };

struct TLoadedFile {
  LoadState state = LoadState::NotLoaded;
  XmlDocPtr doc;           // Ok only
  TFileIdentity identity;  // exists is false for Missing
  std::string error;       // Failed only
};

// Raised by a save that finds the file changed since it was read.
class ESaveConflict : public std::runtime_error {
 public:
  ESaveConflict() : std::runtime_error("changed by another session; reload") {}
};

// Raised when a folder's lock stays held by another process for longer
// than TConfigFolder::kLockWait (or by another thread of this one for
// longer than kOwnLockWait): nothing was written.
class EFolderBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TConfigFolder {
 public:
  // fileMode: the mode of the files Write makes (0600: the user's own
  // folder; a folder shared by several users gives its files 0644).
  explicit TConfigFolder(std::filesystem::path root, unsigned fileMode = 0600);
  const std::filesystem::path& Root() const { return root_; }

  // With dict, the document's names go to that dictionary.
  TLoadedFile Load(const TConfigLocation& where, xmlDictPtr dict = nullptr) const;
  // The identity of what is there now (exists false when nothing is).
  TFileIdentity Identity(const TConfigLocation& where) const;
  // Replaces the file with doc: a temporary file (0600) next to it, written,
  // synced, renamed over it, folder synced; folders below the configuration
  // folder are made 0700 as needed; temporary files of an earlier save that
  // was killed are removed. The caller holds the lock of the user's folder.
  // Returns the identity of the new file. Throws std::runtime_error.
  TFileIdentity Write(const TConfigLocation& where, const TXmlDoc& doc) const;
  // The same with the content written by writeTo (which throws on failure).
  TFileIdentity Write(const TConfigLocation& where,
                      const std::function<void(int fd)>& writeTo) const;
  // Writes bytes as relative unless a file of that name exists (never
  // replacing one). Returns true when it wrote the file.
  bool CreateIfMissing(std::string_view relative, std::string_view bytes) const;

  // How long Lock asks again for a lock that another process holds. The
  // asking thread serves other browser sessions too, so this stays short:
  // a neighbour's save is over well within it, a neighbour that keeps the
  // lock gets a refusal rather than a stalled server.
  static constexpr std::chrono::milliseconds kLockWait{250};
  // How long Lock waits for another thread of this process to be done with
  // the same lock file (it holds it for one save).
  static constexpr std::chrono::seconds kOwnLockWait{3};

  // An exclusive lock on "<subfolder>/.lock" (the folder is made 0700 when
  // missing; an empty subfolder locks ".lock" of the folder itself),
  // released when the object goes, on the thread that made it. label names
  // the folder in messages ("the shared folder"). The threads of this
  // process take turns on a lock file through a mutex of their own, so
  // that flock is asked only when none of them holds it; a lock that
  // another process holds is asked for again, at growing intervals, for at
  // most kLockWait; then EFolderBusy ("<label> is busy (locked by another
  // process); nothing was changed"). Other failures raise
  // std::runtime_error.
  //
  // Only those who may write the folder can open the lock file for
  // writing: it is made (and, when this user owns it, kept) with read and
  // write for each class of users that may write the folder and nothing
  // for the others (0600 in a folder that only its owner writes, 0660 in
  // one its group writes, the file then of the folder's group). A lock
  // file of another user that this one may not write (made 0644 by an
  // older zebsrv) is opened for reading, which flock allows. Readers of
  // the folder take no lock: files are replaced whole by a rename.
  class Lock {
   public:
    Lock(const TConfigFolder& folder, std::string_view subfolder, std::string_view label);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_ = -1;
    std::timed_mutex* turn_ = nullptr;  // this process's turn on the file, held
  };

 private:
  std::filesystem::path root_;
  unsigned fileMode_;
};

}  // namespace zeb
