// The per-user launch folder: one running instance per user (a lock file),
// and the login link of that instance (the launch file, mode 0600).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zeb {

class TLaunchFolder {
 public:
  // $XDG_RUNTIME_DIR/zebsrv, else /run/user/<uid>/zebsrv when that exists;
  // nothing when neither is there.
  static std::optional<std::filesystem::path> Locate();

  explicit TLaunchFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~TLaunchFolder();
  TLaunchFolder(const TLaunchFolder&) = delete;
  TLaunchFolder& operator=(const TLaunchFolder&) = delete;

  // Creates the folder (0700) and takes the instance lock. False when another
  // instance holds it; throws std::system_error when the folder is unusable.
  bool Lock();
  // Removes the temporary copies of the launch file that a process killed
  // while writing it left behind (".launch.tmp." and six letters or digits:
  // regular files of this user only, symbolic links never followed). Call
  // with the lock held, so no live writer's copy goes. Returns how many went.
  size_t RemoveStaleCopies() const;
  // Replaces the launch file atomically with the line (mode 0600).
  void WriteLaunch(const std::string& line) const;
  // The launch file's first line, or empty.
  std::string ReadLaunch() const;

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path LaunchFile() const { return folder_ / "launch"; }

 private:
  std::filesystem::path folder_;
  int lockFd_ = -1;
};

}  // namespace zeb
