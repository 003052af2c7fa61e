// The user a zebsrv process serves: a name, the key of the user's own
// configuration folder, and whether the user may change machine-wide
// settings. Built once at start and passed explicitly to whoever needs it.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

struct TUserIdentity {
  std::string name;
  // Name of the user's folder below the configuration folder: the name with
  // every byte outside [A-Za-z0-9._-], and a leading ".", written %XX.
  std::string folderKey;
  bool isAdmin = false;

  // The effective user of this process (from the password database). Throws
  // std::runtime_error when it has no entry or its key is reserved.
  static TUserIdentity FromProcess(bool isAdmin);
  // An identity for the given name. Throws std::invalid_argument for an
  // empty name or one whose folder key is reserved.
  static TUserIdentity ForName(std::string_view name, bool isAdmin);
  static std::string FolderKeyOf(std::string_view name);
  // "All Users", ".", ".." and "globals.xml" name other things of the folder.
  static bool IsReservedKey(std::string_view key);

  // Whether pages offer machine-wide and shared settings to this user.
  bool CanWriteMachineSettings() const { return isAdmin; }
};

}  // namespace zeb
