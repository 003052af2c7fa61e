#include "view/uZebKbdMap.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/uZebConfig2.h"
#include "engine/ByteHelpers.h"
#include "engine/uZebProfiles.h"

namespace {

using zeb::KeyStateFromBits;
using zeb::TKeySetEntry;
using zeb::TKeyState;
using zeb::TZeb3270KeyboardMap;
using zeb::TZeb5250KeyboardMap;
using zeb::TZebCustomKeyboardMap;
using zeb::TZebKeybMap;
using zeb::TZebKeyboard;
using zeb::test::Hex;
using zeb::test::ToHex;

constexpr unsigned LS = zeb::kKeyLShift, RS = zeb::kKeyRShift, LC = zeb::kKeyLCtrl,
                   RC = zeb::kKeyRCtrl, LA = zeb::kKeyLAlt, RA = zeb::kKeyRAlt,
                   NL = zeb::kKeyNumLock;

// The AidKey a key event calls on a keyboard, or "" when none.
std::string Called(const TZebKeyboard& k, int32_t scan, unsigned bits) {
  const zeb::TKeyMatch m = k.FindKeyMap(scan, KeyStateFromBits(bits));
  return m ? m.Function->AidKey() : std::string();
}

// Applies one KeyboardMap element of a base document to a map the way the
// configuration loader does: all keyboards go, one is added and made active.
void ApplyDocument(TZebCustomKeyboardMap& map, const zeb::TXMLKeyboardMap& doc) {
  map.Clear();
  TZebKeyboard* k = map.AddKeyboard(doc.Name().Get());
  ASSERT_NE(k, nullptr);
  for (const zeb::TXMLKeyMap& km : doc.Items()) {
    zeb::TZebKeybFunction& f = k->AddFunction();
    f.SetFunctionName(km.HostKey().FunctionName().Get());
    f.SetAidKey(km.HostKey().AidKey().Get());
    f.SetSendToHost(zeb::IsHostAidKey(f.AidKey()));
    for (const zeb::TXMLMappedKey& mk : km.MappedKeys())
      f.AddMap(mk.LShift().GetOr(false), mk.RShift().GetOr(false), mk.LControl().GetOr(false),
               mk.RControl().GetOr(false), mk.LMenu().GetOr(false), mk.RMenu().GetOr(false), 0,
               mk.ScanCode().GetOr(0), mk.NumLock().GetOr(false));
  }
  map.SetActiveIndex(static_cast<int32_t>(map.Count()) - 1);
}

zeb::TXMLKeyboardMap BaseDocument(std::string_view name) {
  static const zeb::TXMLKeyboardMaps maps =
      zeb::LoadKeyboardMaps(std::string(ZEB_SOURCE_DIR) + "/web/basekbmap.xml");
  for (const zeb::TXMLKeyboardMap& m : maps.KeyboardMap())
    if (m.Name().Get() == name) return m;
  ADD_FAILURE() << "no keyboard map " << name;
  return maps.KeyboardMap().At(0);
}

void ExpectSameFunctions(const TZebKeyboard& a, const TZebKeyboard& b) {
  ASSERT_EQ(a.FunctionCount(), b.FunctionCount());
  for (size_t i = 0; i < a.FunctionCount(); ++i) {
    SCOPED_TRACE("function " + std::to_string(i + 1) + " " + a.GetFunction(i).FunctionName());
    EXPECT_EQ(a.GetFunction(i).FunctionName(), b.GetFunction(i).FunctionName());
    EXPECT_EQ(a.GetFunction(i).AidKey(), b.GetFunction(i).AidKey());
    EXPECT_EQ(a.GetFunction(i).SendToHost(), b.GetFunction(i).SendToHost());
    EXPECT_EQ(a.GetFunction(i).KeyMaps().Items(), b.GetFunction(i).KeyMaps().Items());
  }
}

// The built-in keyboards hold what the product's base document holds, item
// by item, and a map applied from that document behaves the same.
TEST(KbdMap, BuiltinKeyboardsEqualTheBaseDocument) {
  TZeb3270KeyboardMap m3270;
  TZeb5250KeyboardMap m5250;
  struct Case {
    TZebCustomKeyboardMap* map;
    std::string_view document;
    size_t functions;
  };
  for (const Case& c : {Case{&m3270, "Halvern 3270", 54}, Case{&m5250, "Halvern 5250", 66}}) {
    SCOPED_TRACE(std::string(c.document));
    ASSERT_EQ(c.map->Count(), 1u);
    const TZebKeyboard& builtin = *c.map->GetActiveKeyboard();
    EXPECT_EQ(builtin.KeyboardName(), "Default");
    EXPECT_TRUE(builtin.ReadOnly());
    EXPECT_EQ(builtin.FunctionCount(), c.functions);
    for (const auto& f : builtin.Functions().Items())
      EXPECT_EQ(f.SendToHost(), zeb::IsHostAidKey(f.AidKey())) << f.AidKey();

    TZeb3270KeyboardMap applied;
    ApplyDocument(applied, BaseDocument(c.document));
    ASSERT_EQ(applied.Count(), 1u);
    EXPECT_EQ(applied.GetActiveKeyboard()->KeyboardName(), c.document);
    EXPECT_FALSE(applied.GetActiveKeyboard()->ReadOnly());
    ExpectSameFunctions(builtin, *applied.GetActiveKeyboard());
  }
}

// Which function a key event calls: left and right modifiers compared
// exactly, Num Lock only for the keypad keys, the first match winning.
TEST(KbdMap, FindKeyMapTable) {
  TZeb3270KeyboardMap m3270;
  TZeb5250KeyboardMap m5250;
  const TZebKeyboard& k3 = *m3270.GetActiveKeyboard();
  const TZebKeyboard& k5 = *m5250.GetActiveKeyboard();
  struct Case {
    const TZebKeyboard* k;
    int32_t scan;
    unsigned bits;
    std::string_view aid;
  };
  const Case cases[] = {
      {&k3, 61, 0, "PF3"},        {&k3, 61, NL, "PF3"},  // Num Lock is no matter outside the keypad
      {&k3, 59, LS, "PF13"},      {&k3, 59, RS, ""},
      {&k3, 59, LS | RS, ""},     {&k3, 59, LC, "PA1"},
      {&k3, 59, RC, ""},          {&k3, 59, LC | LS, ""},
      {&k3, 28, 0, "Enter"},      {&k3, 284, 0, "Enter"},
      {&k3, 28, RC, "NextLine"},  {&k3, 284, RC, ""},
      {&k3, 69, 0, "Clear"},      {&k3, 29, LC, "Reset"},
      {&k3, 29, 0, ""},           {&k3, 29, LC | RC, ""},
      {&k3, 72, 0, "Up"},         {&k3, 72, NL, ""},
      {&k3, 328, 0, "Up"},        {&k3, 328, NL, "Up"},
      {&k3, 72, LS, "UpSelect"},  {&k3, 71, RC, "ScreenBegin"},
      {&k3, 71, RC | NL, ""},     {&k3, 311, LA, "SysReq"},
      {&k3, 311, RA, ""},         {&k3, 15, RS, "PriorField"},
      {&k5, 335, LC, "EraseEof"},  // row 7 wins over "End Of Screen"
      {&k5, 79, LC, "ScreenEnd"}, {&k5, 329, 0, "PgUp"},
      {&k5, 69, 0, "Help"},       {&k5, 87, LA, "SysReq"},
      {&k5, 29, LC, "Reset"},     {&k5, 335, RA, "EraseEof"},
      {&k5, 28, LS, "NextLine"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Called(*c.k, c.scan, c.bits), c.aid)
        << (c.k == &k3 ? "3270 " : "5250 ") << c.scan << " bits " << c.bits;

  // The first matches win: Home is row 2 and Page Up row 4 of the 5250 keyboard.
  EXPECT_EQ(k5.FindKeyMap(327, TKeyState{}).Function, &k5.GetFunction(1));
  EXPECT_EQ(k5.FindKeyMap(329, TKeyState{}).Function, &k5.GetFunction(3));
  // Without a state the scan code alone decides: F1 is PF1, the first listed.
  EXPECT_EQ(k3.FindKeyMap(59, nullptr).Function->AidKey(), "PF1");

  // Two combinations of one function with the same scan code: the matching one.
  TZebCustomKeyboardMap map;
  TZebKeyboard& k = *map.AddKeyboard("two");
  auto& f = k.AddFunction();
  f.SetAidKey("PF5");
  f.AddMap(false, false, true, false, false, false, 0, 63, false);
  const TZebKeybMap& second = f.AddMap(true, false, false, false, false, false, 0, 63, false);
  EXPECT_EQ(k.FindKeyMap(63, KeyStateFromBits(LS)).Map, &second);
}

// The key set is exactly the set of events FindKeyMap finds: every scan
// code, every modifier combination, Num Lock off and on.
TEST(KbdMap, KeySetIsExactlyWhatFindKeyMapFinds) {
  TZeb3270KeyboardMap m3270;
  TZeb5250KeyboardMap m5250;
  // A user keyboard with a Num Lock flag on a key outside the keypad (it
  // does not count there), a keypad key that needs Num Lock on, and the
  // same combination twice.
  TZebCustomKeyboardMap custom;
  auto& f = custom.AddKeyboard("user")->AddFunction();
  f.SetAidKey("PF1");
  f.AddMap(false, false, false, false, false, true, 0, 30, true);
  f.AddMap(false, false, false, false, false, false, 0, 82, true);
  f.AddMap(false, false, false, false, false, true, 0, 30, false);
  for (const TZebCustomKeyboardMap* map : {static_cast<TZebCustomKeyboardMap*>(&m3270),
                                           static_cast<TZebCustomKeyboardMap*>(&m5250), &custom}) {
    const TZebKeyboard& k = *map->GetActiveKeyboard();
    const std::vector<TKeySetEntry> keys = map->KeySet();
    ASSERT_FALSE(keys.empty());
    for (int32_t scan = 0; scan < 512; ++scan)
      for (unsigned mods = 0; mods <= zeb::kKeyModifierBits; ++mods)
        for (unsigned nl = 0; nl < 2; ++nl) {
          bool listed = false;
          for (const TKeySetEntry& key : keys)
            listed = listed || (key.Scan == scan && key.Mods == mods &&
                                (key.NumLock == nl || key.NumLock == zeb::kNumLockAny));
          ASSERT_EQ(listed, static_cast<bool>(k.FindKeyMap(scan, zeb::KeyStateOf(mods, nl != 0))))
              << scan << " mods " << mods << " nl " << nl;
        }
  }
  EXPECT_EQ(custom.KeySet(), (std::vector<TKeySetEntry>{{30, RA, zeb::kNumLockAny}, {82, 0, 1}}));
  // The 5250 built-in keyboard: the first function first, and keypad 8
  // only with Num Lock off.
  const std::vector<TKeySetEntry> set5250 = m5250.KeySet();
  EXPECT_EQ(set5250.front(), (TKeySetEntry{69, 0, zeb::kNumLockAny}));
  EXPECT_NE(std::find(set5250.begin(), set5250.end(), TKeySetEntry{72, 0, 0}), set5250.end());
  EXPECT_EQ(std::find(set5250.begin(), set5250.end(), TKeySetEntry{72, 0, 1}), set5250.end());
}

// A keyboard of one function and one combination, for byte checks.
TZebKeyboard& AddSmallKeyboard(TZebCustomKeyboardMap& map, const std::string& name) {
  TZebKeyboard& k = *map.AddKeyboard(name);
  auto& f = k.AddFunction();
  f.SetFunctionName("F");
  f.SetAidKey("PF1");
  f.SetSendToHost(true);
  f.AddMap(true, false, false, false, false, false, 0, 59, false);
  return k;
}

TEST(KbdMap, StreamBytes) {
  TZeb3270KeyboardMap map;
  EXPECT_EQ(ToHex(map.SaveToStream()), "02 01 0E 00 02 00");

  AddSmallKeyboard(map, "K");
  map.SetActiveIndex(1);
  // Built with the writer's primitives, in the published property order.
  std::vector<uint8_t> expected;
  zeb::TValueWriter w(expected);
  auto flag = [&w](std::string_view name, bool v) {
    w.WritePropName(name);
    w.WriteBoolean(v);
  };
  w.WriteInteger(1);
  expected.push_back(0x0E);
  w.WriteListBegin();
  w.WritePropName("KeyboardName");
  w.WriteString("K");
  flag("Enabled", true);
  flag("ReadOnly", false);
  w.WritePropName("Functions");
  expected.push_back(0x0E);
  w.WriteListBegin();
  w.WritePropName("FunctionName");
  w.WriteString("F");
  w.WritePropName("AidKey");
  w.WriteString("PF1");
  flag("SendToHost", true);
  w.WritePropName("KeyMaps");
  expected.push_back(0x0E);
  w.WriteListBegin();
  flag("LShift", true);
  for (auto name : {"RShift", "LControl", "RControl", "LMenu", "RMenu", "NumLock"})
    flag(name, false);
  w.WritePropName("ScanCode");
  w.WriteInteger(59);
  flag("ProccessOnKeyUp", true);
  w.WriteListEnd();
  w.WriteListEnd();  // KeyMaps
  w.WriteListEnd();  // the function
  w.WriteListEnd();  // Functions
  w.WriteListEnd();  // the keyboard
  w.WriteListEnd();  // the collection
  w.WriteInteger(1);
  EXPECT_EQ(ToHex(map.SaveToStream()), ToHex(expected));

  // Writing one keyboard by name (any case); a disabled one is left out.
  std::vector<uint8_t> named;
  zeb::TValueWriter nw(named);
  map.WriteData(nw, "k");
  EXPECT_EQ(named, expected);
  map.GetActiveKeyboard()->SetEnabled(false);
  named.clear();
  map.WriteData(nw, "K");
  EXPECT_EQ(ToHex(named), "02 01 0E 00 02 01");
}

TEST(KbdMap, StreamRoundTripAndRefusals) {
  TZeb5250KeyboardMap source;
  AddSmallKeyboard(source, "First");
  TZebKeyboard& second = *source.AddKeyboard("Zweite \xC4");  // an ANSI byte in the name
  auto& f = second.AddFunction();
  f.SetFunctionName("Keypad 8");
  f.SetAidKey("Up");
  f.AddMap(false, false, false, true, false, true, 0, 72, true);
  f.AddMap(false, false, false, false, false, false, 0, 328, false).ProccessOnKeyUp = true;
  source.SetActiveIndex(2);
  const std::vector<uint8_t> bytes = source.SaveToStream();

  TZeb5250KeyboardMap copy;
  AddSmallKeyboard(copy, "Replaced");
  ASSERT_TRUE(copy.LoadFromStream(bytes));
  ASSERT_EQ(copy.Count(), 3u);
  EXPECT_EQ(copy.ActiveIndex(), 2);
  EXPECT_TRUE(copy.Keyboards().GetItem(0).ReadOnly());  // the built-in one stays first
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(copy.Keyboards().GetItem(i).KeyboardName(),
              source.Keyboards().GetItem(i).KeyboardName());
    ExpectSameFunctions(copy.Keyboards().GetItem(i), source.Keyboards().GetItem(i));
  }
  EXPECT_EQ(copy.SaveToStream(), bytes);

  // Refused streams leave the map exactly as it was.
  std::vector<uint8_t> version2 = bytes;
  version2[1] = 2;
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
  std::vector<uint8_t> foreign = Hex("06 03 41 42 43");
  for (const auto* bad : {&version2, &cut, &foreign}) {
    TZeb5250KeyboardMap target;
    AddSmallKeyboard(target, "Mine");
    target.SetActiveIndex(1);
    const std::vector<uint8_t> before = target.SaveToStream();
    EXPECT_FALSE(target.LoadFromStream(*bad));
    EXPECT_EQ(target.SaveToStream(), before);
  }

  // An active index past the end selects the first keyboard.
  std::vector<uint8_t> far = bytes;
  far.back() = 9;
  ASSERT_TRUE(copy.LoadFromStream(far));
  EXPECT_EQ(copy.ActiveIndex(), 0);
}

TEST(KbdMap, NameClashAsksAndCancelAbandons) {
  TZeb3270KeyboardMap source;
  AddSmallKeyboard(source, "Work");
  std::vector<uint8_t> bytes = source.SaveToStream();
  // Rename the stored keyboard "Work" to "deFAULT", which clashes with the
  // built-in keyboard.
  const std::vector<uint8_t> work = Hex("06 04 57 6F 72 6B");
  auto at = std::search(bytes.begin(), bytes.end(), work.begin(), work.end());
  ASSERT_NE(at, bytes.end());
  const std::vector<uint8_t> renamed = Hex("06 07 64 65 46 41 55 4C 54");
  at = bytes.erase(at, at + static_cast<ptrdiff_t>(work.size()));
  bytes.insert(at, renamed.begin(), renamed.end());

  TZeb3270KeyboardMap silent;  // the default prompt gives no name
  EXPECT_FALSE(silent.LoadFromStream(bytes));
  EXPECT_EQ(silent.Count(), 1u);

  TZeb3270KeyboardMap asking;
  std::vector<std::string> asked;
  asking.SetNamePrompt([&asked](const std::string& proposed) -> std::optional<std::string> {
    asked.push_back(proposed);
    return asked.size() == 1 ? "Default" : "Mine";  // the first answer clashes again
  });
  EXPECT_TRUE(asking.LoadFromStream(bytes));
  EXPECT_EQ(asked, (std::vector<std::string>{"deFAULT", "Default"}));
  ASSERT_EQ(asking.Count(), 2u);
  EXPECT_EQ(asking.Keyboards().GetItem(1).KeyboardName(), "Mine");

  // The same rule when adding; an answer equal to the proposed name cancels.
  asking.SetNamePrompt([](const std::string& p) { return std::optional<std::string>(p); });
  EXPECT_EQ(asking.AddKeyboard("MINE"), nullptr);
  EXPECT_EQ(asking.Count(), 2u);
}

TEST(KbdMap, ActiveIndexAndEmptyMap) {
  TZeb3270KeyboardMap map;
  AddSmallKeyboard(map, "One");
  map.SetActiveIndex(5);  // past the end: ignored
  EXPECT_EQ(map.ActiveIndex(), 0);
  map.SetActiveIndex(-3);  // negative: the first
  EXPECT_EQ(map.ActiveIndex(), 0);
  map.SetActiveIndex(1);
  EXPECT_EQ(map.GetActiveKeyboard()->KeyboardName(), "One");
  map.Clear();
  EXPECT_EQ(map.GetActiveKeyboard(), nullptr);
  EXPECT_TRUE(map.KeySet().empty());
}

// Stored keyboards follow the built-in one; the section's current name
// becomes active, and an entry that fails to read ends the loading there.
TEST(KbdMap, LoadsStoredKeyboards) {
  char tmpl[] = "/tmp/zebkbd.XXXXXX";
  const std::filesystem::path home = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  auto store = std::make_shared<zeb::TZebProfiles>();
  store->SetFileName("k.zpf");
  const std::string section = "TZeb3270KeyboardMap";
  auto entry = [](const std::string& name) {
    TZebCustomKeyboardMap one;
    AddSmallKeyboard(one, name);
    return one.SaveToStream();
  };
  std::vector<uint8_t> unknownVersion = entry("Gamma");
  unknownVersion[1] = 2;
  store->SaveProfile(section, "1", entry("Alpha"));
  store->SaveProfile(section, "2", entry("Beta"));
  store->SaveProfile(section, "3", unknownVersion);
  store->SaveProfile(section, "4", entry("Delta"));
  store->SetCurrentProfile(section, "Beta");

  TZeb3270KeyboardMap map;
  map.SetZebProfiles(store);
  ASSERT_EQ(map.Count(), 3u);
  EXPECT_EQ(map.Keyboards().GetItem(0).KeyboardName(), "Default");
  EXPECT_EQ(map.Keyboards().GetItem(1).KeyboardName(), "Alpha");
  EXPECT_EQ(map.GetActiveKeyboard()->KeyboardName(), "Beta");
  EXPECT_FALSE(map.GetActiveKeyboard()->ReadOnly());
  EXPECT_EQ(Called(*map.GetActiveKeyboard(), 59, LS), "PF1");

  map.SetZebProfiles(nullptr);  // unbound: the built-in keyboard alone
  EXPECT_EQ(map.Count(), 1u);
  std::filesystem::remove_all(home);
}

const char* const kGoodKbd =
    "[profile]\r\n"
    "ID=kbd\r\n"
    "Description=My keys\r\n"
    "[Functions]\r\n"
    "PF13=Shifted one\r\n"
    "Up=Up\r\n"
    "Ignored=\r\n"
    "Shifted one=Program Function 13\r\n"
    "[Shifted one]\r\n"
    "SendToHost=1\r\n"
    "Count=3\r\n"
    "[Program Function 13]\r\n"
    "Map0=1,0,0,0,0,0,0,0,59\r\n"
    "Map2= 0 , 1 ,x, 0,0,0,1,1, 60 \r\n"
    "[Up]\r\n"
    "Count=2\r\n"
    "Map0=59\r\n"
    "Map1=0,0,0,0,0,0,1,0,72\r\n";

TEST(KbdMap, ReadsKeyboardFiles) {
  TZebCustomKeyboardMap map;
  TZebKeyboard& k = *map.AddKeyboard("target");
  AddSmallKeyboard(map, "other");
  ASSERT_TRUE(k.LoadFromKbdText(kGoodKbd, "mine.kbd"));
  EXPECT_EQ(k.KeyboardName(), "My keys");
  // Keys of [Functions] in file order; the last is a function of its own
  // ("Program Function 13" names no section with a Count).
  ASSERT_EQ(k.FunctionCount(), 3u);
  const auto& pf13 = k.GetFunction(0);
  EXPECT_EQ(pf13.AidKey(), "PF13");
  EXPECT_EQ(pf13.FunctionName(), "Program Function 13");
  EXPECT_TRUE(pf13.SendToHost());
  TZebKeybMap lshift59{.LShift = true, .ScanCode = 59};
  TZebKeybMap map2{.RShift = true, .NumLock = true, .ScanCode = 60, .ProccessOnKeyUp = true};
  EXPECT_EQ(pf13.KeyMaps().Items(), (std::vector<TZebKeybMap>{lshift59, map2}));
  const auto& up = k.GetFunction(1);
  EXPECT_EQ(up.AidKey(), "Up");
  EXPECT_FALSE(up.SendToHost());
  EXPECT_EQ(up.KeyMaps().Items(),
            (std::vector<TZebKeybMap>{{.ScanCode = 59}, {.NumLock = true, .ScanCode = 72}}));
  EXPECT_EQ(k.GetFunction(2).AidKey(), "Shifted one");
  EXPECT_EQ(k.GetFunction(2).KeyMaps().Count(), 0u);
  EXPECT_EQ(Called(k, 72, NL), "Up");

  // A file without the KBD id (here: without a [Profile] section) is refused
  // with its name, and the keyboard stays as it was.
  const std::string bad = "[Functions]\r\nPF1=PF1\r\n[PF1]\r\nCount=1\r\nMap0=59\r\n";
  try {
    k.LoadFromKbdText(bad, "old keys.kbd");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "\"old keys.kbd\" is not a valid Halvern keyboard file");
  }
  EXPECT_EQ(k.KeyboardName(), "My keys");
  EXPECT_EQ(k.FunctionCount(), 3u);

  // A description that clashes with another keyboard, and no new name: unchanged.
  EXPECT_FALSE(k.LoadFromKbdText("[Profile]\nid=KBD\nDescription=OTHER\n", "x.kbd"));
  EXPECT_EQ(k.KeyboardName(), "My keys");
  EXPECT_EQ(k.FunctionCount(), 3u);
}

TEST(KbdMap, KeyboardFileCountsAreBounded) {
  std::string text = "[Profile]\nid=KBD\n[Functions]\n";
  for (int i = 0; i < 600; ++i) text += "F" + std::to_string(i) + "=S\n";
  text += "[S]\nCount=2000000000\nMap0=59\nMap300=60\n";
  TZebKeyboard k;
  ASSERT_TRUE(k.LoadFromKbdText(text, "big.kbd"));
  EXPECT_EQ(k.KeyboardName(), "Halvern Keyboard");
  EXPECT_EQ(k.FunctionCount(), static_cast<size_t>(TZebKeyboard::kMaxKbdFunctions));
  EXPECT_EQ(k.GetFunction(0).KeyMaps().Count(), 1u);  // Map300 is past the bound
}

TEST(KbdMap, DisplayNames) {
  struct Case {
    TZebKeybMap map;
    std::string_view text;
  };
  const Case cases[] = {
      {{.ScanCode = 0}, "New map"},
      {{.ScanCode = 59}, "F1"},
      {{.LShift = true, .RMenu = true, .ScanCode = 284}, "Left Shift + Right Alt + Num Enter"},
      {{.RControl = true, .NumLock = true, .ScanCode = 72}, "Right Control + Num Lock + Num 8"},
      {{.ScanCode = 311}, "Prnt Scrn"},
      {{.ScanCode = 285}, "Right Ctrl"},
      {{.ScanCode = 329}, "Page Up"},
      {{.ScanCode = 1}, "Esc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.map.DisplayName(), c.text);

  TZeb3270KeyboardMap map;
  const auto& enter = map.GetActiveKeyboard()->GetFunction(33);
  EXPECT_EQ(enter.KeyMaps().DisplayName(), "Enter or Num Enter");
  zeb::TZebKeybFunction unnamed;
  unnamed.AddMap(false, false, true, false, false, false, 0, 29, false);
  EXPECT_EQ(unnamed.DisplayName(), "Left Control + Ctrl");
  unnamed.SetFunctionName("  Reset ");
  EXPECT_EQ(unnamed.DisplayName(), "Reset");
  EXPECT_EQ(unnamed.AidKey(), "  Reset ");  // the first name set fills both
}

}  // namespace
