#include "view/uZebAidHook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdexcept>

#include "platform/uZebAscii.h"
#include "view/FakeComApi.h"
#include "view/uZebEmulator.h"

namespace {

using zeb::KeyStateFromBits;
using zeb::TKbdKind;
using zeb::TZebAidHook;
using zeb::test::TFakeComApi;

constexpr unsigned LS = zeb::kKeyLShift, RS = zeb::kKeyRShift, LC = zeb::kKeyLCtrl,
                   LA = zeb::kKeyLAlt, NL = zeb::kKeyNumLock;

// One key event and whether the hook must take it.
struct Ev {
  uint16_t scan;
  bool down;
  unsigned bits;
  bool taken;
  bool repeat = false;  // a key-down the keyboard repeats
};
constexpr bool D = true, U = false;

struct HookFixture {
  TFakeComApi session{24, 80, "TN3270"};
  TZebAidHook hook;
  std::vector<std::string> fired;

  HookFixture() {
    hook.OnAidKey = [this](const std::string& name) {
      fired.push_back("aid " + name);
      return true;
    };
    hook.OnLocalKey = [this](const std::string& name) {
      fired.push_back("local " + name);
      return true;
    };
    hook.SetSession(&session);
    hook.SetActive(true);
  }

  // Plays the events; each one's answer must be as the table says.
  void Play(const std::vector<Ev>& events) {
    for (size_t i = 0; i < events.size(); ++i) {
      const Ev& e = events[i];
      EXPECT_EQ(hook.KeyEvent(e.scan, e.down, KeyStateFromBits(e.bits), e.repeat), e.taken)
          << "event " << i << ": " << e.scan << (e.down ? " down" : " up");
    }
  }
};

// The walk over the built-in 3270 keyboard.
TEST(AidHook, KeyWalkTable) {
  struct Case {
    std::string_view name;
    std::vector<Ev> events;
    std::vector<std::string> fired;
  };
  const Case cases[] = {
      {"F3 sends PF3; its release passes", {{61, D, 0, true}, {61, U, 0, false}}, {"aid PF3"}},
      {"a repeated key fires each time",
       {{61, D, 0, true}, {61, D, 0, true}},
       {"aid PF3", "aid PF3"}},
      {"left Shift with F1 is PF13",
       {{42, D, LS, false}, {59, D, LS, true}, {59, U, LS, false}, {42, U, 0, false}},
       {"aid PF13"}},
      {"right Shift with F1 is nothing",
       {{54, D, RS, false}, {59, D, RS, false}, {59, U, RS, false}, {54, U, 0, false}},
       {}},
      {"left Ctrl alone is Reset, on its release",
       {{29, D, LC, false}, {29, U, 0, true}},
       {"local Reset"}},
      {"the key being pressed counts as held even when the state lacks it",
       {{29, D, 0, false}, {29, U, 0, true}},
       {"local Reset"}},
      {"left Ctrl held over F1 is PA1, and no Reset on release",
       {{29, D, LC, false}, {59, D, LC, true}, {59, U, LC, false}, {29, U, 0, false}},
       {"aid PA1"}},
      {"left Ctrl held over F3 is PA3; its repeats after that keep the release quiet",
       {{29, D, LC, false},
        {29, D, LC, false, true},
        {61, D, LC, true},
        {29, D, LC, false, true},
        {29, U, 0, false}},
       {"aid PA3"}},
      {"an unmapped key while Ctrl is held passes, and Ctrl then still resets",
       {{29, D, LC, false}, {46, D, LC, false}, {46, U, LC, false}, {29, U, 0, true}},
       {"local Reset"}},
      {"keypad Enter and Enter are both Enter",
       {{284, D, 0, true}, {284, U, 0, false}, {28, D, 0, true}},
       {"aid Enter", "aid Enter"}},
      {"Pause is Clear", {{69, D, 0, true}}, {"aid Clear"}},
      {"Page Up and Page Down are PF7 and PF8, the keypad's too with Num Lock off",
       {{329, D, 0, true},
        {337, D, 0, true},
        {73, D, 0, true},
        {81, D, 0, true},
        {73, D, NL, false}},
       {"aid PF7", "aid PF8", "aid PF7", "aid PF8"}},
      {"keypad 8 moves up only with Num Lock off",
       {{72, D, 0, true}, {72, D, NL, false}, {328, D, NL, true}},
       {"local Up", "local Up"}},
      {"unmapped keys pass, down and up", {{30, D, 0, false}, {30, U, 0, false}}, {}},
      {"Alt held over Prnt Scrn is System Request",
       {{56, D, LA, false}, {311, D, LA, true}, {311, U, LA, false}, {56, U, 0, false}},
       {"aid SysReq"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    HookFixture f;
    f.Play(c.events);
    EXPECT_EQ(f.fired, c.fired);
  }
}

// A modifier's own mapping fires on its release only while no mapped key
// fired under it.
TEST(AidHook, ModifierOwnMapping) {
  HookFixture f;
  zeb::TZebKeyboard* k = f.hook.Map3270().AddKeyboard("user");
  ASSERT_NE(k, nullptr);
  auto& shift = k->AddFunction();
  shift.SetAidKey("FieldMark");
  shift.AddMap(true, false, false, false, false, false, 0, 42, false);
  auto& pf13 = k->AddFunction();
  pf13.SetAidKey("PF13");
  pf13.SetSendToHost(true);
  pf13.AddMap(true, false, false, false, false, false, 0, 59, false);
  f.hook.Map3270().SetActiveIndex(1);

  f.Play({{42, D, LS, false}, {42, U, 0, true}});
  EXPECT_EQ(f.fired, std::vector<std::string>{"local FieldMark"});
  f.fired.clear();
  f.Play({{42, D, LS, false}, {59, D, LS, true}, {59, U, LS, false}, {42, U, 0, false}});
  EXPECT_EQ(f.fired, std::vector<std::string>{"aid PF13"});
  f.fired.clear();
  // The next press of Shift alone fires again.
  f.Play({{42, D, LS, false}, {42, D, LS, false}, {42, U, 0, true}});
  EXPECT_EQ(f.fired, std::vector<std::string>{"local FieldMark"});
}

// Nothing is caught unless the hook is active, its session connected, its
// owner focused and its map has a keyboard.
TEST(AidHook, CatchesOnlyWhenActiveConnectedAndFocused) {
  struct Case {
    std::string_view name;
    void (*set)(HookFixture&);
    bool listed = false;  // the keys list does not follow focus
  };
  const Case cases[] = {
      {"session not connected", [](HookFixture& f) { f.session.connected = false; }},
      {"not active", [](HookFixture& f) { f.hook.SetActive(false); }},
      {"no session", [](HookFixture& f) { f.hook.SetSession(nullptr); }},
      {"not focused", [](HookFixture& f) { f.hook.SetFocused(false); }, true},
      {"no keyboard", [](HookFixture& f) { f.hook.ActiveMap().Clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    HookFixture f;
    ASSERT_FALSE(f.hook.KeySet().empty());
    c.set(f);
    f.Play({{61, D, 0, false}, {29, D, LC, false}, {29, U, 0, false}, {284, D, 0, false}});
    EXPECT_TRUE(f.fired.empty());
    EXPECT_EQ(f.hook.KeySet().empty(), !c.listed);
  }
}

TEST(AidHook, SessionKindChoosesTheMap) {
  HookFixture f;
  TFakeComApi tn5250(24, 80, "tn5250");
  EXPECT_EQ(f.hook.KbdKind(), TKbdKind::kbd3270);
  f.hook.SetSession(&tn5250);
  EXPECT_EQ(f.hook.KbdKind(), TKbdKind::kbd5250);
  EXPECT_EQ(&f.hook.ActiveMap(), &f.hook.Map5250());
  f.Play({{69, D, 0, true}, {87, D, LA, true}});
  EXPECT_EQ(f.fired, (std::vector<std::string>{"aid Help", "aid SysReq"}));

  // Binding the same session again keeps a kind set by hand; a new one
  // chooses again, without regard to case.
  f.hook.SetKbdKind(TKbdKind::kbd3270);
  f.hook.SetSession(&tn5250);
  EXPECT_EQ(f.hook.KbdKind(), TKbdKind::kbd3270);
  TFakeComApi tn3270(24, 80, "Tn3270");
  f.hook.SetSession(&tn3270);
  EXPECT_EQ(f.hook.KbdKind(), TKbdKind::kbd3270);
  EXPECT_EQ(&f.hook.ActiveMap(), &f.hook.Map3270());
}

// The form's stored map streams hold no keyboard while only the built-in
// ones exist, and read back into the hook's maps.
TEST(AidHook, FormStreams) {
  TZebAidHook hook;
  EXPECT_EQ(hook.Kbd3270(), (std::vector<uint8_t>{0x02, 0x01, 0x0E, 0x00, 0x02, 0x00}));
  EXPECT_EQ(hook.Kbd5250(), hook.Kbd3270());
  hook.Map5250().AddKeyboard("mine")->AddFunction().SetAidKey("PF1");
  const std::vector<uint8_t> bytes = hook.Kbd5250();
  TZebAidHook other;
  other.SetKbd5250(bytes);
  ASSERT_EQ(other.Map5250().Count(), 2u);
  EXPECT_EQ(other.Map5250().Keyboards().GetItem(1).KeyboardName(), "mine");
  EXPECT_EQ(other.Kbd5250(), bytes);
  EXPECT_EQ(other.Map3270().Count(), 1u);
}

// A session that knows no "Help" key, as a 3270 session.
class TNoHelpSession : public TFakeComApi {
 public:
  using TFakeComApi::TFakeComApi;
  bool SendAidKey(std::string_view name) override {
    if (zeb::EqualsNoCase(name, "Help")) throw std::invalid_argument("Invalid AidKey");
    return TFakeComApi::SendAidKey(name);
  }
};

// A user map that sends an AID the session refuses: the key is spent, the
// refusal reaches the status line's handler, and the next key works.
TEST(AidHook, AnAidTheSessionRefusesIsToldNotRaised) {
  TNoHelpSession session(24, 80, "TN3270");
  zeb::TZebEmulator emu;
  emu.SetPoster([](std::function<void()> f) { f(); });
  emu.SetZebCom(&session);
  emu.SetBounds(800, 600);
  TZebAidHook hook;
  zeb::TZebKeyboard* k = hook.Map3270().AddKeyboard("user");
  ASSERT_NE(k, nullptr);
  for (auto [aid, scan] : {std::pair{"Help", 69}, std::pair{"PF3", 61}}) {
    auto& f = k->AddFunction();
    f.SetAidKey(aid);
    f.SetSendToHost(true);
    f.AddMap(false, false, false, false, false, false, 0, scan, false);
  }
  hook.Map3270().SetActiveIndex(1);
  emu.SetZebAidHook(&hook);
  std::vector<std::string> told;
  emu.OnAidRefused = [&told](const std::string& text) { told.push_back(text); };

  EXPECT_TRUE(emu.KeyEvent(69, true, zeb::TKeyState{}));
  EXPECT_EQ(told, std::vector<std::string>{"Invalid AidKey: Help"});
  EXPECT_FALSE(emu.OwnAid());
  EXPECT_TRUE(emu.KeyEvent(61, true, zeb::TKeyState{}));
  EXPECT_EQ(session.aids, (std::vector<std::string>{"PF3"}));
  emu.SetZebAidHook(nullptr);
  emu.SetZebCom(nullptr);
}

}  // namespace
