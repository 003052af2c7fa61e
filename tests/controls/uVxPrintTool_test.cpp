// The print-screen tool: the screen text it prints is what the screen
// shows, and its dialog opens only while connected.
#include "controls/uVxPrintTool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json.hpp>

#include "FormFixture.h"
#include "controls/uVxFormTool.h"
#include "engine/uZeb3270E.h"
#include "view/ScreenBuilder.h"
#include "view/uZebScreen.h"

namespace zeb {
namespace {

namespace json = boost::json;
using test::FieldSpec;
using test::kInput;
using test::kInputHidden;
using test::kProt;
using test::OnStrand;
using test::TFormFixture;
using test::TRecordingHolder;

struct Screen : TZebScreen {
  Screen(int rows, int cols) : rows(rows), cols(cols) {
    SetSessionKind("TN3270");
    SetRows(rows);
    SetCols(cols);
    SetBounds(1200, 600);
  }
  void Build(const std::vector<FieldSpec>& specs) {
    test::BuildScreen(OwnFields(), nullptr, rows, cols, specs);
    RefreshScreen();
  }
  int rows, cols;
};

TEST(PrintTool, ScreenTextIsWhatTheScreenShows) {
  const std::pair<int, int> sizes[] = {{24, 80}, {43, 80}, {27, 132}};
  for (auto [rows, cols] : sizes) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    Screen s(rows, cols);
    s.Build({FieldSpec(1, 2, 9, kProt, "MAIN MENU"), FieldSpec(4, 11, 8, kInput, "IBMUSER"),
             FieldSpec(5, 11, 8, kInputHidden, "SECRET"),
             FieldSpec(rows, cols - 3, 4, kProt, "LAST"),
             FieldSpec(2, 2, 6, kProt, std::string("A\x01\xE9 B", 5))});
    const TScreenText t = ScreenTextOf(s);
    EXPECT_EQ(t.Cols, cols);
    ASSERT_EQ(static_cast<int>(t.Rows.size()), rows);
    for (const auto& row : t.Rows) EXPECT_EQ(row.find("SECRET"), std::string::npos);
    auto blank = [&](int n) { return std::string(static_cast<size_t>(n), ' '); };
    EXPECT_EQ(t.Rows[0], " MAIN MENU" + blank(cols - 10));
    // A control byte shows as a blank; others in the session's code page.
    EXPECT_EQ(t.Rows[1], " A \xC3\xA9 B" + blank(cols - 6));
    EXPECT_EQ(t.Rows[3], blank(10) + "IBMUSER" + blank(cols - 17));
    EXPECT_EQ(t.Rows[4], blank(cols));
    EXPECT_EQ(t.Rows[static_cast<size_t>(rows) - 1], blank(cols - 4) + "LAST");
  }
}

TEST(PrintTool, TheCallOpensTheDialogOnlyWhileConnected) {
  TFormFixture f;
  auto holder = std::make_shared<TRecordingHolder>();
  auto call = [&] {
    bool answered = false, ok = false;
    EXPECT_TRUE(f.form->ToolCall("PrintScreen", {}, [&](bool o, std::string, TWidgetScalar) {
      answered = true;
      ok = o;
    }));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ok);
  };
  auto printFlag = [&] {
    TWidgetState s;
    for (const auto& tool : f.form->Tools()) tool->FillState(s);
    return s.print;
  };
  OnStrand(*f.form, [&] {
    f.form->Attach(holder);
    f.form->Session3270().SetProfileName("Host/A: 1");
    f.form->SetActiveSession(&f.form->Session3270());
    // Not connected: the action is disabled and does nothing.
    call();
    EXPECT_FALSE(f.form->DialogOpen());
    EXPECT_FALSE(printFlag());
    f.form->Session3270().FireEvent(ceSessionConnected);
    EXPECT_TRUE(printFlag());
    call();
    EXPECT_EQ(f.form->OpenDialogKind(), "printscreen");
    call();  // the open dialog stays the one
    EXPECT_EQ(f.form->DialogCount(), 1u);
  });
  std::vector<json::object> dialogs;
  for (const std::string& m : holder->Log()) {
    if (m.empty() || m[0] != '{') continue;
    json::object o = json::parse(m).as_object();
    if (o["t"] == "dialog") dialogs.push_back(o);
  }
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"], "Print");
  EXPECT_EQ(dialogs[0]["connection"], "Host/A: 1");
  EXPECT_EQ(dialogs[0]["file"], "Host_A_ 1.pdf");
  EXPECT_EQ(dialogs[0]["rows"], 24);
  EXPECT_EQ(dialogs[0]["cols"], 80);
  // The connection goes: so does the dialog, and the button.
  OnStrand(*f.form, [&] {
    f.form->Session3270().FireEvent(ceSessionDisconnected);
    EXPECT_FALSE(f.form->DialogOpen());
    EXPECT_FALSE(printFlag());
  });
  const auto log = holder->Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& m) {
    return m.find("\"dialogClose\"") != std::string::npos;
  }));
}

}  // namespace
}  // namespace zeb
