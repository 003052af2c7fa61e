// The emulator between the user and the host: the AID checks, the collection
// of edited cells, the typeahead queue around the host's keyboard lock, the
// system request command, and the binding to the session's events.
#include <gtest/gtest.h>

#include "view/uZebAidHook.h"
#include "view/uZebEmulatorFixture.h"

namespace zeb {
namespace {

using test::FieldSpec;
using test::kInput;
using test::kProt;
using test::TEmu;
using Strings = std::vector<std::string>;

constexpr TZEBFieldAttribute With(TZEBFieldAttribute set,
                                  std::initializer_list<TZEBAttrTypes> add) {
  return set | AttrSet(add);
}

// A named field.
FieldSpec Named(int row, int col, int len, const char* name, TZEBFieldAttribute attr = kInput,
                std::string text = "") {
  FieldSpec f{row, col, len, attr, std::move(text)};
  f.name = name;
  return f;
}

std::vector<FieldSpec> Logon() {
  return {{1, 2, 5, kProt, "LOGON"}, Named(2, 11, 8, "USER"), Named(3, 11, 8, "PASS")};
}

// ---------------------------------------------------------------- edited fields

TEST(EmulatorHost, CollectModifiedFields) {
  struct Case {
    const char* name;
    const char* kind;
    std::string cells;  // typed into R2C2 (5 cells), "." a null
    std::string data;   // the field's data afterwards
  } cases[] = {
      {"3270 leaves nulls out", "TN3270", "AB...", "AB"},
      {"3270 leaves inner nulls out", "TN3270", "A.B..", "AB"},
      {"5250 reads nulls as blanks and trims", "TN5250", "A.B..", "A B"},
      {"5250 keeps an all-blank field's blanks", "TN5250", "     ", "     "},
      {"5250 keeps an all-null field as blanks", "TN5250", ".....", "     "},
      {"3270 keeps trailing blanks", "TN3270", "AB  .", "AB  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t(c.kind);
    t.Screen({Named(2, 2, 5, "F", kInput, "XXXXX")});
    for (int i = 0; i < 5; ++i) {
      const char ch = c.cells[static_cast<size_t>(i)];
      t.emu.SetCellChar(1 + i, 1, ch == '.' ? 0 : static_cast<uint8_t>(ch));
    }
    t.Field(0).SetTemplate(TZebCustomEmulator::kLocalChange);
    t.emu.CollectModifiedFields();
    EXPECT_TRUE(t.Field(0).Modified());
    EXPECT_EQ(t.Field(0).Data(), c.data);
  }
}

TEST(EmulatorHost, CollectLeavesUnmarkedFieldsAndProgramData) {
  TEmu t;
  t.Screen({{2, 2, 5, kInput, "   "}, {3, 2, 5, kInput, "HOST"}}, 5);
  t.Field(0).SetModified(true);  // modified by the host, only blanks
  t.Field(1).SetModified(true);
  t.At(3, 3);
  t.emu.CollectModifiedFields();
  EXPECT_FALSE(t.Field(0).Modified());
  EXPECT_TRUE(t.Field(1).Modified());
  EXPECT_EQ(t.Field(1).Data(), "HOST");
  EXPECT_EQ(t.session.EditFields().Cursor, 2 * 80 + 3) << "the local cursor, counted from 1";

  // A cursor a program set stays, and data a program set is not touched.
  TEmu p;
  p.Screen({{2, 2, 5, kInput, ""}}, 5);
  p.session.EditFields().SetByProgram = true;
  p.At(2, 2);
  p.Type("AB");
  p.session.EditFields().Cursor = 40;
  p.emu.CollectModifiedFields();
  EXPECT_EQ(p.Field(0).Data(), "");
  p.session.EditFields().SetByProgram = false;
  p.emu.CollectModifiedFields();
  EXPECT_EQ(p.Field(0).Data(), "AB");
  EXPECT_EQ(p.session.EditFields().Cursor, 40);
}

// ---------------------------------------------------------------- AID checks

TEST(EmulatorHost, AidChecks) {
  TEmu t;
  t.Screen(Logon());
  t.At(2, 11);
  t.Type("ME");
  for (const char* never : {"HOME", "end"}) t.emu.SendAidKey(never);
  EXPECT_TRUE(t.session.aids.empty()) << "HOME and END never reach the host";

  // While inhibited only Help goes.
  t.At(1, 3);
  t.Type("X");
  ASSERT_TRUE(t.emu.Inhibited());
  t.emu.SendAidKey("PF3");
  t.emu.SendAidKey("Help");
  EXPECT_EQ(t.session.aids, Strings{"HELP"});

  // Reset is the control's own; afterwards the AID goes with the edits.
  TEmu r;
  r.Screen(Logon());
  r.At(2, 11);
  r.Type("ME");
  r.At(1, 3);
  r.Type("X");
  ASSERT_TRUE(r.emu.Inhibited());
  r.emu.SendAidKey("Reset");
  EXPECT_FALSE(r.emu.Inhibited());
  EXPECT_TRUE(r.session.aids.empty());
  r.emu.SendAidKey("PF3");
  EXPECT_EQ(r.session.aids, Strings{"PF3"});
  EXPECT_EQ(r.session.sentFields, Strings{"USER=ME"});

  // The page's handler may refuse a key.
  t.emu.OnAidKeyPressed = [](const std::string& aid, bool& proceed) { proceed = aid != "PF4"; };
  t.Local("Reset");
  t.emu.SendAidKey("PF4");
  EXPECT_EQ(t.session.aids, Strings{"HELP"});
  EXPECT_EQ(t.emu.TypeaheadCount(), 0) << "refused before the queue";

  // Not connected: nothing.
  t.session.connected = false;
  t.emu.SendAidKey("ENTER");
  EXPECT_EQ(t.session.aids, Strings{"HELP"});
}

TEST(EmulatorHost, MandatoryEnter) {
  const TZEBFieldAttribute mandatory = With(kInput, {attMandatory});
  struct Case {
    const char* aid;
    bool typeFirst;  // something is modified
    bool sent;
  } cases[] = {
      {"ENTER", true, false}, {"PF05", true, false}, {"ENTER", false, true},
      {"PA1", true, true},    {"CLEAR", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aid) + (c.typeFirst ? " after typing" : ""));
    TEmu t("TN5250");
    t.Screen({{2, 2, 5, kInput, ""}, {3, 2, 5, mandatory, ""}, {4, 2, 5, mandatory, ""}});
    if (c.typeFirst) {
      t.At(2, 2);
      t.Type("A");
    }
    t.emu.SendAidKey(c.aid);
    EXPECT_EQ(t.session.aids.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_EQ(t.Cursor(), (std::pair{3, 2})) << "to the first empty mandatory field";
      EXPECT_EQ(t.session.errorLines.back(), kError5250Messages[21]);
    }
  }
}

// ---------------------------------------------------------------- typeahead

TEST(EmulatorHost, TypeaheadAfterTheControlsOwnAid) {
  // The 5250 session publishes its lock only after the host's answer: keys
  // typed right after Enter must still wait for the new screen.
  TEmu t("TN5250");
  t.Screen(Logon());
  t.At(2, 11);
  t.Type("ME");
  t.emu.SendAidKey("ENTER");
  ASSERT_EQ(t.session.aids, Strings{"ENTER"});
  EXPECT_TRUE(t.emu.TypeaheadOn());
  t.Type("ABC");
  t.emu.SendAidKey("PF3");
  EXPECT_EQ(t.Cells(2, 11, 8), "ME......") << "the old screen never shows the keys";
  EXPECT_EQ(t.emu.TypeaheadCount(), 4);
  EXPECT_EQ(t.session.aids, Strings{"ENTER"}) << "nothing goes before the answer";

  t.HostScreen({{1, 2, 5, kProt, "MENU"}, Named(4, 11, 8, "OPT")}, 3 * 80 + 11);
  EXPECT_EQ(t.Cells(4, 11, 3), "...") << "the rebuild is posted, not run in the event";
  t.RunPosted();
  EXPECT_EQ(t.Cells(4, 11, 3), "ABC");
  EXPECT_EQ(t.session.aids, (Strings{"ENTER", "PF3"}));
  EXPECT_EQ(t.session.sentFields, Strings{"OPT=ABC"});
}

TEST(EmulatorHost, TypeaheadQueue) {
  TEmu t("TN5250");
  t.Screen(Logon());
  t.At(2, 11);
  t.session.FireLock(true);
  ASSERT_TRUE(t.emu.TypeaheadOn());
  t.Type("12345678901234567890");
  EXPECT_EQ(t.emu.TypeaheadCount(), 20);
  t.Type("Z");
  EXPECT_EQ(t.Cells(2, 11, 1), "Z") << "a 21st key is typed at once";
  t.emu.SendAidKey("ENTER");
  EXPECT_EQ(t.session.refused, Strings{"ENTER"}) << "a full queue: the AID goes to the checks";

  // Reset empties the queue but keeps typeahead on.
  t.Local("Reset");
  EXPECT_EQ(t.emu.TypeaheadCount(), 0);
  EXPECT_TRUE(t.emu.TypeaheadOn());
  t.Type("AB");
  EXPECT_EQ(t.emu.Typeahead(), (std::vector<TTypeaheadRecord>{{2, "A"}, {2, "B"}}));

  // The unlock replays it, once the event has reached every subscriber.
  t.session.FireLock(false);
  EXPECT_EQ(t.emu.TypeaheadCount(), 2) << "not inside the event";
  t.RunPosted();
  EXPECT_FALSE(t.emu.TypeaheadOn());
  EXPECT_EQ(t.emu.TypeaheadCount(), 0);
  EXPECT_EQ(t.Cells(2, 11, 3), "ZAB");
}

TEST(EmulatorHost, ReplayStopsAfterAReplayedAid) {
  TEmu t;
  t.Screen(Logon());
  t.At(2, 11);
  t.session.FireLock(true);
  t.Type("AB");
  t.emu.SendAidKey("PF3");
  t.Type("XY");
  t.session.FireLock(false);
  t.RunPosted();
  EXPECT_EQ(t.session.aids, Strings{"PF3"});
  EXPECT_EQ(t.session.sentFields, Strings{"USER=AB"});
  EXPECT_EQ(t.Cells(2, 11, 4), "AB..") << "keys after the AID wait for its answer";
  EXPECT_EQ(t.emu.Typeahead(), (std::vector<TTypeaheadRecord>{{2, "X"}, {2, "Y"}}));

  t.HostScreen(Logon(), 2 * 80 + 11);
  t.RunPosted();
  EXPECT_EQ(t.Cells(3, 11, 3), "XY.");
  EXPECT_FALSE(t.emu.TypeaheadOn());
}

TEST(EmulatorHost, UnlockWaitsForAPostedRebuild) {
  TEmu t;
  t.Screen(Logon());
  t.At(2, 11);
  t.session.lockOnAid = true;  // a 3270 locks inside the send
  t.emu.SendAidKey("ENTER");
  t.Type("AB");
  t.HostScreen({{5, 2, 5, kInput, ""}}, 4 * 80 + 2);
  t.session.FireLock(false);
  EXPECT_EQ(t.emu.TypeaheadCount(), 2) << "not into the old grid";
  t.RunPosted();
  EXPECT_EQ(t.Cells(5, 2, 3), "AB.");
}

// ---------------------------------------------------------------- system request

TEST(EmulatorHost, SystemRequestSendsOnceAndTypesTheCommandOnTheNextScreen) {
  struct Case {
    const char* name;
    int result;
    const char* command;
    Strings aidsAfterNextScreen;
    const char* typed;  // R20C2.. on the next screen
  } cases[] = {
      {"OK with a command", 1, "3", {"SYSREQ", "ENTER"}, "3...."},
      {"OK without a command", 1, "", {"SYSREQ"}, "....."},
      {"Cancel", 3, "3", {"SYSREQ"}, "....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t("TN5250");
    t.Screen(Logon());
    std::vector<TEmulatorDialog> asked;
    TDialogDone answer;
    t.emu.SetDialogs([&](const TEmulatorDialog& d, TDialogDone done) {
      asked.push_back(d);
      answer = std::move(done);
    });
    t.emu.SendAidKey("SYSREQ");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, "input");
    EXPECT_EQ(asked[0].Title, "System Request");
    EXPECT_EQ(asked[0].Prompt, "Command: ");
    EXPECT_TRUE(t.session.aids.empty()) << "nothing goes while the dialog is open";
    EXPECT_TRUE(t.emu.DialogPending());

    answer({c.result, c.command});
    answer({1, "again"});  // a second answer is ignored
    EXPECT_FALSE(t.emu.DialogPending());
    EXPECT_EQ(t.session.aids, Strings{"SYSREQ"}) << "exactly one system request";

    // The host answers with its system request line.
    t.HostScreen({Named(20, 2, 5, "SR")}, 19 * 80 + 2);
    t.RunPosted();
    EXPECT_EQ(t.session.aids, c.aidsAfterNextScreen);
    EXPECT_EQ(t.Cells(20, 2, 5), c.typed);
    if (c.aidsAfterNextScreen.size() == 2) {
      EXPECT_EQ(t.session.sentFields, Strings{"SR=3"});
    }
    EXPECT_EQ(t.emu.SysReqCommand(), "");
  }
}

TEST(EmulatorHost, SystemRequestOn3270IsAPlainAid) {
  TEmu t;
  t.Screen(Logon());
  int asked = 0;
  t.emu.SetDialogs([&](const TEmulatorDialog&, TDialogDone) { ++asked; });
  t.emu.SendAidKey("SYSREQ");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(t.session.aids, Strings{"SYSREQ"});
}

// ---------------------------------------------------------------- binding

TEST(EmulatorHost, SubscriptionsOncePerSession) {
  TEmu t;
  auto kinds = [](const TZebComApi& s) {
    std::vector<int> k;
    for (const TZebNotification& n : s.Notifications())
      if (n.method) k.push_back(n.kind);
    return k;
  };
  EXPECT_EQ(kinds(t.session), (std::vector<int>{8, 4, 2, 6, 5}));
  t.emu.SetZebCom(&t.session);
  EXPECT_EQ(kinds(t.session).size(), 5u);
  for (const TZebNotification& n : t.session.Notifications()) EXPECT_TRUE(n.sync);

  test::TEmuSession other(24, 80, "TN5250");
  t.emu.SetZebCom(&other);
  EXPECT_TRUE(kinds(t.session).empty());
  EXPECT_EQ(kinds(other).size(), 5u);
  EXPECT_EQ(t.emu.SessionKind(), "TN5250");
  t.emu.SetZebCom(nullptr);
  EXPECT_TRUE(kinds(other).empty());
}

TEST(EmulatorHost, ASessionThatGoesAwayIsForgotten) {
  auto session = std::make_unique<test::TEmuSession>();
  TZebEmulator emu;
  emu.SetZebCom(session.get());
  session.reset();
  EXPECT_EQ(emu.ZebCom(), nullptr);
}

TEST(EmulatorHost, ScreenChangePostsOneRebuild) {
  TEmu t;
  t.session.Build(Logon());
  t.session.FireEvent(ceScreenChanged);
  EXPECT_EQ(t.posted.size(), 1u);
  EXPECT_EQ(t.emu.RefreshesPending(), 1);
  t.session.FireEvent(ceScreenChanged);
  EXPECT_EQ(t.posted.size(), 2u) << "one post per event";

  t.session.SetSize(27, 132);
  t.session.Build({{27, 120, 5, kInput, "WIDE"}});
  t.session.FireEvent(ceScreenChanged);
  EXPECT_EQ(t.emu.Rows(), 27) << "the new size before the post";
  EXPECT_EQ(t.emu.Columns(), 132);
  EXPECT_EQ(t.posted.size(), 3u);
  t.RunPosted();
  EXPECT_EQ(t.emu.RefreshesPending(), 0);
  EXPECT_EQ(t.Cells(27, 120, 5), "WIDE.");
}

TEST(EmulatorHost, AidsOfOtherComponents) {
  TEmu t;
  t.Screen(Logon());
  t.At(2, 11);
  t.Type("ME");
  t.session.ForeignAid("PF3");
  EXPECT_EQ(t.Field(1).Data(), "ME") << "another component's AID carries the edits";
  EXPECT_TRUE(t.Field(1).Modified());

  t.At(1, 3);
  t.Type("X");
  ASSERT_TRUE(t.emu.Inhibited());
  t.session.ForeignAid("RESET");
  EXPECT_FALSE(t.emu.Inhibited());

  // An AID the checks refuse leaves the next foreign AID collecting.
  TEmu r;
  r.Screen({Named(2, 2, 5, "A"), {3, 2, 5, With(kInput, {attMandatory}), ""}});
  r.At(2, 2);
  r.Type("Q");
  r.emu.SendAidKey("ENTER");
  ASSERT_TRUE(r.session.aids.empty());
  r.Local("Reset");
  r.At(2, 3);
  r.Type("R");
  r.session.ForeignAid("PA1");
  EXPECT_EQ(r.Field(0).Data(), "QR");
  EXPECT_FALSE(r.emu.OwnAid());
}

TEST(EmulatorHost, DisconnectEmptiesTheScreen) {
  TEmu t;
  t.Screen(Logon());
  t.At(2, 12);
  t.session.FireLock(true);
  t.Type("AB");
  t.session.FireEvent(ceSessionDisconnected);
  EXPECT_EQ(t.emu.GetCursorPos(), 0);
  EXPECT_EQ(t.Cells(1, 1, 6), "......");
  EXPECT_EQ(t.emu.TypeaheadCount(), 0);
  EXPECT_FALSE(t.emu.Inhibited());
}

TEST(EmulatorHost, KeysThroughTheHook) {
  TEmu t;
  t.Screen(Logon());
  TZebAidHook hook;
  t.emu.SetZebAidHook(&hook);
  EXPECT_EQ(hook.Session(), &t.session);
  EXPECT_TRUE(hook.Active());
  t.At(2, 11);
  const TKeyState none{};
  EXPECT_FALSE(t.emu.KeyEvent(30, true, none)) << "an unmapped key passes";
  t.emu.KeyPress('A');
  EXPECT_TRUE(t.emu.KeyEvent(28, true, none));  // Enter
  EXPECT_EQ(t.session.aids, Strings{"ENTER"});
  EXPECT_EQ(t.session.sentFields, Strings{"USER=A"});

  // A local function with the key state of its key: Tab.
  EXPECT_TRUE(t.emu.KeyEvent(15, true, none));
  EXPECT_EQ(t.Cursor(), (std::pair{3, 11}));

  // Ctrl+V pastes, unless hexadecimal entry is on.
  t.emu.PasteKeyText("P");
  EXPECT_EQ(t.Cells(3, 11, 1), "P");
  t.Local("HEXA");
  t.emu.PasteKeyText("Q");
  EXPECT_EQ(t.Cells(3, 11, 2), "P.");
}

TEST(EmulatorHost, CaretFollowsTheCursor) {
  TEmu t;
  t.Screen(Logon());
  int caretChanges = 0, cursorEvents = 0;
  TScreenSink sink;
  sink.CaretChanged = [&] { ++caretChanges; };
  t.emu.SetSink(sink);
  t.emu.OnCursorPos = [&] { ++cursorEvents; };
  t.At(2, 11);
  const TRect cell = t.emu.CellRect(10, 1);
  EXPECT_EQ(t.emu.Caret().Rect.Left, cell.Left);
  EXPECT_EQ(t.emu.Caret().Rect.Top, cell.Top);
  EXPECT_EQ(t.emu.Caret().Rect.Width(), cell.Width()) << "a block caret";
  EXPECT_EQ(caretChanges, 1);
  EXPECT_EQ(cursorEvents, 1);

  t.emu.ScreenProps().CursorKind = 1;
  t.emu.UpdateCaret();
  EXPECT_EQ(t.emu.Caret().Rect.Width(), 1) << "an I-beam";
  EXPECT_EQ(t.emu.Caret().Rect.Top, cell.Top + 2);
  EXPECT_TRUE(t.emu.Caret().Shown);
}

}  // namespace
}  // namespace zeb
