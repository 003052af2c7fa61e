// Keyboard maps: which physical key combination calls which named function.
// A function is a host function (an AID key the hook sends to the host) or a
// local function (an editing function of the emulator control). A map holds
// named keyboards, one of them active; a keyboard holds functions; a function
// holds the key combinations that call it. The 3270 and 5250 maps build their
// own read-only keyboard "Default"; other keyboards come from the map stream,
// from stored profiles, from a keyboard (.kbd) file or from the configuration
// loader (Clear, AddKeyboard, AddFunction, AddMap, SetActiveIndex).
//
// Scan codes are Windows set-1 scan codes with 0x100 added for an extended
// (E0) key: Up on the arrow block is 328, Up on the keypad 72.
//
// Threads: a map and everything in it belong to the strand of the session
// form that owns its hook; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebKeys.h"  // kHostAidKeyNames, IsHostAidKey
#include "engine/uZebValueCollection.h"

namespace zeb {

class TZebProfiles;

// The keyboard state of a key event: which modifier keys are down, and
// whether Num Lock is on.
struct TKeyState {
  bool LShift = false, RShift = false, LCtrl = false, RCtrl = false, LAlt = false, RAlt = false,
       NumLock = false;
  bool operator==(const TKeyState&) const = default;
};

// The modifier bits of the widget's key messages and of the key set.
// kKeyNumLock carries the Num Lock state where one value holds both.
enum : unsigned {
  kKeyLShift = 1,
  kKeyRShift = 2,
  kKeyLCtrl = 4,
  kKeyRCtrl = 8,
  kKeyLAlt = 16,
  kKeyRAlt = 32,
  kKeyNumLock = 64,
  kKeyModifierBits = 63,  // the six modifier keys
  kKeyAllBits = 127,
};
TKeyState KeyStateFromBits(unsigned bits);
unsigned KeyStateBits(const TKeyState& state);
// The state of a key message: the six modifier bits and the Num Lock state.
inline TKeyState KeyStateOf(unsigned mods, bool numLock) {
  return KeyStateFromBits((mods & kKeyModifierBits) | (numLock ? kKeyNumLock : 0u));
}

// The scan codes of the modifier keys themselves.
inline constexpr int32_t kScanLShift = 42, kScanRShift = 54, kScanLCtrl = 29, kScanRCtrl = 285,
                         kScanLAlt = 56, kScanRAlt = 312;
// True for Shift, Control and Alt, left or right.
bool IsModifierScan(int32_t scan);
// True for the keypad keys whose meaning follows Num Lock: scan codes 71 to
// 73, 75 to 77 and 79 to 83 (not their extended twins).
bool IsNumLockScan(int32_t scan);

// The name of a key as a US Windows keyboard names it ("Esc", "F1", "Num 8",
// "Num Enter", "Right Ctrl", "Prnt Scrn", "Page Up", ...); "New map" for 0;
// "Key <n>" for a scan code the table does not name.
std::string KeyDisplayName(int32_t scan);

// The local functions the emulator control carries out by name (compared
// without regard to case); any other non-host name does nothing there.
extern const std::array<std::string_view, 27> kLocalFunctionNames;
bool IsLocalFunctionName(std::string_view name);

// Asked when a keyboard name clashes with another of its collection: the
// answer is the new name to try; no answer (or an empty one, or the proposed
// name again) abandons the operation that set the name, silently.
using TNamePrompt = std::function<std::optional<std::string>(const std::string& proposed)>;

// One key combination.
struct TZebKeybMap {
  bool LShift = false, RShift = false, LControl = false, RControl = false, LMenu = false,
       RMenu = false;
  bool NumLock = false;  // the Num Lock state a keypad key requires
  int32_t ScanCode = 0;
  bool ProccessOnKeyUp = false;  // stored and loaded; the lookup ignores it

  // The combination matches a key event: same scan code, the six modifier
  // flags equal to the state's keys, and for a keypad key (IsNumLockScan)
  // NumLock equal to the state's. Without a state the scan code decides.
  bool Matches(int32_t scan, const TKeyState* state) const;
  // "Left Shift + F1" and so on; "New map" for scan code 0.
  std::string DisplayName() const;
  bool operator==(const TZebKeybMap&) const = default;
};

// The combinations of a function, in order.
class TZebKeybMaps : public TValueCollection<TZebKeybMap> {
 public:
  TZebKeybMaps();
  size_t Count() const override { return items_.size(); }
  void Clear() override { items_.clear(); }
  size_t AddItem() override;
  TZebKeybMap& Add();
  const TZebKeybMap& GetItem(size_t index) const { return items_.at(index); }
  TZebKeybMap& GetItem(size_t index) { return items_.at(index); }
  const std::vector<TZebKeybMap>& Items() const { return items_; }
  // The combinations' display names joined by " or ".
  std::string DisplayName() const;

 protected:
  const TZebKeybMap& ItemAt(size_t index) const override { return items_[index]; }
  TZebKeybMap& ItemAt(size_t index) override { return items_[index]; }

 private:
  std::vector<TZebKeybMap> items_;
};

// A named function and the combinations that call it.
class TZebKeybFunction {
 public:
  const std::string& FunctionName() const { return functionName_; }
  const std::string& AidKey() const { return aidKey_; }
  bool SendToHost() const { return sendToHost_; }
  // Each stores its value and, when the other one is empty, stores it there
  // too.
  void SetFunctionName(std::string name);
  void SetAidKey(std::string aidKey);
  void SetSendToHost(bool value) { sendToHost_ = value; }

  const TZebKeybMaps& KeyMaps() const { return keyMaps_; }
  TZebKeybMaps& KeyMaps() { return keyMaps_; }
  void SetKeyMaps(const TZebKeybMaps& maps) { keyMaps_ = maps; }
  // Appends a combination; the virtual-key code is accepted and not kept.
  // ProccessOnKeyUp is set when any modifier flag or NumLock is.
  TZebKeybMap& AddMap(bool lShift, bool rShift, bool lControl, bool rControl, bool lMenu,
                      bool rMenu, int virtualKey, int32_t scanCode, bool numLock);

  // FunctionName trimmed, or the combinations' display name when that is empty.
  std::string DisplayName() const;

 private:
  friend struct TFunctionAccess;
  std::string functionName_, aidKey_;
  bool sendToHost_ = false;
  TZebKeybMaps keyMaps_;
};

// The functions of a keyboard, in order.
class TZebKeybFunctions : public TValueCollection<TZebKeybFunction> {
 public:
  TZebKeybFunctions();
  size_t Count() const override { return items_.size(); }
  void Clear() override { items_.clear(); }
  size_t AddItem() override;
  // The reference holds until the next Add.
  TZebKeybFunction& Add();
  const TZebKeybFunction& GetItem(size_t index) const { return items_.at(index); }
  TZebKeybFunction& GetItem(size_t index) { return items_.at(index); }
  const std::vector<TZebKeybFunction>& Items() const { return items_; }
  std::string DisplayName() const { return {}; }

 protected:
  const TZebKeybFunction& ItemAt(size_t index) const override { return items_[index]; }
  TZebKeybFunction& ItemAt(size_t index) override { return items_[index]; }

 private:
  std::vector<TZebKeybFunction> items_;
};

// What a key event calls: the combination and the function that owns it.
struct TKeyMatch {
  const TZebKeybFunction* Function = nullptr;
  const TZebKeybMap* Map = nullptr;
  explicit operator bool() const { return Map != nullptr; }
};

// One entry of the key set the widget decides on: a key event (scan code,
// the six modifier bits, Num Lock) is mapped when an entry has its scan code
// and modifier bits and a NumLock of the event's state or kNumLockAny.
// Keypad keys (IsNumLockScan) have 0 or 1, every other key kNumLockAny.
inline constexpr unsigned kNumLockAny = 2;
struct TKeySetEntry {
  int32_t Scan = 0;
  unsigned Mods = 0;     // kKeyLShift .. kKeyRAlt
  unsigned NumLock = 0;  // 0 off, 1 on, kNumLockAny
  bool operator==(const TKeySetEntry&) const = default;
};

class TZebKeyboards;

class TZebKeyboard {
 public:
  TZebKeyboard() = default;
  TZebKeyboard(const TZebKeyboard&) = delete;
  TZebKeyboard& operator=(const TZebKeyboard&) = delete;

  const std::string& KeyboardName() const { return keyboardName_; }
  // Stores the name unless it clashes, without regard to case, with the name
  // of a keyboard of the same collection (this one included); then the
  // collection's prompt is asked. False when the prompt gave no name: the
  // name is left as it was.
  bool SetKeyboardName(const std::string& name);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  bool ReadOnly() const { return readOnly_; }
  // Takes effect only while the keyboard is being read from a stream.
  void SetReadOnly(bool value);
  // KeyboardName, or "Keyboard<n>"-style default text when it is empty.
  std::string DisplayName() const;

  const TZebKeybFunctions& Functions() const { return functions_; }
  TZebKeybFunctions& Functions() { return functions_; }
  void SetFunctions(const TZebKeybFunctions& functions) { functions_ = functions; }
  TZebKeybFunction& AddFunction() { return functions_.Add(); }
  size_t FunctionCount() const { return functions_.Count(); }
  TZebKeybFunction& GetFunction(size_t index) { return functions_.GetItem(index); }
  const TZebKeybFunction& GetFunction(size_t index) const { return functions_.GetItem(index); }

  // The first combination (functions in order, then their combinations in
  // order) that matches the key event; see TZebKeybMap::Matches. Allocates
  // nothing.
  TKeyMatch FindKeyMap(int32_t scan, const TKeyState* state) const;
  TKeyMatch FindKeyMap(int32_t scan, const TKeyState& state) const {
    return FindKeyMap(scan, &state);
  }
  // Every mapped combination as a key-set entry, without duplicates, in
  // keyboard order: exactly the events FindKeyMap finds.
  std::vector<TKeySetEntry> KeySet() const;

  // Copies the functions and, when this keyboard's name is empty, the name
  // (through the unique-name rule). False when the name prompt gave none.
  bool Assign(const TZebKeyboard& source);

  // Replaces functions and name by those of a keyboard (.kbd) file's text.
  // displayName names the file in the error: std::runtime_error
  // "\"<displayName>\" is not a valid Halvern keyboard file" when the text
  // has no [Profile] id=KBD; the keyboard is then unchanged. False (and the
  // keyboard unchanged) when the name prompt gave no name. At most
  // kMaxKbdFunctions functions and kMaxKbdCombinations combinations per
  // function are read.
  bool LoadFromKbdText(std::string_view text, std::string_view displayName);
  static constexpr int kMaxKbdFunctions = 512;
  static constexpr int kMaxKbdCombinations = 256;

 private:
  friend class TZebKeyboards;
  friend struct TKeyboardAccess;
  TZebKeyboards* collection_ = nullptr;
  size_t index_ = 0;
  std::string keyboardName_;
  bool enabled_ = true;
  bool readOnly_ = false;
  TZebKeybFunctions functions_;
};

// The keyboards of a map, in order. Keyboards keep their addresses.
class TZebKeyboards : public TValueCollection<TZebKeyboard> {
 public:
  TZebKeyboards();
  TZebKeyboards(const TZebKeyboards&) = delete;
  TZebKeyboards& operator=(const TZebKeyboards&) = delete;

  size_t Count() const override { return items_.size(); }
  void Clear() override { items_.clear(); }
  size_t AddItem() override;
  // A new enabled, writable keyboard with an empty name.
  TZebKeyboard& Add();
  void Delete(size_t index);
  TZebKeyboard& GetItem(size_t index) { return *items_.at(index); }
  const TZebKeyboard& GetItem(size_t index) const { return *items_.at(index); }

  // Asked on a name clash; the default answers no name.
  void SetNamePrompt(TNamePrompt prompt) { prompt_ = std::move(prompt); }
  const TNamePrompt& NamePrompt() const { return prompt_; }
  // While set, SetReadOnly of the keyboards takes effect.
  void SetReading(bool reading) { reading_ = reading; }
  bool Reading() const { return reading_; }

 protected:
  const TZebKeyboard& ItemAt(size_t index) const override { return *items_[index]; }
  TZebKeyboard& ItemAt(size_t index) override { return *items_[index]; }

 private:
  void Renumber();
  std::vector<std::unique_ptr<TZebKeyboard>> items_;
  TNamePrompt prompt_;
  bool reading_ = false;
};

class TZebCustomKeyboardMap {
 public:
  TZebCustomKeyboardMap();
  virtual ~TZebCustomKeyboardMap();
  TZebCustomKeyboardMap(const TZebCustomKeyboardMap&) = delete;
  TZebCustomKeyboardMap& operator=(const TZebCustomKeyboardMap&) = delete;

  TZebKeyboards& Keyboards() { return keyboards_; }
  const TZebKeyboards& Keyboards() const { return keyboards_; }
  size_t Count() const { return keyboards_.Count(); }

  // The keyboard at ActiveIndex (the first when the index is past the end);
  // nullptr when the map has no keyboard.
  TZebKeyboard* GetActiveKeyboard();
  const TZebKeyboard* GetActiveKeyboard() const;
  int32_t ActiveIndex() const { return activeIndex_; }
  // Taken only when less than Count; a negative index counts as 0.
  void SetActiveIndex(int32_t index);

  // The profile section: the map's own class name.
  const std::string& ProfileSection() const { return section_; }
  // Binds a profile store (or none); see LoadProfiles. The map keeps a weak
  // reference.
  void SetZebProfiles(const std::shared_ptr<TZebProfiles>& store);

  // Base: removes all keyboards. The 3270 and 5250 maps: their built-in
  // keyboard, ActiveIndex 0, then the stored keyboards when a store is bound.
  virtual void Reset();
  // The map stream (version 1): reads everything first and changes the map
  // only when all of it was read; raises EReadError or std::runtime_error
  // otherwise (a version other than 1 included).
  virtual void ReadData(TValueReader& reader);
  // Writes the writable, enabled keyboards (only the one named keyboardName
  // when that is not empty), then ActiveIndex.
  virtual void WriteData(TValueWriter& writer, std::string_view keyboardName) const;
  // ReadData over bytes; every failure is swallowed (false), the map unchanged.
  bool LoadFromStream(std::span<const uint8_t> bytes);
  std::vector<uint8_t> SaveToStream() const;
  // Appends the keyboards of the bound profile store; failures end it silently.
  void LoadProfiles();

  // Asked on keyboard-name clashes (forwarded to the keyboards).
  void SetNamePrompt(TNamePrompt prompt) { keyboards_.SetNamePrompt(std::move(prompt)); }

  // For the configuration loader.
  void Clear() { keyboards_.Clear(); }
  // A new writable keyboard named name (unique-name rule): nullptr when the
  // name prompt gave no name (nothing is added then).
  TZebKeyboard* AddKeyboard(const std::string& name);

  // The key set of the active keyboard (empty without one).
  std::vector<TKeySetEntry> KeySet() const;

 protected:
  explicit TZebCustomKeyboardMap(std::string section);
  std::shared_ptr<TZebProfiles> Profiles() const { return profiles_.lock(); }

 private:
  TZebKeyboards keyboards_;
  int32_t activeIndex_ = 0;
  std::weak_ptr<TZebProfiles> profiles_;
  const TZebProfiles* boundStore_ = nullptr;  // identity of the bound store
  std::string section_;
};

class TZeb3270KeyboardMap : public TZebCustomKeyboardMap {
 public:
  TZeb3270KeyboardMap();
  void Reset() override;
};

class TZeb5250KeyboardMap : public TZebCustomKeyboardMap {
 public:
  TZeb5250KeyboardMap();
  void Reset() override;
};

// Adds the built-in read-only keyboard "Default" of each kind to keyboards.
void BuildDefault3270(TZebKeyboards& keyboards);
void BuildDefault5250(TZebKeyboards& keyboards);

}  // namespace zeb
