// TZebCustomEmulator: input inhibit (X-LOCK), the typeahead queue, the checks
// before an AID key is sent, the collection of edited cells, the system
// request command and the rebuild from the host.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "engine/uZebComApi.h"
#include "view/uZebCustomEmulator.h"

namespace zeb {

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

std::string TrimRightBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// ---------------------------------------------------------------- inhibit

void TZebCustomEmulator::InhibitInput(std::string_view text, int code) {
  if (!inputInhibitEnabled_) return;
  inhibitText_ = std::string(text);
  inhibitCode_ = text.empty() ? -1 : code;
  if (!text.empty()) {
    inhibited_ = true;
    if (SameNoCase(text, "X-LOCK")) {
      if (code >= 0 && code < static_cast<int>(kError5250Messages.size()) && zebCom_ &&
          sessionKind_ == "TN5250") {
        zebCom_->SetErrorLine(kError5250Messages[static_cast<size_t>(code)]);
        errorLineSet_ = true;
        if (THostFields* fields = GetDisplayFields()) fields->StatusField().SetEab('P');
        RefreshMessageLine();
      }
      xLocked_ = true;
    }
  } else {
    if (!zebCom_ || zebCom_->GetSessionState() < ssLuLu) xLocked_ = false;
    if (!xLocked_) {
      inhibited_ = false;
      // A message this control wrote goes from the session too, so that the
      // next rebuild does not bring it back.
      if (errorLineSet_ && zebCom_ && sessionKind_ == "TN5250") zebCom_->SetErrorLine("");
      errorLineSet_ = false;
      ClearMessageLine();
    }
  }
  if (OnInputInhibitChange) OnInputInhibitChange();
}

std::string TZebCustomEmulator::InhibitReason() const {
  if (inhibitText_.empty()) return {};
  if (!SameNoCase(inhibitText_, "X-LOCK")) return inhibitText_;
  if (IsTn5250()) {
    // The operator error code, as a 5250 shows it while the message line
    // carries its text.
    if (inhibitCode_ < 0 || inhibitCode_ > 9999) return "X-LOCK";
    char code[8];
    std::snprintf(code, sizeof code, "%04d", inhibitCode_);
    return std::string("X-LOCK ") + code;
  }
  // The 3270 operator information area names the error.
  switch (inhibitCode_) {
    case xlProtected:
      return "X Protected";
    case xlNumericOnly:
    case xlDigitsOnly:
      return "X NUM";
    case xlNoRoom:
      return "X Overflow";
    case xlFieldMinus:
      return "X -f";
    default:
      return "X-LOCK";
  }
}

void TZebCustomEmulator::ResetKeyboard() {
  typeaheadCount_ = typeaheadPos_ = 0;
  typeahead_.fill(TTypeaheadRecord{});
  sysReqCommand_.clear();
  sysReqSent_ = sysReqScreenSeen_ = false;
  // This control's own error message leaves the session first: the
  // session's Reset then finds no operator error to end and does not
  // rebuild the screen, which keeps the cursor where the operator left it.
  if (errorLineSet_ && zebCom_ && sessionKind_ == "TN5250") {
    zebCom_->SetErrorLine("");
    errorLineSet_ = false;
  }
  // A session that rebuilds its screen on Reset (ending an error the host
  // set) finds the keys typed so far in its buffer.
  HandOverEdits();
  ResetSessionKeyboard();
  if (zebCom_ && zebCom_->IsSystemLocked() && zebCom_->GetSessionState() == ssLuLu) return;
  xLocked_ = false;
  InhibitInput("", -1);
}

void TZebCustomEmulator::ForgetHostState() {
  inhibited_ = false;
  typeaheadOn_ = false;
  typeaheadCount_ = typeaheadPos_ = 0;
  typeahead_.fill(TTypeaheadRecord{});
  sysReqCommand_.clear();
  sysReqSent_ = sysReqScreenSeen_ = false;
}

// ---------------------------------------------------------------- typeahead

std::vector<TTypeaheadRecord> TZebCustomEmulator::Typeahead() const {
  return {typeahead_.begin() + typeaheadPos_, typeahead_.begin() + typeaheadCount_};
}

void TZebCustomEmulator::AppendTypeahead(uint8_t kind, std::string text) {
  if (text.size() > 255) text.resize(255);
  typeahead_[static_cast<size_t>(typeaheadCount_++)] = {kind, std::move(text)};
}

void TZebCustomEmulator::KeyPress(char key) {
  if (!zebCom_ || !zebCom_->IsConnected()) return;
  if (OnKeyPressed) OnKeyPressed(key);
  if (typeaheadOn_ && typeaheadCount_ < kTypeaheadMax) {
    AppendTypeahead(kKindChar, std::string(1, key));
    return;
  }
  EnterChar(key);
}

bool TZebCustomEmulator::HostHoldsKeyboard() const {
  return zebCom_ && zebCom_->IsConnected() && zebCom_->IsSystemLocked();
}

void TZebCustomEmulator::KeepUnplayedTypeahead() {
  if (typeaheadPos_ == 0) return;  // already in front (a self-move would empty the texts)
  const int left = typeaheadCount_ - typeaheadPos_;
  std::move(typeahead_.begin() + typeaheadPos_, typeahead_.begin() + typeaheadCount_,
            typeahead_.begin());
  std::fill(typeahead_.begin() + left, typeahead_.end(), TTypeaheadRecord{});
  typeaheadCount_ = left;
  typeaheadPos_ = 0;
}

void TZebCustomEmulator::ReplayTypeahead() {
  const std::weak_ptr<int> alive = alive_;
  while (typeaheadPos_ < typeaheadCount_) {
    if (typeahead_[static_cast<size_t>(typeaheadPos_)].Kind == kKindAid && HostHoldsKeyboard()) {
      // The host's screen is there but the keyboard is not free yet (a 3270
      // session frees it a quiet moment after the screen): the session
      // would refuse the AID, so it and the keys after it wait for the
      // unlock, which replays them.
      typeaheadOn_ = true;
      KeepUnplayedTypeahead();
      return;
    }
    typeaheadOn_ = false;
    const TTypeaheadRecord record = typeahead_[static_cast<size_t>(typeaheadPos_++)];
    if (record.Kind == kKindChar && !record.Text.empty()) {
      try {
        EnterChar(record.Text[0]);
      } catch (const EHexaKey&) {
        // Hexadecimal entry ends; the keys after it go on.
      }
    } else if (record.Kind == kKindAid) {
      SendAidKey(record.Text);
    }
    if (alive.expired()) return;
    if (typeaheadOn_) {
      // An AID went to the host (or the host locked the keyboard again): the
      // keys after it wait for the host's answer instead of landing in the
      // screen that answer replaces.
      KeepUnplayedTypeahead();
      return;
    }
  }
  // Keys typed while the host still holds the keyboard keep queueing: an
  // AID among them would be refused now, and the unlock replays them.
  typeaheadOn_ = HostHoldsKeyboard();
  typeaheadCount_ = typeaheadPos_ = 0;
  typeahead_.fill(TTypeaheadRecord{});
  RunSysReqCommand();
}

// ---------------------------------------------------------------- AID keys

bool TZebCustomEmulator::SendAidKey(const std::string& name) {
  if (!IsConnected() || destroying_) return false;
  if (OnAidKeyPressed) {
    bool proceed = true;
    OnAidKeyPressed(name, proceed);
    if (!proceed) return false;
  }
  if (SameNoCase(name, "Restore")) {
    ExecuteLocalFunction("Restore", lastShift_);
    return false;
  }
  if (SameNoCase(name, "Reset")) {
    ResetKeyboard();
    return false;
  }
  if (typeaheadOn_ && typeaheadCount_ < kTypeaheadMax) {
    AppendTypeahead(kKindAid, name);
    return false;
  }
  if (inhibited_ && !SameNoCase(name, "Help")) return false;
  if (SameNoCase(name, "HOME") || SameNoCase(name, "END")) return false;
  if (SameNoCase(name, "SYSREQ") && IsTn5250() && dialogs_) {
    // The AID goes on once the owner has answered, whatever the answer.
    const std::weak_ptr<int> alive = alive_;
    SystemRequest([this, alive, name](bool) {
      if (alive.expired()) return;
      if (FinishAidChecks(name)) AidApproved(name);
    });
    return false;
  }
  return FinishAidChecks(name);
}

bool TZebCustomEmulator::FinishAidChecks(const std::string& name) {
  CollectModifiedFields();
  if (!SameNoCase(name, "ENTER") && !StartsNoCase(name, "PF")) return true;
  THostFields* inputs = GetInputFields();
  if (!inputs) return true;
  bool modified = false;
  TZebField* empty = nullptr;
  for (TZebField* f : *inputs) {
    if (f->Modified()) modified = true;
    if (HasAttr(f->Attr(), attMandatory) && f->Data().empty() &&
        (!empty || f->Pos() < empty->Pos()))
      empty = f;
  }
  if (!modified || !empty) return true;
  SetCursorPos(empty->Pos() - 1);
  HandOverCursor();  // the session's cursor follows, for the next AID
  InhibitInput("X-LOCK", xlMandatoryEnter);
  return false;
}

void TZebCustomEmulator::SystemRequest(std::function<void(bool)> done) {
  if (!dialogs_) {
    if (done) done(false);
    return;
  }
  TEmulatorDialog dialog{"input", "System Request", "Command: ", ""};
  dialogPending_ = true;
  const std::weak_ptr<int> alive = alive_;
  auto answered = std::make_shared<bool>(false);
  dialogs_(dialog, [this, alive, answered, done = std::move(done)](const TDialogAnswer& answer) {
    if (alive.expired() || *answered) return;
    *answered = true;
    dialogPending_ = false;
    const bool ok = answer.Result == 1;
    if (ok && !answer.Value.empty()) {
      sysReqCommand_ = answer.Value;
      sysReqSent_ = sysReqScreenSeen_ = false;
    }
    if (done) done(ok);
  });
}

void TZebCustomEmulator::AidHandedOver(const std::string& name) {
  if (SameNoCase(name, "RESET")) return;
  typeaheadOn_ = true;
  if (SameNoCase(name, "SYSREQ") && !sysReqCommand_.empty()) {
    sysReqSent_ = true;
    sysReqScreenSeen_ = false;
  }
}

void TZebCustomEmulator::RunSysReqCommand() {
  if (sysReqCommand_.empty() || !sysReqSent_ || !sysReqScreenSeen_) return;
  if (!zebCom_ || !zebCom_->IsConnected() || zebCom_->IsSystemLocked()) return;
  const std::string command = std::exchange(sysReqCommand_, std::string());
  sysReqSent_ = sysReqScreenSeen_ = false;
  const std::weak_ptr<int> alive = alive_;
  for (char ch : command) {
    try {
      EnterChar(ch);
    } catch (const EHexaKey&) {
    }
    if (alive.expired()) return;
  }
  SendAidKey("ENTER");
}

// ---------------------------------------------------------------- edited fields

void TZebCustomEmulator::CollectModifiedFields() {
  editedFields_.clear();  // every edited field is collected here
  if (!IsConnected()) return;
  THostFields* inputs = GetInputFields();
  if (!inputs || inputs->SetByProgram) return;
  for (TZebField* f : *inputs) {
    if (f->Template() & kLocalChange) {
      f->SetModified(true);
      f->SetData("");
      f->SetData(CellText(f));
    } else if (f->Modified() && TrimRightBlanks(f->Data()).empty()) {
      f->SetModified(false);
    }
  }
  HandOverCursor();
}

void TZebCustomEmulator::HandOverCursor() {
  if (!IsConnected()) return;
  THostFields* inputs = GetInputFields();
  if (!inputs || inputs->SetByProgram) return;
  // A cursor a program set since the last rebuild stays: one that is neither
  // the rebuild's nor the one this control handed over since.
  if (inputs->Cursor != RefreshCursor() && inputs->Cursor != handedCursor_) return;
  inputs->Cursor = handedCursor_ = static_cast<int16_t>(GetCursorPos() + 1);
}

// ---------------------------------------------------------------- rebuild

void TZebCustomEmulator::RefreshScreen() {
  editedFields_.clear();  // the fields are the session's new ones
  handedCursor_ = -1;     // and so is their cursor
  try {
    inhibited_ = false;
    if (zebCom_) {
      if (zebCom_->GetRows() != Rows()) {
        ClearSelection();
        ClearGrid();
        SetRows(zebCom_->GetRows());
      }
      TZebScreen::RefreshScreen();
      if (THostFields* fields = GetDisplayFields(); fields && !fields->StatusField().Data().empty())
        InhibitInput("X-LOCK", -1);
      if (IsTn5250() && insertMode_) {
        if (THostFields* inputs = GetInputFields())
          for (const TZebField* f : *inputs)
            if (f->Editable()) {
              SetInsertMode(false);
              break;
            }
      }
      if (sysReqSent_) sysReqScreenSeen_ = true;
    } else {
      ClearSelection();
      ClearGrid();
      TZebScreen::RefreshScreen();
    }
  } catch (const std::exception&) {
    // The screen stays as far as it was rebuilt.
  }
}

}  // namespace zeb
