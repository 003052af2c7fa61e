// The key hook of a session form: every key event of the form's widget
// passes here first. A key that the active keyboard of the session kind's
// map calls is swallowed and handed on by name, a host function to OnAidKey
// and a local function to OnLocalKey; every other key passes unchanged.
// Shift, Control and Alt fire their own mapping only on their release, and
// only when no mapped key fired while they were held.
//
// Threads: the hook, its maps and its handlers run on the strand of the
// session form that owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "view/uZebKbdMap.h"

namespace zeb {

class TZebComApi;
class TZebProfiles;

enum class TKbdKind : uint8_t { kbd5250, kbd3270 };

class TZebAidHook {
 public:
  TZebAidHook();
  ~TZebAidHook();
  TZebAidHook(const TZebAidHook&) = delete;
  TZebAidHook& operator=(const TZebAidHook&) = delete;

  // Handlers; the answer is not used. Exceptions they raise reach the caller
  // of KeyEvent.
  std::function<bool(const std::string&)> OnAidKey, OnLocalKey;

  // One key event: scan is the set-1 scan code (+256 for an extended key),
  // down false for a release, state the keys held and Num Lock, repeat true
  // for a key-down the keyboard repeats. True when the hook took the key (it
  // must not be typed); false when it passes. A repeated Shift, Control or
  // Alt changes nothing: a mapped key fired while it was held still keeps
  // its release from firing.
  bool KeyEvent(uint16_t scan, bool down, const TKeyState& state, bool repeat = false);

  // The stored flag, effective only while a session is bound and connected.
  bool Active() const;
  void SetActive(bool value) { active_ = value; }
  // The owner's focus: keys are taken only while it is set (default true).
  bool Focused() const { return focused_; }
  void SetFocused(bool value) { focused_ = value; }

  // Binds the session (not owned; the owner binds none before the session
  // goes); a new session chooses the keyboard kind by its Kind ("TN3270" in
  // any case: kbd3270, else kbd5250).
  void SetSession(TZebComApi* session);
  TZebComApi* Session() const { return session_; }

  TKbdKind KbdKind() const { return kbdKind_; }
  void SetKbdKind(TKbdKind kind);
  TZeb3270KeyboardMap& Map3270() { return *map3270_; }
  TZeb5250KeyboardMap& Map5250() { return *map5250_; }
  // Map3270 for kbd3270, else Map5250.
  TZebCustomKeyboardMap& ActiveMap() { return *activeMap_; }
  const TZebCustomKeyboardMap& ActiveMap() const { return *activeMap_; }

  // The profile store (kept weakly) for both maps, or none.
  void SetZebProfiles(const std::shared_ptr<TZebProfiles>& store);
  const std::string& SubKey() const { return subKey_; }

  // The form's stored map streams.
  std::vector<uint8_t> Kbd3270() const { return map3270_->SaveToStream(); }
  std::vector<uint8_t> Kbd5250() const { return map5250_->SaveToStream(); }
  void SetKbd3270(std::span<const uint8_t> bytes) { map3270_->LoadFromStream(bytes); }
  void SetKbd5250(std::span<const uint8_t> bytes) { map5250_->LoadFromStream(bytes); }

  // The key set of the active keyboard of ActiveMap while the hook is
  // Active, else none: what the widget swallows.
  std::vector<TKeySetEntry> KeySet() const;

 private:
  TKeyMatch Lookup(int32_t scan) const;
  void Fire(const TZebKeybFunction& function);

  bool active_ = false;
  bool focused_ = true;
  TKeyState keyState_{};  // captured at the last key-down
  bool modifierUsed_ = false;
  TZebComApi* session_ = nullptr;
  TKbdKind kbdKind_ = TKbdKind::kbd3270;
  std::string subKey_ = "ZebAidHook";
  std::unique_ptr<TZeb3270KeyboardMap> map3270_;
  std::unique_ptr<TZeb5250KeyboardMap> map5250_;
  TZebCustomKeyboardMap* activeMap_ = nullptr;
};

}  // namespace zeb
