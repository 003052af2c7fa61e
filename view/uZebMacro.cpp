/*
 * Records what a user does on a bound host session as a list of actions, stores it in a profile
 * store as a byte stream, and plays it back. TTMMacro owns the actions and their stream form; the
 * TZebMacro component switches between idle, recording and playing through macro_->State.
 * Recording and playing are driven only by session notifications: RecordStep runs on each AID, and
 * PlayStep on each screen change or unlock. RunPlay executes actions until it reaches a wait, a
 * sent AID, a password pause or the end, and the next event resumes it. playRun_ and the weak
 * life_ token let a loop or a late callback notice that its play has ended or the component is
 * gone.
 */
#include "view/uZebMacro.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine/uZebAnsiCharset.h"
#include "engine/uZebComApi.h"
#include "engine/uZebProfiles.h"
#include "engine/uZebValueStream.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"

namespace zeb {

namespace {

// Written first in every stream; LoadFromStream reads it and ignores its value.
constexpr int32_t kStreamVersion = 1;
// The limit is in UTF-16 units: 31 ASCII characters pass and 32 fail, and a character at or above
// U+10000 counts as two.
constexpr size_t kMaxNameUnits = 31;

// A field with either attribute keeps no text when recorded, and with empty stored text it
// triggers the password request when played.
bool HidesText(const TZebField& f) {
  return HasAttr(f.Attr(), attNonDisplay) || HasAttr(f.Attr(), attInvisible);
}

// The UTF-16 length of valid UTF-8 text; nothing for malformed text.
std::optional<size_t> Utf16Units(std::string_view text) {
  // Example: "aé" plus one emoji gives 1 + 1 + 2 = 4 units; the first undecodable sequence (length
  // 0) makes the whole result empty.
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t len = DecodeUtf8(text, i, code);
    if (len == 0) return std::nullopt;
    units += code >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

// Refuses C0 controls, DEL and the C1 range 0x7F to 0x9F, plus the four separator characters.
bool RefusedChar(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == ':' || c == '!';
}

// Names are UTF-8; the stream holds ANSI bytes.
std::string AnsiName(const std::string& utf8) {
  // When the text has no ANSI form, the UTF-8 bytes are written unchanged.
  if (auto ansi = Utf8ToAnsi(utf8)) return *ansi;
  return utf8;
}

}  // namespace

// ------------------------------------------------------------------ actions

void TZebPutFieldAction::WriteData(TValueWriter& w) const {
  // The stream has no field tags, so this order must match ReadData exactly.
  w.WriteInteger(Row);
  w.WriteInteger(Col);
  w.WriteString(Text);
}

void TZebPutFieldAction::ReadData(TValueReader& r) {
  Row = r.ReadInteger();
  Col = r.ReadInteger();
  Text = r.ReadString();
}

// The cursor comes before the key; ReadData must keep the same order.
void TSendAidAction::WriteData(TValueWriter& w) const {
  w.WriteInteger(Cursor);
  w.WriteString(AidKey);
}

void TSendAidAction::ReadData(TValueReader& r) {
  Cursor = r.ReadInteger();
  AidKey = r.ReadString();
}

// ------------------------------------------------------------------ macro

TTMMacro::TTMMacro(std::string name) : Name(std::move(name)), Created(MacroTimestamp()) {}

// The vector owns each action through a unique_ptr, so the returned pointer stays valid across
// later appends until the action is deleted or cleared. An unknown type appends nothing.
TZebCustomAction* TTMMacro::AddAction(uint8_t type) {
  std::unique_ptr<TZebCustomAction> action;
  switch (type) {
    case matWait:
      action = std::make_unique<TZebCustomAction>();
      break;
    case matPutField:
      action = std::make_unique<TZebPutFieldAction>();
      break;
    case matSendAid:
      action = std::make_unique<TSendAidAction>();
      break;
    default:
      return nullptr;
  }
  actions_.push_back(std::move(action));
  return actions_.back().get();
}

// An index out of range is ignored.
void TTMMacro::Delete(size_t index) {
  if (index < actions_.size()) actions_.erase(actions_.begin() + static_cast<ptrdiff_t>(index));
}

void TTMMacro::Clear() {
  actions_.clear();
}

std::vector<uint8_t> TTMMacro::SaveToStream() const {
  std::vector<uint8_t> out;
  out.reserve(64 + actions_.size() * 16);
  TValueWriter w(out);
  // Any change to this order must be matched in LoadFromStream.
  w.WriteInteger(kStreamVersion);
  w.WriteString(Name);
  w.WriteString(Created);
  w.WriteBoolean(StoredFlag);
  // The count is written ahead of the list so that the reader can cross-check it against the
  // entries it actually finds.
  w.WriteInteger(static_cast<int32_t>(actions_.size()));
  w.WriteListBegin();
  for (const auto& a : actions_) {
    w.WriteInteger(a->ActionType());
    a->WriteData(w);
  }
  w.WriteListEnd();
  return out;
}

void TTMMacro::LoadFromStream(std::span<const uint8_t> bytes) {
  TValueReader r(bytes);
  r.ReadInteger();  // the version: every stream so far is version 1
  // Everything is read into a temporary, so any throw from the reader leaves this macro as it was.
  TTMMacro read;
  read.Name = r.ReadString();
  read.Created = r.ReadString();
  read.StoredFlag = r.ReadBoolean();
  const int32_t count = r.ReadInteger();
  r.ReadListBegin();
  // The count is checked against what the list holds, never trusted for
  // memory: actions are read until the list ends.
  size_t seen = 0;
  while (!r.EndOfList()) {
    // Every list entry counts toward the limit, including entries whose type is skipped.
    if (++seen > kMaxActions) throw EMacroError("The macro has too many actions.");
    const int32_t type = r.ReadInteger();
    // A type outside 0 to 255 adds nothing. A type AddAction does not know also adds nothing, and
    // no fields are read for it.
    if (type < 0 || type > 255) continue;
    if (TZebCustomAction* a = read.AddAction(static_cast<uint8_t>(type))) a->ReadData(r);
  }
  r.ReadListEnd();
  // Example: a stream declaring 2 whose list holds 3 entries throws after the list is read; a
  // negative count always throws.
  if (count < 0 || static_cast<size_t>(count) != seen)
    throw EMacroError("The macro's action count does not match its actions.");
  // Reached only after every check has passed, so the macro is replaced all at once.
  Name = std::move(read.Name);
  Created = std::move(read.Created);
  StoredFlag = read.StoredFlag;
  actions_ = std::move(read.actions_);
}

// localtime_r avoids the shared static buffer of localtime. The 19-character result fits in the
// 32-byte buffer.
std::string MacroTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The checks run in order: empty, undecodable, too long, refused character. Because Utf16Units
// succeeded, DecodeUtf8 in the loop never returns 0, so i always advances.
std::string MacroNameError(std::string_view name) {
  if (name.empty()) return "The macro name is empty.";
  std::optional<size_t> units = Utf16Units(name);
  if (!units) return "The macro name is not valid text.";
  if (*units > kMaxNameUnits) return "The macro name is too long (at most 31 characters).";
  for (size_t i = 0; i < name.size();) {
    char32_t code = 0;
    i += DecodeUtf8(name, i, code);
    if (RefusedChar(code)) return "The macro name may not hold / \\ : ! or control characters.";
  }
  return {};
}

// Example: "a/b" becomes "ZebMacro\a_b", and an empty name becomes "ZebMacro\_". Each replacement
// "_" counts as one unit.
std::string MacroSection(std::string_view connectionName) {
  std::string level;
  size_t units = 0;
  for (size_t i = 0; i < connectionName.size();) {
    char32_t code = 0;
    size_t len = DecodeUtf8(connectionName, i, code);
    if (len == 0 || RefusedChar(code)) {
      level += '_';
      ++units;
      // An undecodable byte is replaced and passed one byte at a time so that decoding can
      // resynchronise.
      i += len ? len : 1;
      continue;
    }
    level.append(connectionName.substr(i, len));
    units += code >= 0x10000 ? 2 : 1;
    i += len;
  }
  // The hash is taken over the name as given, not over level, so two long names that differ only
  // in refused characters still get different tails.
  if (units > kMaxNameUnits) {
    // FNV-1a of the name as given keeps names with a common start apart.
    uint32_t hash = 2166136261u;
    for (unsigned char c : connectionName) hash = (hash ^ c) * 16777619u;
    std::string head;
    size_t kept = 0;
    // Keeps at most 22 units, and drops a supplementary character that would cross 22, so head may
    // hold 21. Adding the 9-character tail gives at most 31 units, which is kMaxNameUnits. level
    // is valid UTF-8 here because undecodable bytes were already replaced.
    for (size_t i = 0; i < level.size() && kept < 22;) {
      char32_t code = 0;
      size_t len = DecodeUtf8(level, i, code);
      if (code >= 0x10000 && kept + 2 > 22) break;
      head.append(level.substr(i, len));
      kept += code >= 0x10000 ? 2 : 1;
      i += len;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", hash);
    level = head + tail;
  }
  std::string section = "ZebMacro\\";
  section += level.empty() ? std::string_view("_") : std::string_view(level);
  return section;
}

// Each macro is moved on its own (load, save under the new section, delete the old copy), so a
// store error partway through leaves the earlier macros moved.
void RenameMacroSection(TZebProfiles& store, std::string_view oldConnectionName,
                        std::string_view newConnectionName) {
  const std::string from = MacroSection(oldConnectionName);
  const std::string to = MacroSection(newConnectionName);
  if (from == to) return;
  const std::vector<std::string> names = store.ListProfiles(from);
  if (names.empty()) return;
  // Read before the loop, while the old section still holds every macro.
  const std::string current = store.GetCurrentProfile(from);
  const std::vector<std::string> taken = store.ListProfiles(to);
  bool currentMoved = false;
  for (const std::string& name : names) {
    // a storage name matches without regard to case
    if (std::any_of(taken.begin(), taken.end(),
                    [&](const std::string& t) { return EqualsNoCase(t, name); }))
      continue;
    const std::vector<uint8_t> data = store.LoadProfile(from, name);
    store.SaveProfile(to, name, data);
    store.DeleteProfile(from, name);
    // The current name is compared exactly, while the clash test above ignores case; the current
    // mark moves only if its own macro moved.
    if (name == current) currentMoved = true;
  }
  if (currentMoved) store.SetCurrentProfile(to, current);
}

// ------------------------------------------------------------------ component

class TZebMacro::Client final : public ISessionClient {
 public:
  // Registered with the session as the notification client, held through client_'s shared_ptr.
  explicit Client(TZebMacro& owner) : owner_(owner) {}
  // session_ is cleared before SessionEnded, so RunPlay's loop condition fails and no later
  // SetZebCom tries to unsubscribe from the gone session.
  void SessionGone(TZebComApi& session) override {
    if (owner_.session_ == &session) {
      owner_.session_ = nullptr;
      owner_.SessionEnded();
    }
  }

 private:
  TZebMacro& owner_;
};

// life_ is only a liveness token: callbacks keep a weak_ptr to it and check whether it expired
// after calling user code, which may destroy the component.
TZebMacro::TZebMacro()
    : client_(std::make_shared<Client>(*this)),
      life_(std::make_shared<int>(0)),
      macro_(std::make_unique<TTMMacro>()) {}

// life_ is reset first so pending password callbacks see the component as gone. The events are
// then cleared, so no user handler runs during teardown, and only after that does unsubscribing
// happen.
TZebMacro::~TZebMacro() {
  life_.reset();
  OnStartRecording = OnStopRecording = OnStartPlaying = OnStopPlaying = nullptr;
  OnMacroError = nullptr;
  OnAskPassword = nullptr;
  SetZebCom(nullptr);
}

// Builds a notification bound to this component and the named member.
#define ZEB_MACRO_METHOD(member) NotifyMethod<&TZebMacro::member>(this)

// Binding the same session again returns early, which avoids duplicate subscriptions. The old
// subscriptions are removed before the new ones are added.
void TZebMacro::SetZebCom(TZebComApi* session) {
  if (session == session_) return;
  if (session_) {
    session_->RemoveNotification(ceSessionConnected, ZEB_MACRO_METHOD(AutoStart));
    session_->RemoveNotification(ceSystemUnLocked, ZEB_MACRO_METHOD(PlayStep));
    session_->RemoveNotification(ceScreenChanged, ZEB_MACRO_METHOD(PlayStep));
    session_->RemoveNotification(ceSendAid, ZEB_MACRO_METHOD(RecordStep));
    session_->RemoveNotificationClient(client_.get());
  }
  if (session) {
    // Converts shared_ptr<Client> to the interface pointer that AddNotification takes.
    const std::shared_ptr<ISessionClient> client = client_;
    session->AddNotification(client, ceSessionConnected, ZEB_MACRO_METHOD(AutoStart), false, -1);
    session->AddNotification(client, ceSystemUnLocked, ZEB_MACRO_METHOD(PlayStep), false, -1);
    session->AddNotification(client, ceScreenChanged, ZEB_MACRO_METHOD(PlayStep), false, -1);
    session->AddNotification(client, ceSendAid, ZEB_MACRO_METHOD(RecordStep), false, -1);
  }
  session_ = session;
}

#undef ZEB_MACRO_METHOD

// LoadCurrent acts only when no macro name is chosen yet and the component is idle.
void TZebMacro::SetZebProfiles(std::shared_ptr<TZebProfiles> store) {
  store_ = std::move(store);
  LoadCurrent();
}

// While recording or playing, only the key changes; the macro in use stays.
void TZebMacro::SetSubKey(std::string key) {
  if (key == subKey_) return;
  subKey_ = std::move(key);
  if (State() != msIdle) return;
  macro_ = std::make_unique<TTMMacro>();
  macroName_.clear();
}

// A stored current name that fails MacroNameError is ignored, and so is a load failure: the macro
// and its name stay unchanged.
void TZebMacro::LoadCurrent() {
  if (!store_ || !macroName_.empty() || State() != msIdle) return;
  const std::string current = store_->GetCurrentProfile(subKey_);
  if (current.empty() || !MacroNameError(current).empty()) return;
  try {
    LoadFromProfiles(current);
  } catch (const std::exception&) {
    // A current name without its macro chooses nothing.
  }
}

// A missing store is reported before an empty key.
TZebProfiles& TZebMacro::Store() const {
  if (!store_) throw EMacroError(std::string(kNoStore));
  if (store_->Key().empty()) throw EMacroError(std::string(kNoKey));
  return *store_;
}

void TZebMacro::CheckName(const std::string& name) const {
  if (std::string why = MacroNameError(name); !why.empty()) throw EMacroError(why);
}

// An empty name returns before anything is loaded.
void TZebMacro::SetMacroName(const std::string& name) {
  if (name.empty()) return;
  LoadFromProfiles(name);
}

// Errors from StoredBytes pass through unchanged; stream errors are rethrown with the macro's
// name.
std::unique_ptr<TTMMacro> TZebMacro::ReadStored(const std::string& name) const {
  const std::vector<uint8_t> bytes = StoredBytes(name);
  auto macro = std::make_unique<TTMMacro>();
  try {
    macro->LoadFromStream(bytes);
  } catch (const std::exception& e) {
    throw EMacroError("The macro \"" + name + "\" is damaged: " + e.what());
  }
  return macro;
}

// Any store exception on load is reported as a missing macro.
std::vector<uint8_t> TZebMacro::StoredBytes(const std::string& name) const {
  TZebProfiles& store = Store();
  CheckName(name);
  try {
    return store.LoadProfile(subKey_, name);
  } catch (const std::exception&) {
    throw EMacroError("There is no macro named \"" + name + "\".");
  }
}

// The macro is read before anything is assigned, so a failure leaves both macro_ and macroName_ as
// they were.
void TZebMacro::LoadFromProfiles(const std::string& name) {
  if (State() != msIdle) throw EMacroError("A macro is being recorded or played.");
  macro_ = ReadStored(name);
  macroName_ = name;
}

void TZebMacro::SaveToProfiles(const std::string& name) {
  StoreMacro(name, *macro_);
}

void TZebMacro::StoreMacro(const std::string& name, const TTMMacro& macro) {
  TZebProfiles& store = Store();
  CheckName(name);
  // Read-only is checked before serialising, so nothing is written.
  if (store.ReadOnly()) throw EMacroError("The macro store is read-only.");
  const std::vector<uint8_t> bytes = macro.SaveToStream();
  try {
    store.SaveProfile(subKey_, name, bytes);
  } catch (const std::exception& e) {
    throw EMacroError(std::string("The macro could not be saved: ") + e.what());
  }
}

std::vector<std::string> TZebMacro::ListMacros() const {
  return Store().ListProfiles(subKey_);
}

// ------------------------------------------------------------------ recording

void TZebMacro::StartRecording() {
  // Without a connected session nothing changes; OnStopRecording only lets the caller return to
  // idle.
  if (!session_ || !session_->IsConnected()) {
    if (OnStopRecording) OnStopRecording();
    return;
  }
  // The running play is stopped (firing OnStopPlaying) before its macro is replaced.
  if (State() == msPlaying) StopPlaying();
  macro_ = std::make_unique<TTMMacro>();
  screenSeen_ = false;
  if (OnStartRecording) OnStartRecording();
  // State is set after OnStartRecording, so that handler still sees the previous state.
  macro_->State = msRecording;
}

void TZebMacro::EndRecording() {
  if (State() != msRecording) return;
  macro_->State = msIdle;
  if (OnStopRecording) OnStopRecording();
}

void TZebMacro::StopRecording(const std::string& name) {
  EndRecording();
  SaveRecorded(name);
}

void TZebMacro::SaveRecorded(const std::string& name) {
  // With both name and MacroName empty, CheckName throws.
  const std::string target = name.empty() ? macroName_ : name;
  CheckName(target);
  const std::string previous = macro_->Name;
  // The stream holds an ANSI name. If the save fails, the name is restored and macroName_ is left
  // unchanged.
  macro_->Name = AnsiName(target);
  try {
    SaveToProfiles(target);
  } catch (...) {
    macro_->Name = previous;
    throw;
  }
  macroName_ = target;
}

// Called on every AID sent on the session.
void TZebMacro::RecordStep(TZebComApi& sender) {
  if (&sender != session_) return;
  if (State() == msRecording) {
    for (TZebField* f : sender.EditFields()) {
      if (!f->Modified()) continue;
      // The cast holds because AddAction(matPutField) always creates a TZebPutFieldAction.
      auto* put = static_cast<TZebPutFieldAction*>(macro_->AddAction(matPutField));
      put->Row = f->Row();
      put->Col = f->Col();
      // What a user types into a field that hides it is never kept.
      if (!HidesText(*f)) put->Text = f->Data();
    }
    auto* aid = static_cast<TSendAidAction*>(macro_->AddAction(matSendAid));
    aid->AidKey = sender.AidName();
    aid->Cursor = sender.EditFields().Cursor;
    // The first screen after this AID then adds no wait.
    screenSeen_ = false;
  } else if (State() == msPlaying) {
    // An AID key sent by anybody else ends the macro.
    if (!aidSentByMacro_) StopPlaying();
    // RunPlay sets the flag before calling SendAidKey; the flag is cleared on every AID, so only
    // the AID sent by the macro itself is excused.
    aidSentByMacro_ = false;
  }
}

// ------------------------------------------------------------------ playing

void TZebMacro::Play(const std::string& name) {
  if (!session_ || !session_->IsConnected()) {
    if (OnStopPlaying) OnStopPlaying();
    return;
  }
  if (State() == msRecording) throw EMacroError("A macro is being recorded.");
  const std::string target = name.empty() ? macroName_ : name;
  // Loading before stopping means a failed load leaves a running play untouched.
  std::unique_ptr<TTMMacro> macro = ReadStored(target);
  if (State() == msPlaying) StopPlaying();
  macro_ = std::move(macro);
  macroName_ = target;
  if (OnStartPlaying) OnStartPlaying();
  macro_->State = msPlaying;
  macro_->PlayIndex = 0;
  autoStartPending_ = false;
  paused_ = false;
  // Bumping the run count invalidates older RunPlay loops and pending password answers.
  ++playRun_;
  // The first actions run at once against the current screen.
  PlayStep(*session_);
}

// Sets idle whatever the current state is; the bump ends any running loop and drops a pending
// password answer.
void TZebMacro::StopPlaying() {
  macro_->State = msIdle;
  paused_ = false;
  ++playRun_;
  if (OnStopPlaying) OnStopPlaying();
}

void TZebMacro::SessionEnded() {
  if (State() == msRecording) EndRecording();
  if (State() == msPlaying) StopPlaying();
  aidSentByMacro_ = false;
}

// Runs on connect. With no store, the current macro is played as it stands; a failed load plays
// nothing. OnStartPlaying does not fire, and nothing runs until the next screen or unlock event.
void TZebMacro::AutoStart(TZebComApi& sender) {
  if (&sender != session_ || autoStart_.empty() || State() == msRecording) return;
  macro_->StoredFlag = false;
  if (store_) {
    try {
      macro_ = ReadStored(autoStart_);
      macroName_ = autoStart_;
    } catch (const std::exception&) {
      return;  // nothing to play
    }
  }
  macro_->State = msPlaying;
  macro_->PlayIndex = 0;
  // Until one field is put, a missing field makes play wait for a later screen instead of skipping
  // ahead.
  autoStartPending_ = true;
  paused_ = false;
  ++playRun_;
}

// Runs on screen changes and unlocks; a locked system is ignored, and the later unlock event
// resumes.
void TZebMacro::PlayStep(TZebComApi& sender) {
  if (&sender != session_ || sender.IsSystemLocked()) return;
  if (State() == msRecording) {
    // The first screen after an AID is implied by the AID; each further
    // one is a wait.
    if (screenSeen_) macro_->AddAction(matWait);
    screenSeen_ = true;
  } else if (State() == msPlaying && !paused_) {
    RunPlay();
  }
}

void TZebMacro::RunPlay() {
  // If any callback inside the loop stops this play or starts another, run no longer matches and
  // the loop exits.
  const uint64_t run = playRun_;
  while (session_ && State() == msPlaying && !paused_ && run == playRun_) {
    TTMMacro& m = *macro_;
    // Example: with 3 actions and PlayIndex 3, play ends normally.
    if (m.PlayIndex < 0 || static_cast<size_t>(m.PlayIndex) >= m.Count()) {
      StopPlaying();
      return;
    }
    // The index advances before the action runs, so returning here resumes at the next action.
    TZebCustomAction& action = m.GetAction(static_cast<size_t>(m.PlayIndex++));
    switch (action.ActionType()) {
      case matWait:
        // Play resumes at the next screen or unlock event.
        return;
      case matPutField: {
        const auto& put = static_cast<const TZebPutFieldAction&>(action);
        // Looks up the input field at the recorded row and column.
        TZebField* f = session_->EditFields().FindField(0, false, put.Row, put.Col);
        if (!f) {
          if (autoStartPending_) {
            --m.PlayIndex;  // an automatic play waits for the field
            return;
          }
          // Outside auto-start, the rest of this screen's puts are skipped.
          SkipToAid();
          continue;
        }
        // Without an OnAskPassword handler, the empty text is simply put.
        if (put.Text.empty() && HidesText(*f) && OnAskPassword) {
          AskPassword(put.Row, put.Col);
          return;
        }
        f->SetModified(true);
        f->SetData(put.Text);
        autoStartPending_ = false;
        continue;
      }
      case matSendAid: {
        const auto& send = static_cast<const TSendAidAction&>(action);
        const int32_t cursor = send.Cursor;
        const std::string key = send.AidKey;
        // Computed in 64 bits so the product cannot overflow. Example: 24 × 80 = 1920 allows
        // cursor 1 to 1920.
        const int64_t cells = static_cast<int64_t>(session_->GetRows()) * session_->GetColumns();
        if (cursor < 1 || cursor > cells) {
          PlayError();
          return;
        }
        session_->EditFields().Cursor = static_cast<int16_t>(cursor);
        session_->Fields().Cursor = static_cast<int16_t>(cursor);
        // The AID notification that SendAidKey raises reaches RecordStep, which must see this flag
        // or it stops play.
        aidSentByMacro_ = true;
        session_->EditFields().SetByProgram = true;
        session_->SetAidName(key);
        // SendAidKey may run handlers that destroy this component, so nothing is touched after
        // that unless alive still holds.
        const std::weak_ptr<int> alive = life_;
        bool failed = false;
        try {
          session_->SendAidKey(key);
        } catch (const std::exception&) {
          failed = true;  // an AID key the session does not know
        }
        if (alive.expired()) return;
        aidSentByMacro_ = false;
        // The error is reported only if no other play has started meanwhile.
        if (failed && run == playRun_) PlayError();
        // Play waits for the host's reply screen.
        return;
      }
      default:
        // An unknown action type is skipped.
        continue;
    }
  }
}

// PlayIndex already points past the failed put. Example: with [Put, Put, Aid, Wait], a failure at
// 0 leaves PlayIndex at 3, so that AID is not sent.
void TZebMacro::SkipToAid() {
  TTMMacro& m = *macro_;
  for (size_t i = static_cast<size_t>(m.PlayIndex); i < m.Count(); ++i) {
    if (m.GetAction(i).ActionType() == matSendAid) {
      m.PlayIndex = static_cast<int32_t>(i + 1);
      return;
    }
  }
  PlayError();
}

// The handler may destroy the component or stop play itself, so the stop follows only if the
// component is alive and still playing.
void TZebMacro::PlayError() {
  const std::weak_ptr<int> alive = life_;
  if (OnMacroError) OnMacroError(std::string(kErrorText));
  if (alive.expired()) return;
  if (State() == msPlaying) StopPlaying();
}

// paused_ blocks RunPlay and PlayStep until the answer arrives. The callback drops any answer that
// comes after destruction, after a stop or restart, or after play has resumed.
void TZebMacro::AskPassword(int32_t row, int32_t col) {
  paused_ = true;
  const uint64_t run = playRun_;
  const std::weak_ptr<int> alive = life_;
  OnAskPassword(row, col, [this, alive, run, row, col](std::optional<std::string> value) {
    if (alive.expired() || run != playRun_ || !paused_ || State() != msPlaying) return;
    paused_ = false;
    // An answer with no value ends play.
    if (!value) {
      StopPlaying();
      return;
    }
    TZebField* f = session_ ? session_->EditFields().FindField(0, false, row, col) : nullptr;
    if (f) {
      f->SetModified(true);
      f->SetData(*value);
      autoStartPending_ = false;
    } else {
      SkipToAid();
    }
    // Overwrite the copy this frame holds before going on.
    std::fill(value->begin(), value->end(), '\0');
    // While the system is locked, the next unlock event resumes play, since paused_ is already
    // cleared.
    if (session_ && !session_->IsSystemLocked()) RunPlay();
  });
}

}  // namespace zeb
