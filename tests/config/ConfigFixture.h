// A configuration folder in a temporary directory, the web files of the
// source tree and stores for made-up users.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "TestWebStore.h"
#include "config/uZebConfig.h"

namespace zeb::testing {

inline unsigned ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A globals.xml listing the given ConfigFile entries (FileType, Url, Owner).
inline std::string GlobalsWith(const std::string& entries, const std::string& prefs = "") {
  return "<?xml version=\"1.0\"?>\n<Globals>" + prefs + entries + "</Globals>\n";
}
inline std::string Entry(const std::string& type, const std::string& url,
                         const std::string& owner = "User") {
  return "<ConfigFile FileType=\"" + type + "\" Url=\"" + url + "\" Owner=\"" + owner + "\"/>";
}

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zebcfgXXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    base_ = tmpl;
    root_ = base_ / "config";
    files_ = WebStore();
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Starts the configuration model on the folder (writing the default
  // globals.xml when there is none).
  std::shared_ptr<TZebConfigHome> Home() {
    if (!home_) {
      TConfigSettings settings{root_, base_ / "data" / "secret.key"};
      settings.sharedConfigPath = SharedDir();
      home_ = TZebConfigHome::Start(settings, files_);
    }
    return home_;
  }
  // The shared folder of the profiles; not made here.
  std::filesystem::path SharedDir() { return base_ / "shared"; }
  std::unique_ptr<TZebConfig> Store(const std::string& user = "alice", bool admin = true) {
    return std::make_unique<TZebConfig>(Home(), TUserIdentity::ForName(user, admin));
  }
  std::filesystem::path UserDir(const std::string& user = "alice") {
    return root_ / TUserIdentity::FolderKeyOf(user);
  }

  std::filesystem::path base_;
  std::filesystem::path root_;
  std::shared_ptr<const TFileStore> files_;
  std::shared_ptr<TZebConfigHome> home_;
};

}  // namespace zeb::testing
