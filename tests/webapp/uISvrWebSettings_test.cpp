// The web application's settings taken out of the settings files zebsrv
// read at start: one zebsrv.ini gives all of them, whichever file it is.
#include "webapp/uISvrWebSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/uZebSettings.h"

using zeb::TWebAppSettings;
using zeb::TZebIniFile;
using zeb::TZebSettings;

namespace {

TWebAppSettings From(const std::string& serverIni, const std::string& telnetIni = "") {
  TZebSettings files;
  files.server = TZebIniFile::FromText(serverIni);
  files.module = TZebIniFile::FromText(telnetIni);
  return TWebAppSettings::From(files);
}

TEST(WebAppSettings, Defaults) {
  const TWebAppSettings s = From("");
  EXPECT_EQ(s.waitTimeoutMs, 60000);
  EXPECT_TRUE(s.config.configPath.empty());
  EXPECT_TRUE(s.config.admin);
  EXPECT_FALSE(s.config.allowHostDump);
  EXPECT_EQ(s.engine.connectTimeoutMs, 20000);
  EXPECT_EQ(s.engine.trustCAFile, "");
}

TEST(WebAppSettings, EverySettingFromTheOneServerFile) {
  const TWebAppSettings s = From(
      "[Server]\nConfigPath=/srv/zeb/config\nAdmin=false\nAllowHostDump=true\n"
      "HtmlEmuWaitTimeoutMs=2500\nTrustCAFile=/etc/zeb/ca.pem\n",
      "[WEB]\nConnectTimeout=5\nLoopBlocks=9\n");
  EXPECT_EQ(s.waitTimeoutMs, 2500);
  EXPECT_EQ(s.config.configPath, "/srv/zeb/config");
  EXPECT_FALSE(s.config.admin);
  EXPECT_TRUE(s.config.allowHostDump);
  EXPECT_EQ(s.engine.trustCAFile, "/etc/zeb/ca.pem");
  EXPECT_EQ(s.engine.connectTimeoutMs, 5000);
  EXPECT_EQ(s.engine.loopBlocks, 9);
}

TEST(WebAppSettings, WaitTimeoutKeptWithinItsRange) {
  struct Case {
    const char* value;
    int ms;
  } cases[] = {
      {"0", 100},         {"99", 100}, {"100", 100},    {"60000", 60000},       {"600000", 600000},
      {"600001", 600000}, {"-5", 100}, {"soon", 60000}, {"2147483647", 600000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(From(std::string("[Server]\nHtmlEmuWaitTimeoutMs=") + c.value + "\n").waitTimeoutMs,
              c.ms)
        << c.value;
}

TEST(WebAppSettings, EmptyScreenDelayOffByDefaultAndWithinItsRange) {
  struct Case {
    const char* ini;
    int ms;
  } cases[] = {
      {"", 0},
      {"[Server]\nHtmlEmuEmptyScreenDelayMs=1500\n", 1500},
      {"[Server]\nHtmlEmuEmptyScreenDelayMs=-1\n", 0},
      {"[Server]\nHtmlEmuEmptyScreenDelayMs=60001\n", 60000},
  };
  for (const auto& c : cases) EXPECT_EQ(From(c.ini).emptyScreenDelayMs, c.ms) << c.ini;
}

}  // namespace
