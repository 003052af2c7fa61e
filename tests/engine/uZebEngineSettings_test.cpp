// The engine's settings taken out of the settings files, and a host session
// that takes them only when handed them.
#include "engine/uZebEngineSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/uZeb3270E.h"
#include "platform/uZebSettings.h"

namespace fs = std::filesystem;
using zeb::TEngineSettings;
using zeb::TZebIniFile;
using zeb::TZebSettings;

namespace {

TEngineSettings From(const std::string& telnetIni, const std::string& serverIni = "") {
  TZebSettings files;
  files.module = TZebIniFile::FromText(telnetIni);
  files.server = TZebIniFile::FromText(serverIni);
  return TEngineSettings::From(files);
}

TEST(EngineSettings, DefaultsWhenTheFilesSayNothing) {
  const TEngineSettings s =
      From("[OTHER]\nLogLevel=9\nConnectTimeout=1\n", "[Other]\nTrustCAFile=/not/this\n");
  EXPECT_EQ(s.logDir, "");
  EXPECT_EQ(s.logLevel, 0);
  EXPECT_EQ(s.connectTimeoutMs, 20000);
  EXPECT_EQ(s.loopBlocks, 50);
  EXPECT_EQ(s.loopWindowMs, 2000);
  EXPECT_EQ(s.trustCAFile, "");
}

TEST(EngineSettings, ModuleSectionAndServerTrust) {
  const TEngineSettings s = From(
      "[web]\r\nlogdir = /var/tmp/zeb\r\nLOGLEVEL=4\r\nConnectTimeout=7\r\nLoopBlocks=0x10\r\n"
      "LoopWindowMs=500\r\n",
      "[Server]\nTrustCAFile=/etc/zeb/ca.pem\n");
  EXPECT_EQ(s.logDir, "/var/tmp/zeb");
  EXPECT_EQ(s.logLevel, 4);
  EXPECT_EQ(s.connectTimeoutMs, 7000);  // given in seconds
  EXPECT_EQ(s.loopBlocks, 16);
  EXPECT_EQ(s.loopWindowMs, 500);
  EXPECT_EQ(s.trustCAFile, "/etc/zeb/ca.pem");
  // TrustCAFile belongs to zebsrv.ini only; Telnet.ini's [Server] is no source.
  EXPECT_EQ(From("[Server]\nTrustCAFile=/x\n").trustCAFile, "");
}

TEST(EngineSettings, MalformedOrHugeValues) {
  struct Case {
    const char* text;
    int connectTimeoutMs;
    int loopBlocks;
  } cases[] = {
      {"[WEB]\nConnectTimeout=abc\nLoopBlocks=\n", 20000, 50},
      {"[WEB]\nConnectTimeout=99999999\n", INT_MAX / 1000 * 1000, 50},
      {"[WEB]\nConnectTimeout=-99999999\nLoopBlocks=-1\n", INT_MIN / 1000 * 1000, -1},
  };
  for (const auto& c : cases) {
    const TEngineSettings s = From(c.text);
    EXPECT_EQ(s.connectTimeoutMs, c.connectTimeoutMs) << c.text;
    EXPECT_EQ(s.loopBlocks, c.loopBlocks) << c.text;
  }
}

// A session opens no settings file: with a Telnet.ini and a zebsrv.ini in
// their places it keeps its defaults until the program hands it the
// settings it read.
TEST(EngineSettings, SessionTakesOnlyWhatItIsHanded) {
  char tmpl[] = "/tmp/zebengset.XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  fs::create_directories(root / "zebsrv");
  std::ofstream(root / "zebsrv" / "Telnet.ini") << "[WEB]\nConnectTimeout=3\nLoopBlocks=7\n";
  std::ofstream(root / "zebsrv" / "zebsrv.ini") << "[Server]\nTrustCAFile=/ca.pem\n";

  zeb::TZeb3270E session;
  EXPECT_EQ(session.ConnectTimeoutMs, 20000);
  EXPECT_EQ(session.LoopBlocks, 50);
  EXPECT_EQ(session.TrustCAFile, "");
  session.ApplySettings(TEngineSettings::From(TZebSettings::Load()));
  EXPECT_EQ(session.ConnectTimeoutMs, 3000);
  EXPECT_EQ(session.LoopBlocks, 7);
  EXPECT_EQ(session.LoopWindowMs, 2000);
  EXPECT_EQ(session.TrustCAFile, "/ca.pem");

  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}

}  // namespace
