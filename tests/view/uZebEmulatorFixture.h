// Test helper: a TZebEmulator bound to a fake session, with the rebuilds it
// posts held in a queue the test runs, and short ways to build a host screen,
// type, and read the grid back.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "engine/uZebComApi.h"
#include "view/FakeComApi.h"
#include "view/ScreenBuilder.h"
#include "view/uZebEmulator.h"

namespace zeb::test {

// The fake session, plus what the real sessions do around an AID: the name
// is recorded as AidName and ceSendAid fires before the send; and the
// session state, the message line and the system lock can be set.
class TEmuSession : public TFakeComApi {
 public:
  using TFakeComApi::TFakeComApi;

  bool SendAidKey(std::string_view name) override {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "RESET") {
      resets++;
      return false;
    }
    if (!connected || systemLocked_) {
      refused.emplace_back(upper);
      return false;
    }
    SetAidName(upper);
    FireEvent(ceSendAid);
    // What the fields held when the AID went.
    sentFields.clear();
    for (TZebField* f : editFields_)
      if (f->Modified()) sentFields.push_back(f->GetName() + "=" + f->Data());
    sentCursor = editFields_.Cursor;
    if (lockOnAid) FireLock(true);
    return TFakeComApi::SendAidKey(upper);
  }
  void SetErrorLine(std::string_view text) override {
    errorLines.emplace_back(text);
    fields_.StatusField().StoreData(text);
  }
  TSessionState GetSessionState() const override { return state; }
  // The host locks or unlocks the keyboard.
  void FireLock(bool locked) { FireEvent(locked ? ceSystemLocked : ceSystemUnLocked); }
  // Another component sends an AID through the session.
  void ForeignAid(const std::string& name) {
    SetAidName(name);
    FireEvent(ceSendAid);
  }

  TSessionState state = ssLuLu;
  bool lockOnAid = false;  // the 3270 way: the send locks the keyboard
  int resets = 0;
  std::vector<std::string> refused;
  std::vector<std::string> errorLines;
  std::vector<std::string> sentFields;
  int sentCursor = 0;
};

struct TEmu {
  explicit TEmu(std::string kind = "TN3270", int rows = 24, int cols = 80)
      : session(rows, cols, std::move(kind)) {
    emu.SetPoster([this](std::function<void()> f) { posted.push_back(std::move(f)); });
    emu.SetZebCom(&session);
    emu.SetBounds(800, 600);
  }

  // A new host screen, shown at once (the cursor: 1-based position).
  void Screen(const std::vector<FieldSpec>& specs, int cursor = 1) {
    Build(specs, cursor);
    emu.RefreshFromHost();
  }
  // The field lists as a session builds them: both lists carry the cursor.
  void Build(const std::vector<FieldSpec>& specs, int cursor = 1) {
    session.Build(specs, cursor);
    session.EditFields().Cursor = session.Fields().Cursor;
  }
  // The host sends a screen the usual way: the event, then the posted rebuild.
  void HostScreen(const std::vector<FieldSpec>& specs, int cursor = 1) {
    Build(specs, cursor);
    session.FireEvent(ceScreenChanged);
  }
  void RunPosted() {
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.erase(posted.begin());
      f();
    }
  }
  void Type(std::string_view text) {
    for (char c : text) emu.KeyPress(c);
  }
  void Local(const std::string& name, TShiftState shift = 0) {
    emu.ExecuteLocalFunction(name, shift);
  }
  // Places the cursor at a 1-based row and column.
  void At(int row, int col) { emu.SetCursorPos((row - 1) * emu.GetCols() + col - 1); }
  // The cursor as 1-based (row, col).
  std::pair<int, int> Cursor() const {
    const int cols = const_cast<TZebEmulator&>(emu).GetCols();
    return {emu.GetCursorPos() / cols + 1, emu.GetCursorPos() % cols + 1};
  }
  // n cells from a 1-based row and column: null "." attribute "|".
  std::string Cells(int row, int col, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const uint8_t ch = emu.CellChar(col - 1 + i, row - 1);
      s += ch == 0 ? '.' : ch == 1 ? '|' : static_cast<char>(ch);
    }
    return s;
  }
  TZebField& Field(int index) { return session.Fields()[index]; }

  TEmuSession session;
  TZebEmulator emu;
  std::vector<std::function<void()>> posted;
};

}  // namespace zeb::test
