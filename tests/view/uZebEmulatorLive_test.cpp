// The emulator on real TN3270 and TN5250 sessions fed with host bytes: the
// lock and unlock events come from the engines as on the wire, including the
// quiet time after which a session publishes its keyboard state (Quiet()).
// Keys typed or AIDs pressed while the host answers reach it exactly once,
// after its answer; the status line's lock panel follows the host.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "platform/uZebText.h"
#include "view/uZebEmulator.h"
#include "view/uZebStatusBar.h"

namespace zeb {
namespace {

using Strings = std::vector<std::string>;

std::vector<uint8_t> Bytes(std::string hex) {
  std::erase(hex, ' ');
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A session without a socket that counts as connected, driven as its
// transport drives it: the stream hooked (status changes become lock
// events), the connect's lock taken, binary mode on. What it sends is kept
// as lower-case hex, one string per write.
template <class Engine>
struct TLive : Engine {
  TLive() {
    this->RawSink = [this](const uint8_t* d, size_t n) {
      sent.push_back(HexOf(std::span(d, n), THexCase::Lower));
    };
    this->HookStream();
    this->FireEvent(ceSessionConnected);
    Feed("fffd00 fffb00");
    sent.clear();
  }
  bool IsConnected() const override { return true; }
  void Feed(const std::string& hex) {
    const std::vector<uint8_t> b = Bytes(hex);
    this->ReceiveBlock(b.data(), b.size());
  }
  // One host record, 0xFF doubled, IAC EOR after it.
  void Record(const std::string& hex) {
    std::string wire;
    for (uint8_t b : Bytes(hex))
      wire += b == 0xFF ? "ffff" : HexOf(std::span(&b, 1), THexCase::Lower);
    Feed(wire + "ffef");
  }
  // The quiet time after the last host data passed.
  void Quiet() { this->PublishStatus(); }
  // The records sent that start with a byte sequence.
  Strings SentStarting(const std::string& prefix) const {
    Strings out;
    for (const std::string& s : sent)
      if (s.starts_with(prefix)) out.push_back(s);
    return out;
  }
  Strings sent;
};

// The emulator and the status line on a live session, with the posted
// rebuilds held until the test runs them (as the form's strand would).
template <class Engine>
struct TRig {
  TRig() {
    emu.SetPoster([this](std::function<void()> f) { posted.push_back(std::move(f)); });
    emu.SetZebCom(&s);
    emu.SetBounds(800, 600);
    bar.SetZebCom(&s);
    bar.SetZebEmulator(&emu);
  }
  ~TRig() {
    bar.SetZebEmulator(nullptr);
    bar.SetZebCom(nullptr);
    emu.SetZebCom(nullptr);
  }
  void RunPosted() {
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.erase(posted.begin());
      f();
    }
  }
  // The quiet time after host data passed, and what it posted ran.
  void Quiet() {
    s.Quiet();
    RunPosted();
  }
  // A host screen: the data, the posted rebuild, the quiet time.
  void Screen(const std::function<void()>& data) {
    data();
    RunPosted();
    Quiet();
  }
  void Type(std::string_view text) {
    for (char c : text) emu.KeyPress(c);
  }
  std::string LockPanel() const { return bar.Panel(TZebStatusBar::pnLock).Text; }

  TLive<Engine> s;
  TZebEmulator emu;
  TZebStatusBar bar;
  std::vector<std::function<void()>> posted;
};

// ---------------------------------------------------------------- TN3270

// Erase/Write, WCC restoring the keyboard: a protected label, then an input
// field at row 2 column 10 with the cursor in it.
const std::string kLogon3270 = "f5c3 11c150 1d60 c1 11c1d8 1d40 13";

TEST(EmulatorLive3270, TypedKeysAndEnterGoOutAsTheHostExpects) {
  TRig<TZeb3270E> t;
  t.Screen([&] { t.s.Record(kLogon3270); });
  ASSERT_EQ(t.emu.GetCursorPos(), 89);
  t.s.sent.clear();
  t.Type("abc");
  EXPECT_EQ(t.emu.GetCursorPos(), 92) << "the cursor moves as the user types";
  EXPECT_TRUE(t.s.sent.empty()) << "typing stays local";
  t.emu.SendAidKey("ENTER");
  // AID, cursor, the field's address and "abc" in EBCDIC.
  EXPECT_EQ(t.s.sent, Strings{"7dc15c11c1d9818283ffef"});
  EXPECT_TRUE(t.emu.TypeaheadOn());
}

// Keys typed into a 3270 input stay when the host then writes elsewhere
// without resetting the MDTs: on the screen, in their cells (a null left
// between them stays a null), and with the next AID; a WCC that resets the
// MDTs keeps them on the screen but Enter no longer sends the field.
TEST(EmulatorLive3270, KeyedDataStayThroughAHostWrite) {
  const struct Case {
    const char* write;
    const char* sent;
  } cases[] = {
      {"f1c2 11c1d2 c8c9", "7dc15c11c1d98183ffef"},  // WCC: keyboard restore
      {"f1c3 11c1d2 c8c9", "7dc15cffef"},            // and reset the MDTs
  };
  for (const Case& c : cases) {
    TRig<TZeb3270E> t;
    t.Screen([&] { t.s.Record(kLogon3270); });
    t.Type("a");
    t.emu.SetCursorPos(91);
    t.Type("c");
    t.Screen([&] { t.s.Record(c.write); });
    EXPECT_EQ(t.emu.GetCellChar(10, 2), 'a') << c.write;
    EXPECT_EQ(t.emu.GetCellChar(11, 2), ' ') << c.write;  // a null shows as a blank
    EXPECT_EQ(t.emu.GetCellChar(12, 2), 'c') << c.write;
    EXPECT_EQ(t.emu.GetCellChar(3, 2), 'H') << c.write;
    EXPECT_EQ(t.emu.GetCursorPos(), 92) << "a Write without IC leaves the operator's cursor";
    t.s.sent.clear();
    t.emu.SendAidKey("ENTER");
    EXPECT_EQ(t.s.sent, Strings{c.sent}) << c.write;
  }
}

TEST(EmulatorLive3270, NumericFieldLocksAndResetFrees) {
  TRig<TZeb3270E> t;
  // A numeric input field (attribute 0x50) at row 2 column 2, cursor there.
  t.Screen([&] { t.s.Record("f5c3 11c150 1d50 13 11c1d8 1d60"); });
  t.emu.KeyPress('A');
  EXPECT_EQ(t.emu.InhibitText(), "X-LOCK");
  EXPECT_EQ(t.LockPanel(), "X NUM");
  t.emu.KeyPress('1');
  EXPECT_EQ(t.emu.GetCellChar(2, 2), 0);
  t.emu.SendAidKey("RESET");
  EXPECT_EQ(t.emu.InhibitText(), "");
  EXPECT_EQ(t.LockPanel(), "");
  t.emu.KeyPress('1');
  EXPECT_EQ(t.emu.GetCellChar(2, 2), '1');
}

// The 3270 session locks inside the send and frees the keyboard only after
// the quiet time that follows the host's answer, so the rebuild of the
// answer comes while the host still holds the keyboard. An AID pressed at
// any point of that wait goes to the host once, after the answer, with the
// keys typed before it in the answer's input.
TEST(EmulatorLive3270, AidPressedWhileTheHostAnswersIsSentOnceAfterTheAnswer) {
  enum When { kBeforeAnswer, kBeforeRebuild, kBeforeUnlock };
  struct Case {
    const char* name;
    When when;
    const char* typed;
    const char* record;  // the PF3 record the host gets
  } cases[] = {
      {"pressed before the answer", kBeforeAnswer, "", "f3c1d9"},
      {"typed and pressed before the answer", kBeforeAnswer, "abc", "f3c15c11c1d9818283"},
      {"pressed before the answer's rebuild", kBeforeRebuild, "", "f3c1d9"},
      {"pressed after the rebuild, before the unlock", kBeforeUnlock, "", "f3c1d9"},
      {"typed and pressed before the answer's rebuild", kBeforeRebuild, "abc",
       "f3c15c11c1d9818283"},
      {"typed and pressed after the rebuild, before the unlock", kBeforeUnlock, "abc",
       "f3c15c11c1d9818283"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRig<TZeb3270E> t;
    t.Screen([&] { t.s.Record(kLogon3270); });
    ASSERT_FALSE(t.s.IsSystemLocked());
    t.s.sent.clear();
    t.emu.SendAidKey("ENTER");
    ASSERT_EQ(t.s.sent.size(), 1u);
    EXPECT_TRUE(t.s.IsSystemLocked()) << "locked at the send";
    auto press = [&] {
      t.Type(c.typed);
      t.emu.SendAidKey("PF3");
    };
    if (c.when == kBeforeAnswer) press();
    t.s.Record(kLogon3270);
    if (c.when == kBeforeRebuild) press();
    t.RunPosted();
    if (c.when == kBeforeUnlock) press();
    EXPECT_EQ(t.s.sent.size(), 1u) << "nothing before the host frees the keyboard";
    // Keys typed before the rebuild show with it; keys typed after it, while
    // the host still holds the keyboard, wait for the unlock.
    const bool typed = !std::string(c.typed).empty();
    EXPECT_EQ(t.emu.GetCellChar(10, 2), typed && c.when != kBeforeUnlock ? 'a' : 0)
        << "the typed keys stand in the answer's input";
    t.Quiet();
    EXPECT_EQ(t.emu.GetCellChar(10, 2), typed ? 'a' : 0);
    EXPECT_EQ(t.s.SentStarting("f3"), Strings{std::string(c.record) + "ffef"});
    EXPECT_EQ(t.s.sent.size(), 2u) << "the Enter and one PF3";
    EXPECT_EQ(t.LockPanel(), "X-WAIT") << "the host answers the PF3";
    t.Screen([&] { t.s.Record(kLogon3270); });
    EXPECT_EQ(t.LockPanel(), "");
    EXPECT_FALSE(t.emu.TypeaheadOn());
    EXPECT_EQ(t.emu.TypeaheadCount(), 0);
  }
}

// A slow server runs the posted rebuild of the answer only after the quiet
// time has passed and the session has freed the keyboard. Keys typed and an
// AID pressed before that rebuild, wherever they fall, still wait for it:
// they stand in the answer's input, never in the old screen, and the AID
// goes once, with them.
TEST(EmulatorLive3270, KeysBeforeALateRebuildGoIntoTheAnswer) {
  enum When { kBeforeAnswer, kBeforeQuiet, kBeforeRebuild };
  const struct {
    const char* name;
    When when;
  } cases[] = {
      {"before the answer", kBeforeAnswer},
      {"after the answer, before the quiet time", kBeforeQuiet},
      {"after the unlock, before the rebuild", kBeforeRebuild},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig<TZeb3270E> t;
    t.Screen([&] { t.s.Record(kLogon3270); });
    t.s.sent.clear();
    t.emu.SendAidKey("ENTER");
    ASSERT_EQ(t.s.sent.size(), 1u);
    auto press = [&] {
      t.Type("abc");
      t.emu.SendAidKey("PF3");
    };
    if (c.when == kBeforeAnswer) press();
    t.s.Record(kLogon3270);
    if (c.when == kBeforeQuiet) press();
    t.s.Quiet();
    ASSERT_FALSE(t.s.IsSystemLocked()) << "the answer's WCC frees the keyboard";
    if (c.when == kBeforeRebuild) press();
    EXPECT_EQ(t.emu.GetCellChar(10, 2), 0) << "the old screen never shows the keys";
    EXPECT_EQ(t.s.sent.size(), 1u) << "nothing before the answer is shown";
    t.RunPosted();
    EXPECT_EQ(t.s.SentStarting("f3"), Strings{"f3c15c11c1d9818283ffef"});
    EXPECT_EQ(t.s.sent.size(), 2u) << "the Enter and one PF3";
    EXPECT_EQ(t.LockPanel(), "X-WAIT");
    t.Screen([&] { t.s.Record(kLogon3270); });
    EXPECT_EQ(t.LockPanel(), "");
    EXPECT_EQ(t.emu.TypeaheadCount(), 0);
  }
}

// The 12-bit coded buffer address of a 1-based row and column (80 columns).
std::string Sba3270(int row, int col) {
  static const uint8_t kCodes[64] = {
      0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C,
      0x4D, 0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
      0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
      0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3,
      0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
  const int a = (row - 1) * 80 + col - 1;
  const uint8_t b[3] = {0x11, kCodes[(a >> 6) & 63], kCodes[a & 63]};
  return HexOf(std::span(b), THexCase::Lower);
}

// Unprotected fields that span rows: (12,13) to (14,11), then (14,13),
// (15,13) and (16,13) each to column 11 of the next row, and a protected
// field from (17,13) on that wraps round to (12,11). The host wrote "XYZW"
// from (12,78), across the first field's row end. Cursor at (12,13).
std::string MultiRow3270() {
  return "f5c3" + Sba3270(12, 12) + "1d40" + Sba3270(14, 12) + "1d40" + Sba3270(15, 12) + "1d40" +
         Sba3270(16, 12) + "1d40" + Sba3270(17, 12) + "1d60" + Sba3270(12, 78) + "e7e8e9e6" +
         Sba3270(12, 13) + "13";
}

// Tab and Back Tab go from host field to host field as s3270 does on the
// same screen, not to each row the field covers; the editing functions work
// on the whole host field.
TEST(EmulatorLive3270, FieldsThatSpanRowsAreOneField) {
  using Pos = std::pair<int, int>;
  auto setup = [](TRig<TZeb3270E>& t, Pos at) {
    t.Screen([&] { t.s.Record(MultiRow3270()); });
    t.emu.SetCursorPos((at.first - 1) * 80 + at.second - 1);
  };
  auto cursor = [](TRig<TZeb3270E>& t) {
    return Pos{t.emu.GetCursorPos() / 80 + 1, t.emu.GetCursorPos() % 80 + 1};
  };
  const struct Moves {
    const char* name;
    Pos from;
    const char* function;
    std::vector<Pos> stops;  // after each press
  } moves[] = {
      {"Tab from the field's start",
       {12, 13},
       "NextField",
       {{14, 13}, {15, 13}, {16, 13}, {12, 13}}},
      {"Tab from its second row", {13, 5}, "NextField", {{14, 13}}},
      {"Back Tab inside its second row", {13, 5}, "PriorField", {{12, 13}, {16, 13}}},
      {"Back Tab from its second row's first cell", {13, 1}, "PriorField", {{12, 13}}},
  };
  for (const Moves& m : moves) {
    SCOPED_TRACE(m.name);
    TRig<TZeb3270E> t;
    setup(t, m.from);
    for (const Pos& p : m.stops) {
      t.emu.LocalKey(m.function);
      EXPECT_EQ(cursor(t), p);
    }
  }

  // An unformatted screen is one field from address 0: Tab and Back Tab go
  // there, as in s3270.
  for (const char* function : {"NextField", "PriorField"}) {
    SCOPED_TRACE(function);
    TRig<TZeb3270E> t;
    t.Screen([&] { t.s.Record("f5c3" + Sba3270(3, 3) + "c1c2"); });
    t.emu.SetCursorPos(4 * 80 + 4);
    t.emu.LocalKey(function);
    EXPECT_EQ(cursor(t), (Pos{1, 1}));
  }

  auto cells = [](TRig<TZeb3270E>& t, int row, int col, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      const uint8_t ch = t.emu.GetCellChar(col + i, row);
      out += ch == 0 ? '.' : static_cast<char>(ch);
    }
    return out;
  };
  {
    SCOPED_TRACE("insert shifts past the row end");
    TRig<TZeb3270E> t;
    setup(t, {12, 78});
    t.emu.LocalKey("Insert");
    t.Type("Q");
    EXPECT_EQ(t.emu.InhibitText(), "");
    EXPECT_EQ(cells(t, 12, 78, 3) + cells(t, 13, 1, 3), "QXYZW.");
  }
  {
    SCOPED_TRACE("Erase Field from the second row erases from the field's start");
    TRig<TZeb3270E> t;
    setup(t, {13, 5});
    t.emu.LocalKey("EraseField");
    EXPECT_EQ(cursor(t), (Pos{12, 13}));
    EXPECT_EQ(cells(t, 12, 78, 3) + cells(t, 13, 1, 2), ".....");
  }
  {
    SCOPED_TRACE("Erase EOF runs to the field's end");
    TRig<TZeb3270E> t;
    setup(t, {12, 79});
    t.emu.LocalKey("EraseEof");
    EXPECT_EQ(cells(t, 12, 78, 3) + cells(t, 13, 1, 2), "X....");
  }
  {
    SCOPED_TRACE("Enter sends the whole host field from its start");
    TRig<TZeb3270E> t;
    setup(t, {13, 3});
    t.Type("ab");
    t.s.sent.clear();
    t.emu.SendAidKey("ENTER");
    EXPECT_EQ(t.s.sent,
              Strings{"7d" + Sba3270(13, 5).substr(2) + Sba3270(12, 13) + "e7e8e9e68182ffef"});
  }
  {
    SCOPED_TRACE("typing at the row end goes on in the next row");
    TRig<TZeb3270E> t;
    setup(t, {12, 80});
    t.Type("12");
    EXPECT_EQ(cells(t, 12, 79, 2) + cells(t, 13, 1, 2), "Y12.");
    EXPECT_EQ(cursor(t), (Pos{13, 2}));
  }
}

// ---------------------------------------------------------------- TN5250

// A record: header (length, 12A0, reserved, 04, flags 0000, opcode) and data.
std::string Record5250(uint8_t opcode, const std::string& dataHex) {
  const std::vector<uint8_t> data = Bytes(dataHex);
  const size_t n = data.size() + 10;
  const uint8_t head[] = {
      static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x12, 0xA0, 0, 0, 0x04, 0, 0, opcode};
  return HexOf(std::span(head), THexCase::Lower) + HexOf(std::span(data), THexCase::Lower);
}

// Put/Get: Clear Unit, Write To Display unlocking the keyboard, Start of
// Header, a numeric-only input at R5C20 (5 cells), Insert Cursor there,
// Read MDT Fields.
const std::string kFields5250 =
    Record5250(0x03, "0440 04110008 0107000000180000 00 110513 1d4300240005 130514 04520000");
// The same with the input at R3C11 and a text label.
const std::string kSignOn5250 = Record5250(
    0x03,
    "0440 04110008 0107000000180000 00 110101 20e28987 95 11030a 1d4000240008 13030b 04520000");

TEST(EmulatorLive5250, RecordBackspaceAnswerFreesTheKeyboard) {
  TRig<TZeb5250> t;
  t.Screen([&] { t.s.Record(kSignOn5250); });
  ASSERT_FALSE(t.s.IsSystemLocked());
  EXPECT_EQ(t.LockPanel(), "");
  t.Type("QS");
  t.emu.SendAidKey("ENTER");
  ASSERT_EQ(t.s.SentStarting("00").size(), 1u);
  EXPECT_EQ(t.LockPanel(), "X-SYSTEM");
  t.Screen([&] { t.s.Record(kFields5250); });
  EXPECT_EQ(t.LockPanel(), "") << "the answer frees the keyboard";
  EXPECT_FALSE(t.emu.Inhibited());

  // Home with the cursor on the first input: Record Backspace.
  ASSERT_EQ(t.emu.GetCursorPos(), 4 * 80 + 19);
  t.s.sent.clear();
  t.emu.LocalKey("Home");
  ASSERT_EQ(t.s.sent.size(), 1u);
  EXPECT_EQ(t.s.sent[0].substr(20, 6), "0514f8");
  EXPECT_EQ(t.LockPanel(), "X-SYSTEM");
  EXPECT_TRUE(t.emu.TypeaheadOn()) << "keys wait for the answer";
  t.Screen([&] { t.s.Record(kFields5250); });
  EXPECT_EQ(t.LockPanel(), "") << "the answer frees the keyboard";
  EXPECT_FALSE(t.emu.Inhibited());
  EXPECT_FALSE(t.emu.TypeaheadOn());
  t.Type("12");
  EXPECT_EQ(t.emu.GetCellChar(20, 5), '1');
}

// Keys typed right after Enter, before the 5250 session has published any
// lock, wait for the answer and go with the next AID.
TEST(EmulatorLive5250, KeysTypedAfterEnterGoWithTheNextAid) {
  TRig<TZeb5250> t;
  t.Screen([&] { t.s.Record(kSignOn5250); });
  t.emu.SendAidKey("ENTER");
  t.Type("12");
  t.emu.SendAidKey("PF3");
  EXPECT_EQ(t.emu.GetCellChar(11, 3), 0) << "the old screen never shows the keys";
  ASSERT_EQ(t.s.sent.size(), 1u);
  t.Screen([&] { t.s.Record(kFields5250); });
  EXPECT_EQ(t.emu.GetCellChar(20, 5), '1');
  // Cursor R5C22 after "12", F3 (0x33), the field at R5C20 with "12".
  EXPECT_EQ(t.s.sent.size(), 2u);
  EXPECT_TRUE(t.s.sent.back().ends_with("051633110514f1f2ffef")) << t.s.sent.back();
}

// Field Exit, Field+ and Field- on the 5250 numeric field kinds: what the
// field shows and the bytes Enter sends for it (5494 rules: a signed numeric
// field keeps its last cell for the sign and right-adjusts its digits before
// it, blank filled unless zero fill is asked; Field+ is Field Exit; Field-
// makes a numeric-only field's units digit negative when the field is right
// adjusted, else puts a negative zero in its last cell).
TEST(EmulatorLive5250, FieldExitKeysOnNumericFields) {
  const struct Case {
    const char* name;
    const char* ffw;  // the input's field format word at R5C20, 5 cells
    const char* key;
    const char* cells;  // R5C20..R5C24 afterwards ("." a null)
    const char* sent;   // the field's bytes after its address
  } cases[] = {
      {"signed numeric, Field Exit", "4700", "FieldExit", "  12 ", "4040f1f2"},
      {"signed numeric, Field+", "4700", "FieldPlus", "  12 ", "4040f1f2"},
      {"signed numeric, Field-", "4700", "FieldMinus", "  12-", "4040f1d2"},
      {"signed numeric, zero fill, Field Exit", "4705", "FieldExit", "0012 ", "f0f0f1f2"},
      {"signed numeric, zero fill, Field-", "4705", "FieldMinus", "0012-", "f0f0f1d2"},
      {"numeric only, Field Exit", "4300", "FieldExit", "12...", "f1f2"},
      {"numeric only, Field-", "4300", "FieldMinus", "12..}", "f1f24040d0"},
      {"numeric only, zero fill, Field-", "4305", "FieldMinus", "0001K", "f0f0f0f1d2"},
      {"numeric only, blank fill, Field+", "4306", "FieldPlus", "   12", "404040f1f2"},
      {"digits only, zero fill, Field Exit", "4505", "FieldExit", "00012", "f0f0f0f1f2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRig<TZeb5250> t;
    const std::string screen =
        Record5250(0x03, std::string("0440 04110008 0107000000180000 00 110513 1d") + c.ffw +
                             "240005 130514 04520000");
    t.Screen([&] { t.s.Record(screen); });
    ASSERT_EQ(t.emu.GetCursorPos(), 4 * 80 + 19);
    t.Type("12");
    t.emu.LocalKey(c.key);
    std::string cells;
    for (int col = 20; col < 25; ++col) {
      const uint8_t ch = t.emu.GetCellChar(col, 5);
      cells += ch == 0 ? '.' : static_cast<char>(ch);
    }
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(t.emu.InhibitText(), "");
    t.s.sent.clear();
    t.emu.SendAidKey("ENTER");
    ASSERT_EQ(t.s.sent.size(), 1u);
    EXPECT_TRUE(t.s.sent[0].ends_with(std::string("110514") + c.sent + "ffef")) << t.s.sent[0];
  }
}

// A field-exit-required input from R5C75 for 10 cells reaches the view as
// two pieces: typing goes on past the row end and waits on the field's real
// last cell, Tab goes back to the field's start, and Enter sends the field
// whole from its start.
TEST(EmulatorLive5250, FieldThatSpansRowsIsOneField) {
  TRig<TZeb5250> t;
  const std::string screen =
      Record5250(0x03, "0440 04110008 0107000000180000 00 11054a 1d4040 24000a 13054b 04520000");
  t.Screen([&] { t.s.Record(screen); });
  t.Type("ABCDEFGHIJ");
  EXPECT_EQ(t.emu.GetCursorPos(), 5 * 80 + 3) << "on the field's last cell, R6C4";
  EXPECT_EQ(t.emu.InhibitText(), "");
  t.Type("K");
  EXPECT_EQ(t.LockPanel(), "X-LOCK 0018");
  t.emu.SendAidKey("RESET");
  t.emu.LocalKey("NextField");
  EXPECT_EQ(t.emu.GetCursorPos(), 4 * 80 + 74);
  t.s.sent.clear();
  t.emu.SendAidKey("ENTER");
  ASSERT_EQ(t.s.sent.size(), 1u);
  EXPECT_TRUE(t.s.sent[0].ends_with("054bf111054bc1c2c3c4c5c6c7c8c9d1ffef")) << t.s.sent[0];
}

// Keys typed before an operator error stay through Reset and go with the
// next AID.
TEST(EmulatorLive5250, KeysTypedBeforeAnOperatorErrorSurviveReset) {
  TRig<TZeb5250> t;
  t.Screen([&] { t.s.Record(kFields5250); });
  t.Type("12A");
  EXPECT_EQ(t.LockPanel(), "X-LOCK 0009");
  t.emu.SendAidKey("RESET");
  t.RunPosted();
  EXPECT_EQ(t.LockPanel(), "");
  EXPECT_EQ(t.emu.GetCellChar(20, 5), '1');
  EXPECT_EQ(t.emu.GetCellChar(21, 5), '2');
  t.Type("3");
  t.s.sent.clear();
  t.emu.SendAidKey("ENTER");
  ASSERT_EQ(t.s.sent.size(), 1u);
  EXPECT_TRUE(t.s.sent[0].ends_with("0517f1110514f1f2f3ffef")) << t.s.sent[0];
}

// Keys typed into a 5250 input stay when the host then writes elsewhere
// without resetting the fields: on the screen, and with the next AID.
TEST(EmulatorLive5250, KeyedDataStayThroughAHostWrite) {
  TRig<TZeb5250> t;
  t.Screen([&] { t.s.Record(kFields5250); });
  t.Type("12");
  // Write To Display, CC1 00 (nothing reset), CC2 08 (unlock): "HI" at R10C2.
  t.Screen([&] { t.s.Record(Record5250(0x02, "0411 0008 110a02 c8c9")); });
  EXPECT_EQ(t.emu.GetCellChar(20, 5), '1');
  EXPECT_EQ(t.emu.GetCellChar(21, 5), '2');
  EXPECT_EQ(t.emu.GetCellChar(2, 10), 'H');
  t.s.sent.clear();
  t.emu.SendAidKey("ENTER");
  ASSERT_EQ(t.s.sent.size(), 1u);
  EXPECT_TRUE(t.s.sent[0].ends_with("f1110514f1f2ffef")) << t.s.sent[0];
}

// A mandatory-enter input at R5C10 and a plain one at R7C10, the cursor on
// the plain one. Enter with only the plain one keyed is refused (0021) and
// the cursor goes to the mandatory field: after Reset, the next AID tells
// the host where the operator's cursor is, not where it stood before the
// refusal.
TEST(EmulatorLive5250, AidAfterAMandatoryEnterRefusalSendsTheCursorWhereItIs) {
  const std::string screen = Record5250(
      0x03,
      "0440 04110008 0107000000180000 00 110509 1d4008 240005 110709 1d4000 240005 13070a "
      "04520000");
  const struct Case {
    const char* name;
    std::function<void(TRig<TZeb5250>&)> next;
    const char* sent;  // after the record header: the cursor, the AID and any fields
  } cases[] = {
      {"A typed, then Enter",
       [](TRig<TZeb5250>& t) {
         t.Type("A");
         t.emu.SendAidKey("ENTER");
       },
       "050bf111050ac111070ac2ffef"},
      {"Home on the first input: Record Backspace",
       [](TRig<TZeb5250>& t) { t.emu.LocalKey("Home"); }, "050af811070ac2ffef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRig<TZeb5250> t;
    t.Screen([&] { t.s.Record(screen); });
    ASSERT_EQ(t.emu.GetCursorPos(), 6 * 80 + 9);
    t.Type("B");
    t.s.sent.clear();
    t.emu.SendAidKey("ENTER");
    EXPECT_TRUE(t.s.sent.empty()) << "the refused Enter goes nowhere";
    EXPECT_EQ(t.LockPanel(), "X-LOCK 0021");
    ASSERT_EQ(t.emu.GetCursorPos(), 4 * 80 + 9) << "on the mandatory field";
    t.emu.SendAidKey("RESET");
    EXPECT_EQ(t.LockPanel(), "");
    c.next(t);
    ASSERT_EQ(t.s.sent.size(), 1u);
    EXPECT_EQ(t.s.sent[0].substr(20), c.sent);
  }
}

// An operator error on a 5250 session: the code and its text stand on the
// error line (row 24, which the host's Start of Header names), the lock
// panel shows the code, and Reset clears both.
TEST(EmulatorLive5250, OperatorErrorShowsItsCodeUntilReset) {
  const struct Case {
    const char* name;
    int col;  // on row 5, where the key is typed
    char key;
    const char* message;
  } cases[] = {
      {"protected position", 10, 'A', "0005 Cursor in protected area of display"},
      {"letter in a numeric-only field", 20, 'A', "0009 This field requires numeric characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRig<TZeb5250> t;
    t.Screen([&] { t.s.Record(kFields5250); });
    t.emu.SetCursorPos(4 * 80 + c.col - 1);
    t.Type(std::string(1, c.key));
    const std::string code = std::string(c.message).substr(0, 4);
    EXPECT_EQ(t.LockPanel(), "X-LOCK " + code);
    auto errorLine = [&] {
      std::string line;
      for (int col = 1; col <= 80; ++col) {
        const uint8_t ch = t.emu.GetCellChar(col, 24);
        line += ch < 0x20 ? ' ' : static_cast<char>(ch);
      }
      return line;
    };
    EXPECT_EQ(errorLine().substr(1, std::string(c.message).size()), c.message);
    t.emu.SendAidKey("RESET");
    EXPECT_EQ(t.LockPanel(), "");
    EXPECT_EQ(errorLine(), std::string(80, ' ')) << "the error line is cleared";
  }
}

// A 5250 host that answers Enter with Write Error Code: its message stands
// on the message line and the keyboard stays locked until Reset. The lock
// panel shows the operator error, as for a refused key (lowered, no wait for
// the host), whether the session publishes its lock before or after the
// view's rebuild; Reset clears it and frees the keyboard.
TEST(EmulatorLive5250, HostErrorShowsAsAnOperatorErrorUntilReset) {
  // Write Error Code "CPF1107 WRONG", then Read MDT Fields.
  const std::string error = Record5250(0x03, "0421 c3d7c6f1f1f0f7 40 e6d9d6d5c7 04520000");
  for (const bool lockFirst : {false, true}) {
    SCOPED_TRACE(lockFirst ? "the lock published first" : "the rebuild first");
    TRig<TZeb5250> t;
    t.Screen([&] { t.s.Record(kSignOn5250); });
    t.Type("QS");
    t.emu.SendAidKey("ENTER");
    t.s.Record(error);
    if (lockFirst) t.s.Quiet();
    t.RunPosted();
    t.Quiet();
    ASSERT_TRUE(t.s.IsSystemLocked());
    std::string line;
    for (int col = 2; col <= 14; ++col) line += static_cast<char>(t.emu.GetCellChar(col, 24));
    EXPECT_EQ(line, "CPF1107 WRONG");
    EXPECT_EQ(t.LockPanel(), "X-LOCK");
    EXPECT_FALSE(t.bar.Panel(TZebStatusBar::pnLock).Raised);
    t.emu.SendAidKey("RESET");
    t.RunPosted();
    EXPECT_EQ(t.LockPanel(), "");
    EXPECT_FALSE(t.s.IsSystemLocked());
    EXPECT_FALSE(t.emu.Inhibited());
  }
}

}  // namespace
}  // namespace zeb
