// The settings files read once at start: zebsrv.ini from the file named on
// the command line or from its default place, Telnet.ini from its place.
#include "platform/uZebSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using zeb::TZebSettings;

namespace {

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebsettings.XXXXXX";
    root_ = mkdtemp(tmpl);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadHome_ = old != nullptr;
    if (old) oldHome_ = old;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directories(root_ / "config" / "zebsrv");
  }
  void TearDown() override {
    if (hadHome_)
      setenv("XDG_CONFIG_HOME", oldHome_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root_;
  bool hadHome_ = false;
  std::string oldHome_;
};

TEST_F(SettingsFiles, ReadFromTheirPlacesOrTheNamedServerFile) {
  const fs::path home = root_ / "config" / "zebsrv";
  Write(home / "zebsrv.ini", "[Server]\nConfigPath=/default/place\n");
  Write(home / "Telnet.ini", "[WEB]\nLogLevel=3\n");
  Write(root_ / "elsewhere" / "my.ini", "[Server]\nConfigPath=/named/file\n");

  const TZebSettings byDefault = TZebSettings::Load();
  EXPECT_EQ(TZebSettings::DefaultServerFile(), home / "zebsrv.ini");
  EXPECT_EQ(TZebSettings::ModuleFile(), home / "Telnet.ini");
  EXPECT_EQ(byDefault.serverFile, home / "zebsrv.ini");
  EXPECT_EQ(byDefault.server.ReadString("Server", "ConfigPath", ""), "/default/place");
  EXPECT_EQ(byDefault.module.ReadInteger("WEB", "LogLevel", 0), 3);

  // --config: the named file replaces zebsrv.ini entirely (nothing of the
  // default place is read); Telnet.ini stays where it is.
  const TZebSettings named = TZebSettings::Load(root_ / "elsewhere" / "my.ini");
  EXPECT_EQ(named.serverFile, root_ / "elsewhere" / "my.ini");
  EXPECT_EQ(named.server.ReadString("Server", "ConfigPath", ""), "/named/file");
  EXPECT_EQ(named.module.ReadInteger("WEB", "LogLevel", 0), 3);
}

TEST_F(SettingsFiles, MissingFilesGiveEveryDefault) {
  const TZebSettings settings = TZebSettings::Load(root_ / "no" / "such.ini");
  EXPECT_EQ(settings.server.Text(), "");
  EXPECT_EQ(settings.module.Text(), "");
  EXPECT_FALSE(settings.server.LoadFailed());
  EXPECT_FALSE(settings.module.LoadFailed());
  EXPECT_EQ(settings.server.ReadString("Server", "Listen", "unset"), "unset");
}

}  // namespace
