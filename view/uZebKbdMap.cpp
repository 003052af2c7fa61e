#include "uZebKbdMap.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "engine/uZebProfiles.h"
#include "platform/uZebAscii.h"
#include "platform/uZebIniFile.h"
#include "platform/uZebText.h"

namespace zeb {

// --- key state and key names ---

TKeyState KeyStateFromBits(unsigned bits) {
  TKeyState s;
  s.LShift = (bits & kKeyLShift) != 0;
  s.RShift = (bits & kKeyRShift) != 0;
  s.LCtrl = (bits & kKeyLCtrl) != 0;
  s.RCtrl = (bits & kKeyRCtrl) != 0;
  s.LAlt = (bits & kKeyLAlt) != 0;
  s.RAlt = (bits & kKeyRAlt) != 0;
  s.NumLock = (bits & kKeyNumLock) != 0;
  return s;
}

unsigned KeyStateBits(const TKeyState& s) {
  return (s.LShift ? kKeyLShift : 0u) | (s.RShift ? kKeyRShift : 0u) | (s.LCtrl ? kKeyLCtrl : 0u) |
         (s.RCtrl ? kKeyRCtrl : 0u) | (s.LAlt ? kKeyLAlt : 0u) | (s.RAlt ? kKeyRAlt : 0u) |
         (s.NumLock ? kKeyNumLock : 0u);
}

bool IsModifierScan(int32_t scan) {
  return scan == kScanLShift || scan == kScanRShift || scan == kScanLCtrl || scan == kScanRCtrl ||
         scan == kScanLAlt || scan == kScanRAlt;
}

bool IsNumLockScan(int32_t scan) {
  return (scan >= 71 && scan <= 73) || (scan >= 75 && scan <= 77) || (scan >= 79 && scan <= 83);
}

namespace {

struct TKeyName {
  int32_t scan;
  std::string_view name;
};

// The names a US Windows keyboard layout gives its keys.
// clang-format off
constexpr TKeyName kKeyNames[] = {
    {1, "Esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"},
    {10, "9"}, {11, "0"}, {12, "-"}, {13, "="}, {14, "Backspace"}, {15, "Tab"},
    {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"},
    {24, "O"}, {25, "P"}, {26, "["}, {27, "]"}, {28, "Enter"}, {29, "Ctrl"},
    {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"}, {37, "K"},
    {38, "L"}, {39, ";"}, {40, "'"}, {41, "`"}, {42, "Shift"}, {43, "\\"},
    {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, ","},
    {52, "."}, {53, "/"}, {54, "Right Shift"}, {55, "Num *"}, {56, "Alt"}, {57, "Space"},
    {58, "Caps Lock"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"},
    {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"}, {69, "Pause"}, {70, "Scroll Lock"},
    {71, "Num 7"}, {72, "Num 8"}, {73, "Num 9"}, {74, "Num -"}, {75, "Num 4"}, {76, "Num 5"},
    {77, "Num 6"}, {78, "Num +"}, {79, "Num 1"}, {80, "Num 2"}, {81, "Num 3"}, {82, "Num 0"},
    {83, "Num Del"}, {84, "Sys Req"}, {86, "\\"}, {87, "F11"}, {88, "F12"},
    {284, "Num Enter"}, {285, "Right Ctrl"}, {309, "Num /"}, {311, "Prnt Scrn"},
    {312, "Right Alt"}, {325, "Num Lock"}, {326, "Break"}, {327, "Home"}, {328, "Up"},
    {329, "Page Up"}, {331, "Left"}, {333, "Right"}, {335, "End"}, {336, "Down"},
    {337, "Page Down"}, {338, "Insert"}, {339, "Delete"}, {347, "Left Windows"},
    {348, "Right Windows"}, {349, "Application"},
};
// clang-format on

}  // namespace

std::string KeyDisplayName(int32_t scan) {
  if (scan == 0) return "New map";
  for (const TKeyName& k : kKeyNames)
    if (k.scan == scan) return std::string(k.name);
  return "Key " + std::to_string(scan);
}

const std::array<std::string_view, 27> kLocalFunctionNames = {
    "LeftSelect", "RightSelect", "UpSelect",  "DownSelect", "Reset",       "HEXA",     "NextLine",
    "PriorField", "FieldExit",   "NextField", "Insert",     "Up",          "Down",     "Left",
    "Right",      "BackSpace",   "Delete",    "FieldMinus", "FieldPlus",   "EraseEof", "End",
    "Home",       "Restore",     "",          "EraseField", "ScreenBegin", "ScreenEnd"};

bool IsLocalFunctionName(std::string_view name) {
  for (std::string_view local : kLocalFunctionNames)
    if (EqualsNoCase(name, local)) return true;
  return false;
}

// --- combinations ---

bool TZebKeybMap::Matches(int32_t scan, const TKeyState* state) const {
  if (ScanCode != scan) return false;
  if (state == nullptr) return true;
  if (LShift != state->LShift || RShift != state->RShift || LControl != state->LCtrl ||
      RControl != state->RCtrl || LMenu != state->LAlt || RMenu != state->RAlt)
    return false;
  return !IsNumLockScan(scan) || NumLock == state->NumLock;
}

std::string TZebKeybMap::DisplayName() const {
  if (ScanCode == 0) return "New map";
  std::string out;
  auto word = [&out](bool on, std::string_view text) {
    if (!on) return;
    out += text;
    out += " + ";
  };
  word(LShift, "Left Shift");
  word(RShift, "Right Shift");
  word(LControl, "Left Control");
  word(RControl, "Right Control");
  word(LMenu, "Left Alt");
  word(RMenu, "Right Alt");
  word(NumLock, "Num Lock");
  out += KeyDisplayName(ScanCode);
  if (out.size() > 255) out.resize(255);
  return out;
}

namespace {

template <bool TZebKeybMap::*Field>
constexpr TPropertyDescriptor<TZebKeybMap> MapFlag(std::string_view name) {
  return BooleanProperty<TZebKeybMap>(
      name, [](const TZebKeybMap& m) { return m.*Field; },
      [](TZebKeybMap& m, bool v) { m.*Field = v; });
}

constexpr TPropertyDescriptor<TZebKeybMap> kMapProps[] = {
    MapFlag<&TZebKeybMap::LShift>("LShift"),
    MapFlag<&TZebKeybMap::RShift>("RShift"),
    MapFlag<&TZebKeybMap::LControl>("LControl"),
    MapFlag<&TZebKeybMap::RControl>("RControl"),
    MapFlag<&TZebKeybMap::LMenu>("LMenu"),
    MapFlag<&TZebKeybMap::RMenu>("RMenu"),
    MapFlag<&TZebKeybMap::NumLock>("NumLock"),
    IntegerProperty<TZebKeybMap>(
        "ScanCode", [](const TZebKeybMap& m) { return m.ScanCode; },
        [](TZebKeybMap& m, int32_t v) { m.ScanCode = v; }),
    MapFlag<&TZebKeybMap::ProccessOnKeyUp>("ProccessOnKeyUp"),
};

}  // namespace

TZebKeybMaps::TZebKeybMaps() : TValueCollection<TZebKeybMap>(kMapProps) {}

size_t TZebKeybMaps::AddItem() {
  items_.emplace_back();
  return items_.size() - 1;
}

TZebKeybMap& TZebKeybMaps::Add() {
  return items_.emplace_back();
}

std::string TZebKeybMaps::DisplayName() const {
  std::string out;
  for (const TZebKeybMap& m : items_) {
    if (!out.empty()) out += " or ";
    out += m.DisplayName();
  }
  return out;
}

// --- functions ---

void TZebKeybFunction::SetFunctionName(std::string name) {
  functionName_ = std::move(name);
  if (aidKey_.empty()) aidKey_ = functionName_;
}

void TZebKeybFunction::SetAidKey(std::string aidKey) {
  aidKey_ = std::move(aidKey);
  if (functionName_.empty()) functionName_ = aidKey_;
}

TZebKeybMap& TZebKeybFunction::AddMap(bool lShift, bool rShift, bool lControl, bool rControl,
                                      bool lMenu, bool rMenu, int /*virtualKey*/, int32_t scanCode,
                                      bool numLock) {
  TZebKeybMap& m = keyMaps_.Add();
  m.LShift = lShift;
  m.RShift = rShift;
  m.LControl = lControl;
  m.RControl = rControl;
  m.LMenu = lMenu;
  m.RMenu = rMenu;
  m.ScanCode = scanCode;
  m.NumLock = numLock;
  m.ProccessOnKeyUp = lShift || rShift || lControl || rControl || lMenu || rMenu || numLock;
  return m;
}

std::string TZebKeybFunction::DisplayName() const {
  std::string_view name = Trim(functionName_);
  if (!name.empty()) return std::string(name);
  return keyMaps_.DisplayName();
}

// Raw access for the stream descriptors: a value read is stored as it stands.
struct TFunctionAccess {
  static std::string Name(const TZebKeybFunction& f) { return f.functionName_; }
  static std::string Aid(const TZebKeybFunction& f) { return f.aidKey_; }
};

namespace {

constexpr TPropertyDescriptor<TZebKeybFunction> kFunctionProps[] = {
    StringProperty<TZebKeybFunction>(
        "FunctionName", [](const TZebKeybFunction& f) { return TFunctionAccess::Name(f); },
        [](TZebKeybFunction& f, std::string v) { f.SetFunctionName(std::move(v)); }),
    StringProperty<TZebKeybFunction>(
        "AidKey", [](const TZebKeybFunction& f) { return TFunctionAccess::Aid(f); },
        [](TZebKeybFunction& f, std::string v) { f.SetAidKey(std::move(v)); }),
    BooleanProperty<TZebKeybFunction>(
        "SendToHost", [](const TZebKeybFunction& f) { return f.SendToHost(); },
        [](TZebKeybFunction& f, bool v) { f.SetSendToHost(v); }),
    CollectionProperty<TZebKeybFunction>(
        "KeyMaps", [](const TZebKeybFunction& f) -> const IValueCollection& { return f.KeyMaps(); },
        [](TZebKeybFunction& f) -> IValueCollection& { return f.KeyMaps(); }),
};

}  // namespace

TZebKeybFunctions::TZebKeybFunctions() : TValueCollection<TZebKeybFunction>(kFunctionProps) {}

size_t TZebKeybFunctions::AddItem() {
  items_.emplace_back();
  return items_.size() - 1;
}

TZebKeybFunction& TZebKeybFunctions::Add() {
  return items_.emplace_back();
}

// --- keyboards ---

namespace {

// The unique-name rule: proposed, or what the prompt answers for it while
// it clashes (without regard to case) with one of taken; nothing when the
// prompt gives no usable name. An empty name is no name and never clashes.
std::optional<std::string> UniqueName(std::string proposed,
                                      const std::vector<std::string_view>& taken,
                                      const TNamePrompt& prompt) {
  constexpr int kMaxAsks = 100;  // a prompt that keeps clashing gives up
  for (int asked = 0;; ++asked) {
    bool clash = false;
    if (!proposed.empty())
      for (std::string_view name : taken)
        if (EqualsNoCase(name, proposed)) {
          clash = true;
          break;
        }
    if (!clash) return proposed;
    if (!prompt || asked >= kMaxAsks) return std::nullopt;
    std::optional<std::string> answer = prompt(proposed);
    if (!answer || answer->empty() || *answer == proposed) return std::nullopt;
    proposed = std::move(*answer);
  }
}

std::vector<std::string_view> NamesOf(const TZebKeyboards& keyboards) {
  std::vector<std::string_view> names;
  names.reserve(keyboards.Count());
  for (size_t i = 0; i < keyboards.Count(); ++i)
    names.push_back(keyboards.GetItem(i).KeyboardName());
  return names;
}

}  // namespace

bool TZebKeyboard::SetKeyboardName(const std::string& name) {
  if (collection_ == nullptr) {
    keyboardName_ = name;
    return true;
  }
  std::optional<std::string> unique =
      UniqueName(name, NamesOf(*collection_), collection_->NamePrompt());
  if (!unique) return false;
  keyboardName_ = std::move(*unique);
  return true;
}

void TZebKeyboard::SetReadOnly(bool value) {
  if (collection_ != nullptr && collection_->Reading()) readOnly_ = value;
}

std::string TZebKeyboard::DisplayName() const {
  return keyboardName_.empty() ? std::string("TZebKeyboard") : keyboardName_;
}

TKeyMatch TZebKeyboard::FindKeyMap(int32_t scan, const TKeyState* state) const {
  for (const TZebKeybFunction& f : functions_.Items())
    for (const TZebKeybMap& m : f.KeyMaps().Items())
      if (m.Matches(scan, state)) return {&f, &m};
  return {};
}

std::vector<TKeySetEntry> TZebKeyboard::KeySet() const {
  std::vector<TKeySetEntry> out;
  for (const TZebKeybFunction& f : functions_.Items())
    for (const TZebKeybMap& m : f.KeyMaps().Items()) {
      const TKeyState s{m.LShift, m.RShift, m.LControl, m.RControl, m.LMenu, m.RMenu, false};
      const TKeySetEntry k{m.ScanCode, KeyStateBits(s),
                           IsNumLockScan(m.ScanCode) ? (m.NumLock ? 1u : 0u) : kNumLockAny};
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    }
  return out;
}

bool TZebKeyboard::Assign(const TZebKeyboard& source) {
  if (keyboardName_.empty() && !SetKeyboardName(source.keyboardName_)) return false;
  functions_ = source.functions_;
  return true;
}

namespace {

// A decimal number with an optional sign; fallback when the text is not one.
int32_t DecimalOr(std::string_view text, int32_t fallback) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return fallback;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

// One "Map<i>" value of a keyboard file: flags separated by commas, the scan
// code last.
TZebKeybMap ParseKbdMap(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t comma = text.find(',');
    parts.push_back(Trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  TZebKeybMap m;
  m.ScanCode = DecimalOr(parts.back(), 0);
  bool* flags[] = {&m.LShift, &m.RShift, &m.LControl, &m.RControl,
                   &m.LMenu,  &m.RMenu,  &m.NumLock,  &m.ProccessOnKeyUp};
  for (size_t i = 0; i + 1 < parts.size() && i < std::size(flags); ++i)
    *flags[i] = DecimalOr(parts[i], 0) != 0;
  return m;
}

}  // namespace

bool TZebKeyboard::LoadFromKbdText(std::string_view text, std::string_view displayName) {
  const TZebIniFile ini = TZebIniFile::FromText(text);
  if (!EqualsNoCase(ini.ReadString("Profile", "id", ""), "KBD"))
    throw std::runtime_error("\"" + std::string(displayName) +
                             "\" is not a valid Halvern keyboard file");
  TZebKeybFunctions functions;
  for (const auto& [key, value] : ini.ReadSection("Functions")) {
    if (value.empty()) continue;
    if (functions.Count() >= static_cast<size_t>(kMaxKbdFunctions)) break;
    TZebKeybFunction& f = functions.Add();
    f.SetAidKey(key);
    f.SetFunctionName(ini.ReadString("Functions", value, value));
    f.SetSendToHost(ini.ReadInteger(value, "SendToHost", 0) != 0);
    const int count = std::min(ini.ReadInteger(value, "Count", 0), kMaxKbdCombinations);
    if (count <= 0) continue;
    // The section is read once; within it the first line of a key wins.
    std::unordered_map<std::string, std::string> maps;
    for (auto& [mapKey, mapValue] : ini.ReadSection(f.FunctionName()))
      maps.emplace(LowerAscii(mapKey), std::move(mapValue));
    for (int i = 0; i < count; ++i) {
      auto it = maps.find("map" + std::to_string(i));
      if (it == maps.end() || it->second.empty()) continue;
      f.KeyMaps().Add() = ParseKbdMap(it->second);
    }
  }
  if (!SetKeyboardName(ini.ReadString("Profile", "Description", "Halvern Keyboard"))) return false;
  functions_ = std::move(functions);
  return true;
}

// Raw access for the stream descriptors.
struct TKeyboardAccess {
  static void SetName(TZebKeyboard& k, std::string v) { k.keyboardName_ = std::move(v); }
};

namespace {

constexpr TPropertyDescriptor<TZebKeyboard> kKeyboardProps[] = {
    StringProperty<TZebKeyboard>(
        "KeyboardName", [](const TZebKeyboard& k) { return k.KeyboardName(); },
        [](TZebKeyboard& k, std::string v) { TKeyboardAccess::SetName(k, std::move(v)); }),
    BooleanProperty<TZebKeyboard>(
        "Enabled", [](const TZebKeyboard& k) { return k.Enabled(); },
        [](TZebKeyboard& k, bool v) { k.SetEnabled(v); }),
    BooleanProperty<TZebKeyboard>(
        "ReadOnly", [](const TZebKeyboard& k) { return k.ReadOnly(); },
        [](TZebKeyboard& k, bool v) { k.SetReadOnly(v); }),
    CollectionProperty<TZebKeyboard>(
        "Functions", [](const TZebKeyboard& k) -> const IValueCollection& { return k.Functions(); },
        [](TZebKeyboard& k) -> IValueCollection& { return k.Functions(); }),
};

}  // namespace

TZebKeyboards::TZebKeyboards() : TValueCollection<TZebKeyboard>(kKeyboardProps) {}

size_t TZebKeyboards::AddItem() {
  Add();
  return items_.size() - 1;
}

TZebKeyboard& TZebKeyboards::Add() {
  auto& k = items_.emplace_back(std::make_unique<TZebKeyboard>());
  k->collection_ = this;
  k->index_ = items_.size() - 1;
  return *k;
}

void TZebKeyboards::Delete(size_t index) {
  if (index >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
  Renumber();
}

void TZebKeyboards::Renumber() {
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->index_ = i;
}

// --- maps ---

TZebCustomKeyboardMap::TZebCustomKeyboardMap() : TZebCustomKeyboardMap("TZebCustomKeyboardMap") {}

TZebCustomKeyboardMap::TZebCustomKeyboardMap(std::string section) : section_(std::move(section)) {
  Reset();
}

TZebCustomKeyboardMap::~TZebCustomKeyboardMap() = default;

TZebKeyboard* TZebCustomKeyboardMap::GetActiveKeyboard() {
  if (keyboards_.Count() == 0) return nullptr;
  if (activeIndex_ < 0 || static_cast<size_t>(activeIndex_) >= keyboards_.Count()) activeIndex_ = 0;
  return &keyboards_.GetItem(static_cast<size_t>(activeIndex_));
}

const TZebKeyboard* TZebCustomKeyboardMap::GetActiveKeyboard() const {
  if (keyboards_.Count() == 0) return nullptr;
  size_t i = static_cast<size_t>(activeIndex_);
  if (activeIndex_ < 0 || i >= keyboards_.Count()) i = 0;
  return &keyboards_.GetItem(i);
}

void TZebCustomKeyboardMap::SetActiveIndex(int32_t index) {
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) < keyboards_.Count()) activeIndex_ = index;
}

void TZebCustomKeyboardMap::SetZebProfiles(const std::shared_ptr<TZebProfiles>& store) {
  if (store.get() == boundStore_ && (store == nullptr || !profiles_.expired())) return;
  keyboards_.Clear();
  profiles_ = store;
  boundStore_ = store.get();
  Reset();
  if (!store) return;
  const std::string current = store->GetCurrentProfile(section_);
  for (size_t i = 0; i < keyboards_.Count(); ++i)
    if (EqualsNoCase(keyboards_.GetItem(i).KeyboardName(), current)) {
      activeIndex_ = static_cast<int32_t>(i);
      break;
    }
}

void TZebCustomKeyboardMap::Reset() {
  keyboards_.Clear();
}

void TZebCustomKeyboardMap::WriteData(TValueWriter& writer, std::string_view keyboardName) const {
  TZebKeyboards kept;
  for (size_t i = 0; i < keyboards_.Count(); ++i) {
    const TZebKeyboard& k = keyboards_.GetItem(i);
    if (!keyboardName.empty() && !EqualsNoCase(k.KeyboardName(), keyboardName)) continue;
    if (!k.Enabled() || k.ReadOnly()) continue;
    TZebKeyboard& copy = kept.Add();
    TKeyboardAccess::SetName(copy, k.KeyboardName());
    copy.SetFunctions(k.Functions());
  }
  writer.WriteInteger(1);
  writer.WriteCollection(kept);
  writer.WriteInteger(activeIndex_);
}

namespace {

// The keyboards of a map stream or profile entry: version 1 and the
// collection. Anything else raises.
void ReadKeyboards(TValueReader& reader, TZebKeyboards& into) {
  if (reader.ReadInteger() != 1) throw std::runtime_error("Unknown keyboard map version");
  into.SetReading(true);
  reader.ReadCollection(into);
  into.SetReading(false);
}

}  // namespace

void TZebCustomKeyboardMap::ReadData(TValueReader& reader) {
  TZebKeyboards read;
  ReadKeyboards(reader, read);
  const int32_t active = reader.ReadInteger();

  // Resolve every name before the map changes, so a refused name leaves it
  // as it was.
  std::vector<std::string> names;
  std::vector<std::string_view> taken;
  for (size_t i = 0; i < keyboards_.Count(); ++i)
    if (keyboards_.GetItem(i).ReadOnly()) taken.push_back(keyboards_.GetItem(i).KeyboardName());
  names.reserve(read.Count());
  for (size_t i = 0; i < read.Count(); ++i) {
    std::optional<std::string> name =
        UniqueName(read.GetItem(i).KeyboardName(), taken, keyboards_.NamePrompt());
    if (!name) throw std::runtime_error("Keyboard map reading abandoned");
    names.push_back(std::move(*name));
    taken.push_back(names.back());
  }

  for (size_t i = keyboards_.Count(); i-- > 0;)
    if (!keyboards_.GetItem(i).ReadOnly()) keyboards_.Delete(i);
  for (size_t i = 0; i < read.Count(); ++i) {
    TZebKeyboard& k = keyboards_.Add();
    TKeyboardAccess::SetName(k, names[i]);
    k.SetFunctions(read.GetItem(i).Functions());
  }
  activeIndex_ = active < 0 || static_cast<size_t>(active) >= keyboards_.Count() ? 0 : active;
}

bool TZebCustomKeyboardMap::LoadFromStream(std::span<const uint8_t> bytes) {
  try {
    TValueReader reader(bytes);
    ReadData(reader);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> TZebCustomKeyboardMap::SaveToStream() const {
  std::vector<uint8_t> out;
  TValueWriter writer(out);
  WriteData(writer, {});
  return out;
}

void TZebCustomKeyboardMap::LoadProfiles() {
  const std::shared_ptr<TZebProfiles> store = Profiles();
  if (!store) return;
  try {
    const std::vector<std::string> entries = store->ListProfiles(section_);
    activeIndex_ = 0;
    const std::string current = store->GetCurrentProfile(section_);
    for (const std::string& entry : entries) {
      const std::vector<uint8_t> data = store->LoadProfile(section_, entry);
      TValueReader reader(data);
      TZebKeyboards read;
      ReadKeyboards(reader, read);
      if (read.Count() == 0) continue;
      TZebKeyboard& k = keyboards_.Add();
      if (!k.Assign(read.GetItem(0))) {
        keyboards_.Delete(keyboards_.Count() - 1);
        return;
      }
      if (k.KeyboardName() == current) activeIndex_ = static_cast<int32_t>(keyboards_.Count() - 1);
    }
  } catch (const std::exception&) {
  }
}

TZebKeyboard* TZebCustomKeyboardMap::AddKeyboard(const std::string& name) {
  TZebKeyboard& k = keyboards_.Add();
  if (k.SetKeyboardName(name)) return &k;
  keyboards_.Delete(keyboards_.Count() - 1);
  return nullptr;
}

std::vector<TKeySetEntry> TZebCustomKeyboardMap::KeySet() const {
  const TZebKeyboard* k = GetActiveKeyboard();
  return k ? k->KeySet() : std::vector<TKeySetEntry>{};
}

// --- the built-in keyboards ---

namespace {

struct TBuiltinFunction {
  std::string_view name, aid;
  bool host;
  // Combinations separated by ";": modifiers "LS+", "RS+", "LC+", "RC+",
  // "LM+", "RM+" before the scan code.
  std::string_view keys;
};

// clang-format off
constexpr TBuiltinFunction kPf[] = {
    {"PF1", "PF1", true, "59"}, {"PF2", "PF2", true, "60"}, {"PF3", "PF3", true, "61"},
    {"PF4", "PF4", true, "62"}, {"PF5", "PF5", true, "63"}, {"PF6", "PF6", true, "64"},
    {"PF7", "PF7", true, "65"}, {"PF8", "PF8", true, "66"}, {"PF9", "PF9", true, "67"},
    {"PF10", "PF10", true, "68"}, {"PF11", "PF11", true, "87"}, {"PF12", "PF12", true, "88"},
    {"PF13", "PF13", true, "LS+59"}, {"PF14", "PF14", true, "LS+60"},
    {"PF15", "PF15", true, "LS+61"}, {"PF16", "PF16", true, "LS+62"},
    {"PF17", "PF17", true, "LS+63"}, {"PF18", "PF18", true, "LS+64"},
    {"PF19", "PF19", true, "LS+65"}, {"PF20", "PF20", true, "LS+66"},
    {"PF21", "PF21", true, "LS+67"}, {"PF22", "PF22", true, "LS+68"},
    {"PF23", "PF23", true, "LS+87"}, {"PF24", "PF24", true, "LS+88"},
};

constexpr TBuiltinFunction kArrows[] = {
    {"Up", "Up", false, "328;72"}, {"Down", "Down", false, "336;80"},
    {"Left", "Left", false, "331;75"}, {"Right", "Right", false, "333;77"},
    {"Up & Select", "UpSelect", false, "LS+328;LS+72"},
    {"Down & Select", "DownSelect", false, "LS+336;LS+80"},
    {"Left & Select", "LeftSelect", false, "LS+331;LS+75"},
    {"Right & Select", "RightSelect", false, "LS+333;LS+77"},
};

constexpr TBuiltinFunction k3270Head[] = {
    {"Clear", "Clear", true, "69"},
};
// On 3270 the page keys page as the host's applications do: PF7 back, PF8
// forward (the keypad's with Num Lock off too).
constexpr TBuiltinFunction k3270PageKeys[] = {
    {"PF7", "PF7", true, "329;73"},
    {"PF8", "PF8", true, "337;81"},
};
constexpr TBuiltinFunction k3270Tail[] = {
    {"PA1", "PA1", true, "LC+59"}, {"PA2", "PA2", true, "LC+60"}, {"PA3", "PA3", true, "LC+61"},
    {"Field Mark", "FieldMark", false, "LC+33"},
    {"Erase End Of Field", "EraseEof", false, "LM+335"},
    {"Reset", "Reset", false, "LC+29;LC+19"},
    {"Dup", "Dup", false, "LC+32"},
    {"System Request", "SysReq", true, "LM+311;LM+55;LM+0"},
    {"Enter", "Enter", true, "28;284"},
};
constexpr TBuiltinFunction k3270End[] = {
    {"Insert", "Insert", false, "338"},
    {"Delete", "Delete", false, "339"},
    {"Back Space", "BackSpace", false, "14"},
    {"Beginning Of Screen", "ScreenBegin", false, "RC+327;RC+71"},
    {"End Of Screen", "ScreenEnd", false, "RC+335"},
    {"New Line", "NextLine", false, "RS+28;RC+28"},
    {"Prior Field", "PriorField", false, "LS+15;RS+15"},
    {"Next Field", "NextField", false, "15"},
    {"Home", "Home", false, "327;71"},
    {"End", "End", false, "335;79"},
    {"Erase Input", "EraseInput", false, "RC+18"},
    {"ATTN", "ATTN", true, "LC+30"},
};

constexpr TBuiltinFunction k5250Head[] = {
    {"Help", "Help", true, "69"},
    {"Home", "Home", false, "327;71"},
    {"Roll Down", "PgDown", true, "337;81"},
    {"Roll Up", "PgUp", true, "329;73"},
    {"Field Minus", "FieldMinus", false, "74"},
    {"Field Exit", "FieldExit", false, "78"},
    {"Erase End Of Field", "EraseEof", false, "LC+335"},
    {"System Request", "SysReq", true, "LM+87"},
    {"Test Request", "TestReq", true, "LM+14"},
};
constexpr TBuiltinFunction k5250Mid[] = {
    {"PA1", "PA1", true, "LM+338"}, {"PA2", "PA2", true, "LM+327"}, {"PA3", "PA3", true, "LM+329"},
    {"New Line", "NextLine", false, "LS+28"},
    {"Erase End Of Line", "EraseEol", false, "LS+335"},
    {"Enter", "Enter", true, "284;28"},
    {"Page Up", "PgUp", true, "329;73"},
    {"Page Down", "PgDown", true, "337;81"},
    {"Page Left", "PgLeft", true, "LS+329;LS+73"},
    {"Page Right", "PgRight", true, "LS+337;LS+81"},
};
constexpr TBuiltinFunction k5250End[] = {
    {"Insert", "Insert", false, "338"},
    {"Delete", "Delete", false, "339"},
    {"BackSpace", "BackSpace", false, "14"},
    {"Beginning Of Screen", "ScreenBegin", false, "LC+327;LC+71"},
    {"End Of Screen", "ScreenEnd", false, "LC+335;LC+79"},
    {"Next Line", "NextLine", false, "RS+28"},
    {"Prior Field", "PriorField", false, "RS+15;LS+15"},
    {"Next Field", "NextField", false, "15"},
    {"Home", "Home", false, "327;71"},
    {"End", "End", false, "335;79"},
    {"Erase Input", "EraseInput", false, "RC+18"},
    {"Erase Eof", "EraseEof", false, "RM+335;RM+79"},
    {"ATTN", "ATTN", true, "LC+30"},
    {"Print", "Print", true, "311"},
    {"Reset", "Reset", false, "LC+29;LC+19"},
};
// clang-format on

void AddKeys(TZebKeybFunction& f, std::string_view keys) {
  while (!keys.empty()) {
    size_t end = keys.find(';');
    std::string_view key = keys.substr(0, end);
    keys = end == std::string_view::npos ? std::string_view{} : keys.substr(end + 1);
    bool flags[6] = {};
    static constexpr std::string_view kPrefixes[6] = {"LS+", "RS+", "LC+", "RC+", "LM+", "RM+"};
    for (bool found = true; found;) {
      found = false;
      for (int i = 0; i < 6; ++i)
        if (key.starts_with(kPrefixes[i])) {
          flags[i] = true;
          key.remove_prefix(3);
          found = true;
        }
    }
    f.AddMap(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], 0, DecimalOr(key, 0),
             false);
  }
}

void AddBuiltin(TZebKeyboard& keyboard, std::span<const TBuiltinFunction> table) {
  for (const TBuiltinFunction& b : table) {
    TZebKeybFunction& f = keyboard.AddFunction();
    f.SetFunctionName(std::string(b.name));
    f.SetAidKey(std::string(b.aid));
    f.SetSendToHost(b.host);
    AddKeys(f, b.keys);
  }
}

// More keys for functions the keyboard has already (by name).
void AddBuiltinKeys(TZebKeyboard& keyboard, std::span<const TBuiltinFunction> table) {
  for (const TBuiltinFunction& b : table)
    for (size_t i = 0; i < keyboard.FunctionCount(); ++i)
      if (keyboard.GetFunction(i).FunctionName() == b.name)
        AddKeys(keyboard.GetFunction(i), b.keys);
}

TZebKeyboard& AddDefault(TZebKeyboards& keyboards) {
  TZebKeyboard& k = keyboards.Add();
  TKeyboardAccess::SetName(k, "Default");
  keyboards.SetReading(true);
  k.SetReadOnly(true);
  keyboards.SetReading(false);
  return k;
}

}  // namespace

void BuildDefault3270(TZebKeyboards& keyboards) {
  TZebKeyboard& k = AddDefault(keyboards);
  AddBuiltin(k, k3270Head);
  AddBuiltin(k, kPf);
  AddBuiltinKeys(k, k3270PageKeys);
  AddBuiltin(k, k3270Tail);
  AddBuiltin(k, kArrows);
  AddBuiltin(k, k3270End);
}

void BuildDefault5250(TZebKeyboards& keyboards) {
  TZebKeyboard& k = AddDefault(keyboards);
  AddBuiltin(k, k5250Head);
  AddBuiltin(k, kPf);
  AddBuiltin(k, k5250Mid);
  AddBuiltin(k, kArrows);
  AddBuiltin(k, k5250End);
}

TZeb3270KeyboardMap::TZeb3270KeyboardMap() : TZebCustomKeyboardMap("TZeb3270KeyboardMap") {
  Reset();
}

void TZeb3270KeyboardMap::Reset() {
  TZebCustomKeyboardMap::Reset();
  BuildDefault3270(Keyboards());
  SetActiveIndex(0);
  if (Profiles()) LoadProfiles();
}

TZeb5250KeyboardMap::TZeb5250KeyboardMap() : TZebCustomKeyboardMap("TZeb5250KeyboardMap") {
  Reset();
}

void TZeb5250KeyboardMap::Reset() {
  TZebCustomKeyboardMap::Reset();
  BuildDefault5250(Keyboards());
  SetActiveIndex(0);
  if (Profiles()) LoadProfiles();
}

}  // namespace zeb
