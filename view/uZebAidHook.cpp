#include "uZebAidHook.h"

#include "engine/uZebComApi.h"
#include "platform/uZebAscii.h"

namespace zeb {

TZebAidHook::TZebAidHook()
    : map3270_(std::make_unique<TZeb3270KeyboardMap>()),
      map5250_(std::make_unique<TZeb5250KeyboardMap>()) {
  SetKbdKind(TKbdKind::kbd3270);
}

TZebAidHook::~TZebAidHook() = default;

bool TZebAidHook::Active() const {
  return active_ && session_ != nullptr && session_->IsConnected();
}

void TZebAidHook::SetSession(TZebComApi* session) {
  if (session != nullptr && session != session_)
    SetKbdKind(EqualsNoCase(session->Kind(), "TN3270") ? TKbdKind::kbd3270 : TKbdKind::kbd5250);
  session_ = session;
}

void TZebAidHook::SetKbdKind(TKbdKind kind) {
  activeMap_ = kind == TKbdKind::kbd3270 ? static_cast<TZebCustomKeyboardMap*>(map3270_.get())
                                         : static_cast<TZebCustomKeyboardMap*>(map5250_.get());
  kbdKind_ = kind;
}

void TZebAidHook::SetZebProfiles(const std::shared_ptr<TZebProfiles>& store) {
  map5250_->SetZebProfiles(store);
  map3270_->SetZebProfiles(store);
}

TKeyMatch TZebAidHook::Lookup(int32_t scan) const {
  const TZebKeyboard* keyboard = activeMap_->GetActiveKeyboard();
  if (keyboard == nullptr) return {};
  return keyboard->FindKeyMap(scan, keyState_);
}

void TZebAidHook::Fire(const TZebKeybFunction& function) {
  // The name is copied: a handler may change the keyboards.
  const std::string name = function.AidKey();
  if (function.SendToHost()) {
    if (OnAidKey) OnAidKey(name);
  } else if (OnLocalKey) {
    OnLocalKey(name);
  }
}

bool TZebAidHook::KeyEvent(uint16_t scan, bool down, const TKeyState& state, bool repeat) {
  if (!Active() || !focused_) return false;
  const bool modifier = IsModifierScan(scan);
  if (down && repeat && modifier) return false;
  if (!down) {
    // A release: only Shift, Control and Alt act on it, and only when no
    // mapped key fired while they were held.
    if (!modifier || modifierUsed_) return false;
    modifierUsed_ = true;
    const TKeyMatch match = Lookup(scan);
    modifierUsed_ = false;
    if (!match) return false;
    Fire(*match.Function);
    return true;
  }
  keyState_ = state;
  if (modifier) {
    // The key being pressed counts as down in the state its release is
    // looked up with.
    switch (scan) {
      case kScanLShift:
        keyState_.LShift = true;
        break;
      case kScanRShift:
        keyState_.RShift = true;
        break;
      case kScanLCtrl:
        keyState_.LCtrl = true;
        break;
      case kScanRCtrl:
        keyState_.RCtrl = true;
        break;
      case kScanLAlt:
        keyState_.LAlt = true;
        break;
      case kScanRAlt:
        keyState_.RAlt = true;
        break;
    }
    modifierUsed_ = false;
    return false;
  }
  const TKeyMatch match = Lookup(scan);
  modifierUsed_ = false;
  if (!match) return false;
  // Set before firing: a handler may send keys of its own.
  modifierUsed_ = true;
  Fire(*match.Function);
  return true;
}

std::vector<TKeySetEntry> TZebAidHook::KeySet() const {
  if (!Active()) return {};
  return activeMap_->KeySet();
}

}  // namespace zeb
