// The full frames of the shared fixture screens, fed through the real 3270
// session, against golden display lists. ZEB_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/TraceRecords.h"
#include "engine/uZeb3270E.h"
#include "platform/uZebCanvas.h"
#include "view/uZebScreen.h"

namespace zeb {
namespace {

// The host records of the fixture screens (name -> hex), as the scripted
// host sends them; one interpreter run for all.
std::map<std::string, std::string> FixtureRecords() {
  const std::string cmd = "python3 -c \"import sys; sys.path.insert(0, '" +
                          std::string(ZEB_SOURCE_DIR) +
                          "/tests/webapp'); import fixture_screens as f; "
                          "[print(k, v[2]) for k, v in f.SCREENS.items()]\"";
  std::map<std::string, std::string> records;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return records;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  std::istringstream lines(out);
  std::string name, hex;
  while (lines >> name >> hex) records[name] = hex;
  return records;
}

// A screen showing a session's field list.
struct SessionScreen : TZebScreen {
  explicit SessionScreen(TZebComApi& s) : session(s) {}
  THostFields* GetDisplayFields() override { return &session.Fields(); }
  TZebComApi& session;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ScreenGolden, FixtureScreensAsFullFrames) {
  struct Case {
    const char* name;
    const char* terminal;
    int w, h;
  } cases[] = {
      {"logon", "IBM-3278-2-E", 960, 408},
      {"model5", "IBM-3278-5-E", 1320, 540},
      {"colours", "IBM-3278-2-E", 960, 408},
  };
  const bool update = std::getenv("ZEB_UPDATE_GOLDEN") != nullptr;
  const std::map<std::string, std::string> records = FixtureRecords();
  if (records.size() < 3) GTEST_SKIP() << "python3 could not print the fixture screens";
  for (const Case& c : cases) {
    const std::string& record = records.at(c.name);
    TZeb3270E session;
    session.RawSink = [](const uint8_t*, size_t) {};
    session.GetStream()->SendProc = [&session](const uint8_t* d, size_t n) {
      session.SendRecord(d, n);
    };
    session.SetTerminalTypeName(c.terminal);
    for (const std::string& hex : {std::string("fffd00fffb00"), record + "ffef"}) {
      const auto bytes = test::Hex(hex);
      session.ReceiveBlock(bytes.data(), bytes.size());
    }
    SessionScreen screen(session);
    screen.SetZebCom(&session);
    screen.SetSessionKind("TN3270");
    screen.SetRows(session.GetRows());
    screen.SetCols(session.GetColumns());
    screen.SetBounds(c.w, c.h);
    screen.RefreshScreen();
    TZebCanvas canvas;
    screen.PaintFull(canvas);
    std::string json;
    canvas.AppendJson(json);
    json += '\n';
    const std::string path = std::string(ZEB_SOURCE_DIR) + "/tests/view/golden/" + c.name + ".json";
    if (update) std::ofstream(path, std::ios::binary) << json;
    EXPECT_EQ(json, ReadFile(path)) << c.name;
    EXPECT_EQ(json.find("SECRET"), std::string::npos) << c.name;
    if (std::string(c.name) == "logon") {
      EXPECT_LE(json.size(), 12u * 1024);
    }
    // The grid still holds the host's bytes of the hidden field.
    if (std::string(c.name) == "model5") {
      EXPECT_EQ(screen.Rows(), 27);
      EXPECT_EQ(screen.Columns(), 132);
      EXPECT_EQ(screen.CellChar(10, 4), 'S');
    }
  }
}

}  // namespace
}  // namespace zeb
