#include "view/uZebStatusBar.h"

#include <gtest/gtest.h>

#include <memory>

#include "view/uZebEmulatorFixture.h"

namespace zeb {
namespace {

using test::TEmuSession;

// Panel texts as "text^" (raised) or "text_" (lowered), joined by "|".
std::string Show(const TZebStatusBar& bar) {
  std::string s;
  for (const TStatusPanel& p : bar.Panels()) {
    if (!s.empty()) s += '|';
    s += p.Text + (p.Raised ? '^' : '_');
  }
  return s;
}

TEST(StatusBar, Panels) {
  TZebStatusBar bar;
  EXPECT_EQ(Show(bar), "OFF-LINE_|_|Overwrite_|_|_");
  const int widths[] = {80, 80, 60, 50, 50};
  for (int i = 0; i < TZebStatusBar::kPanelCount; ++i)
    EXPECT_EQ(bar.Panel(i).Width, widths[i]) << i;
  EXPECT_EQ(bar.Panel(0).Alignment, TPanelAlignment::Left);
  EXPECT_EQ(bar.Panel(1).Alignment, TPanelAlignment::Center);
  EXPECT_EQ(bar.Panel(4).Alignment, TPanelAlignment::Left);
}

TEST(StatusBar, SessionEvents) {
  // Each step: what the session does, then the panels.
  struct Step {
    const char* what;
    std::function<void(TEmuSession&)> act;
    const char* panels;
  };
  const std::vector<Step> steps = {
      {"connected", [](TEmuSession& s) { s.FireEvent(ceSessionConnected); },
       "ON LINE^|_|Overwrite_|_|_"},
      {"LU-LU",
       [](TEmuSession& s) {
         s.state = ssLuLu;
         s.FireEvent(ceSessionState);
       },
       "IN SESSION^|_|Overwrite_|_|_"},
      {"an AID", [](TEmuSession& s) { s.ForeignAid("ENTER"); },
       "IN SESSION^|X-SYSTEM^|Overwrite_|_|_"},
      {"a screen while the host holds the keyboard",
       [](TEmuSession& s) { s.FireEvent(ceScreenChanged); },
       "IN SESSION^|X-SYSTEM^|Overwrite_|_|_"},
      {"the host locks", [](TEmuSession& s) { s.FireLock(true); },
       "IN SESSION^|X-WAIT^|Overwrite_|_|_"},
      {"a screen", [](TEmuSession& s) { s.FireEvent(ceScreenChanged); },
       "IN SESSION^|X-WAIT^|Overwrite_|_|_"},
      {"the host unlocks", [](TEmuSession& s) { s.FireLock(false); },
       "IN SESSION^|_|Overwrite_|_|_"},
      // A 5250 session publishes no lock when its host answers at once.
      {"an AID answered at once", [](TEmuSession& s) { s.ForeignAid("PF3"); },
       "IN SESSION^|X-SYSTEM^|Overwrite_|_|_"},
      {"its screen, the keyboard free", [](TEmuSession& s) { s.FireEvent(ceScreenChanged); },
       "IN SESSION^|_|Overwrite_|_|_"},
      {"RESET leaves the lock panel", [](TEmuSession& s) { s.ForeignAid("RESET"); },
       "IN SESSION^|_|Overwrite_|_|_"},
      {"SSCP-LU",
       [](TEmuSession& s) {
         s.state = ssSscpLu;
         s.FireEvent(ceSessionState);
       },
       "SSCP^|_|Overwrite_|_|_"},
      {"no session state",
       [](TEmuSession& s) {
         s.state = ssNoSession;
         s.FireEvent(ceSessionState);
       },
       "ON LINE^|_|Overwrite_|_|_"},
      {"disconnected",
       [](TEmuSession& s) {
         s.ForeignAid("PF3");
         s.FireEvent(ceSessionDisconnected);
       },
       "OFF LINE_|_|Overwrite_|_|_"},
      {"a failed connect keeps its reason",
       [](TEmuSession& s) {
         s.SetErrorText("Connection cancelled");
         s.FireEvent(ceSessionConnectedFail);
       },
       "OFF LINE_|_|Overwrite_|_|Connection cancelled_"},
      {"until the next connect", [](TEmuSession& s) { s.FireEvent(ceSessionConnected); },
       "ON LINE^|_|Overwrite_|_|_"},
  };
  TEmuSession session;
  TZebStatusBar bar;
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  bar.SetZebCom(&session);
  for (const Step& s : steps) {
    const int before = changes;
    s.act(session);
    EXPECT_EQ(Show(bar), s.panels) << s.what;
    if (std::string(s.what) == "a screen") {
      EXPECT_EQ(changes, before) << "no change, no call";
    }
  }
  EXPECT_GT(changes, 0);
}

TEST(StatusBar, EmulatorEvents) {
  test::TEmu t;
  t.Screen({{2, 2, 5, test::kInput, ""}, {3, 2, 5, AttrSet({attUnProtected, attNumeric}), ""}});
  TZebStatusBar bar;
  t.emu.SetInsertMode(true);
  bar.SetZebCom(&t.session);
  bar.SetZebEmulator(&t.emu);
  EXPECT_EQ(bar.Panel(2).Text, "Insert") << "shown at once";
  EXPECT_TRUE(bar.Panel(2).Raised);
  t.Local("Insert");
  EXPECT_EQ(bar.Panel(2).Text, "Overwrite");
  EXPECT_FALSE(bar.Panel(2).Raised);

  struct Case {
    int address;
    const char* text;
  } cursors[] = {{0, "01,01"}, {1919, "24,80"}, {81, "02,02"}, {85, "02,06"}};
  for (const Case& c : cursors) {
    t.emu.SetCursorPos(c.address);
    EXPECT_EQ(bar.Panel(3).Text, c.text);
  }

  // An operator error survives the host's lock and unlock (a lock taken
  // while the error holds the keyboard is no wait for the host); only the
  // emulator clears it.
  t.At(3, 2);
  t.Type("A");
  EXPECT_EQ(bar.Panel(1).Text, "X NUM");
  EXPECT_FALSE(bar.Panel(1).Raised);
  t.session.FireLock(true);
  EXPECT_EQ(bar.Panel(1).Text, "X NUM");
  EXPECT_FALSE(bar.Panel(1).Raised);
  t.session.FireLock(false);
  EXPECT_EQ(bar.Panel(1).Text, "X NUM");
  t.Local("Reset");
  EXPECT_EQ(bar.Panel(1).Text, "");

  // Unbinding hands the events back.
  bar.SetZebEmulator(nullptr);
  EXPECT_FALSE(t.emu.OnCursorPos);
  EXPECT_FALSE(t.emu.OnInsertModeChange);
  EXPECT_FALSE(t.emu.OnInputInhibitChange);
}

// The lock panel says why the keyboard locked: on 3270 the operator
// information area's words, on 5250 the operator error code (its text goes
// to the message line).
TEST(StatusBar, LockPanelNamesTheOperatorError) {
  constexpr TZEBFieldAttribute kNumeric = AttrSet({attUnProtected, attNumeric});
  constexpr TZEBFieldAttribute kNumericOnly = AttrSet({attUnProtected, attNumericOnly});
  constexpr TZEBFieldAttribute kSigned = AttrSet({attUnProtected, attSignedNumeric});
  const struct Case {
    const char* name;
    const char* kind;
    TZEBFieldAttribute attr;  // of the field at R3C2, 5 cells
    const char* text;         // its text
    bool insert;
    int col;            // where the key is typed on row 3
    const char* panel;  // panel 1 afterwards
  } cases[] = {
      {"3270 protected", "TN3270", test::kProt, "", false, 2, "X Protected"},
      {"3270 attribute cell", "TN3270", test::kInput, "", false, 1, "X Protected"},
      {"3270 numeric", "TN3270", kNumeric, "", false, 2, "X NUM"},
      {"3270 insert into a full field", "TN3270", test::kInput, "ABCDE", true, 2, "X Overflow"},
      {"5250 protected", "TN5250", test::kProt, "", false, 2, "X-LOCK 0005"},
      {"5250 numeric-only", "TN5250", kNumericOnly, "", false, 2, "X-LOCK 0009"},
      {"5250 signed numeric", "TN5250", kSigned, "", false, 2, "X-LOCK 0010"},
      {"5250 sign position", "TN5250", kSigned, "", false, 6, "X-LOCK 0011"},
      {"5250 insert into a full field", "TN5250", test::kInput, "ABCDE", true, 2, "X-LOCK 0012"},
      {"a valid key", "TN3270", test::kInput, "", false, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TEmu t(c.kind);
    t.Screen({{2, 2, 5, test::kInput, ""}, {3, 2, 5, c.attr, c.text}});
    TZebStatusBar bar;
    bar.SetZebEmulator(&t.emu);
    if (c.insert) t.Local("Insert");
    t.At(3, c.col);
    t.Type("A");
    EXPECT_EQ(bar.Panel(1).Text, c.panel);
    t.Local("Reset");
    EXPECT_EQ(bar.Panel(1).Text, "");
    bar.SetZebEmulator(nullptr);
  }
}

TEST(StatusBar, BindingTheSameSessionTwiceSubscribesOnce) {
  TEmuSession a, b;
  TZebStatusBar bar;
  auto live = [](const TZebComApi& s) {
    std::vector<int> kinds;
    for (const TZebNotification& n : s.Notifications())
      if (n.method) kinds.push_back(n.kind);
    return kinds;
  };
  bar.SetZebCom(&a);
  bar.SetZebCom(&a);
  EXPECT_EQ(live(a), (std::vector<int>{6, 5, 4, 0, 2, 1, 3, 8}));
  bar.SetZebCom(&b);
  EXPECT_TRUE(live(a).empty());
  EXPECT_EQ(live(b).size(), 8u);
  a.FireEvent(ceSessionConnected);
  EXPECT_EQ(bar.Panel(0).Text, "OFF-LINE") << "the old session is no longer heard";
}

TEST(StatusBar, ReferencesClearWhenTheirObjectsGo) {
  TZebStatusBar bar;
  auto session = std::make_unique<TEmuSession>();
  bar.SetZebCom(session.get());
  session.reset();
  EXPECT_EQ(bar.ZebCom(), nullptr);

  auto emu = std::make_unique<TZebEmulator>();
  bar.SetZebEmulator(emu.get());
  EXPECT_EQ(bar.ZebEmulator(), emu.get());
  emu.reset();
  EXPECT_EQ(bar.ZebEmulator(), nullptr);
  bar.SetZebEmulator(nullptr);  // nothing to hand back
}

TEST(StatusBar, OwnersMessage) {
  TZebStatusBar bar;
  bar.ShowMessage("No connection settings");
  EXPECT_EQ(bar.Panel(4).Text, "No connection settings");
  EXPECT_EQ(Show(bar), "OFF-LINE_|_|Overwrite_|_|No connection settings_");
}

}  // namespace
}  // namespace zeb
