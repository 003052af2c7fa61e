// Named profiles: byte blobs filed by section and name, with one current name
// per section, kept in a compound file.
//
// Layout inside the file ("\" separates storage levels; section and profile
// names may hold "\" and so make further levels):
//   Key\Section\Current      stream: the current profile name (Windows-1252)
//   Key\Section\Name\Data    stream: the profile's data
//
// FileName is a bare file name (kept in $XDG_DATA_HOME/zebsrv/profiles/), a
// path beneath $XDG_DATA_HOME/zebsrv/ (relative to it, or absolute inside
// it), or a URL beginning "HTTP:" or "HTTPS:", which is fetched once into a
// private temporary copy and then used read-only.
//
// Profile data holds connection strings, which may carry passwords: the store
// writes its files with mode 0600 and never logs data or names of files.
// Every operation opens the file and closes it before it returns; writers hold
// an exclusive lock over their whole read-modify-write.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebHttpGet.h"

namespace zeb {

// Errors of the store itself: a refused file name, a failed fetch (its
// message is the server's answer), a short read or write. Errors of the file
// layer arrive as ECompDocError and its subclasses (platform/uZebCD.h).
class EZebProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZebProfiles {
 public:
  TZebProfiles();
  ~TZebProfiles();  // removes the temporary copy of a fetched file
  TZebProfiles(const TZebProfiles&) = delete;
  TZebProfiles& operator=(const TZebProfiles&) = delete;

  std::string FileName() const;
  // Sets the file. A URL name is fetched here, blocking (see also
  // SetFetchedFileName). Raises EZebProfileError for a local name outside the
  // data folder and for a failed fetch; FileName is set in every case, and
  // after a failed fetch the store is read-only and keeps its previous file.
  void SetFileName(std::string_view name);
  // For callers that fetch on a worker thread: IsUrlName(name) tells whether
  // a fetch is due, ZebHttpGet(name) does it, and this installs its outcome
  // (the reply, or the exception it raised) exactly as SetFileName would.
  struct TFetch {
    TZebHttpReply reply;
    std::exception_ptr error;
  };
  void SetFetchedFileName(std::string_view name, const TFetch& fetch);
  // True when name is fetched over HTTP: longer than 5 characters, starting
  // "HTTP:" or "HTTPS:" in any letter case, and a usable URL.
  static bool IsUrlName(std::string_view name);

  std::string Key() const;
  void SetKey(std::string_view key);
  bool ReadOnly() const;
  // The local file the operations open (empty when there is none).
  std::filesystem::path EffectiveFile() const;

  // Names of the profiles of section; empty on any error.
  std::vector<std::string> ListProfiles(std::string_view section) const;
  // The section's current profile name; empty on any error.
  std::string GetCurrentProfile(std::string_view section) const;
  // The whole data of a profile. Raises the file layer's errors (a missing
  // file: "not a storage file"; a missing profile: "storage open failed").
  std::vector<uint8_t> LoadProfile(std::string_view section, std::string_view name) const;
  // Stores data as the profile, creating the file, storages and stream as
  // needed. Does nothing when the store is read-only.
  void SaveProfile(std::string_view section, std::string_view name, std::span<const uint8_t> data);
  // Records name as the section's current profile (cut to 255 bytes). Does
  // nothing when the store is read-only or the file is not a compound file.
  void SetCurrentProfile(std::string_view section, std::string_view name);
  // Removes the profile, then clears the section's current name.
  void DeleteProfile(std::string_view section, std::string_view name);
  void RenameProfile(std::string_view section, std::string_view oldName, std::string_view newName);

 private:
  // What one operation works on, taken under the lock.
  struct TTarget {
    std::filesystem::path path;
    std::string key;
    bool readOnly = false;
  };
  TTarget Target(bool forWriting) const;
  void SetLocalFileName(std::string_view name);
  void DropTemporary();

  mutable std::mutex mutex_;  // guards the fields below
  std::string fileName_;
  std::string key_ = "Default";
  std::filesystem::path effective_;
  std::filesystem::path relative_;   // a local file: its path beneath the data folder
  std::filesystem::path temporary_;  // our copy of a fetched file
  bool readOnly_ = false;
  bool inProfilesFolder_ = false;
};

}  // namespace zeb
