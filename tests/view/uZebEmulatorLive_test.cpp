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

TEST(EmulatorLive3270, NumericFieldLocksAndResetFrees) {
  TRig<TZeb3270E> t;
  // A numeric input field (attribute 0x50) at row 2 column 2, cursor there.
  t.Screen([&] { t.s.Record("f5c3 11c150 1d50 13 11c1d8 1d60"); });
  t.emu.KeyPress('A');
  EXPECT_EQ(t.emu.InhibitText(), "X-LOCK");
  EXPECT_EQ(t.LockPanel(), "X-LOCK");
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

}  // namespace
}  // namespace zeb
