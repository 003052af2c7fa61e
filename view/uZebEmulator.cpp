#include "view/uZebEmulator.h"

#include <exception>

#include "engine/uZebComApi.h"
#include "engine/uZebIntfLogg.h"
#include "view/uZebAidHook.h"

namespace zeb {

// Told by the session when it goes away, so that the control forgets it.
class TZebEmulator::Client final : public ISessionClient {
 public:
  explicit Client(TZebEmulator& owner) : owner_(owner) {}
  void SessionGone(TZebComApi& session) override {
    if (owner_.ZebCom() == &session) owner_.SessionGone();
  }

 private:
  TZebEmulator& owner_;
};

TZebEmulator::TZebEmulator() : client_(std::make_shared<Client>(*this)) {
  SetCaretVisible(false);
}

TZebEmulator::~TZebEmulator() {
  life_.reset();
  if (hook_) {
    hook_->OnAidKey = nullptr;
    hook_->OnLocalKey = nullptr;
    hook_ = nullptr;
  }
  SetZebCom(nullptr);
}

#define ZEB_EMULATOR_METHOD(member) NotifyMethod<&TZebEmulator::member>(this)

void TZebEmulator::SetZebCom(TZebComApi* session) {
  if (hook_) hook_->SetSession(session);
  TZebComApi* old = ZebCom();
  if (session != old) {
    if (old) {
      old->RemoveNotification(ceSendAid, ZEB_EMULATOR_METHOD(AidSent));
      old->RemoveNotification(ceScreenChanged, ZEB_EMULATOR_METHOD(ScreenChangedEvent));
      old->RemoveNotification(ceSessionDisconnected, ZEB_EMULATOR_METHOD(Disconnected));
      old->RemoveNotification(ceSystemUnLocked, ZEB_EMULATOR_METHOD(SystemUnLocked));
      old->RemoveNotification(ceSystemLocked, ZEB_EMULATOR_METHOD(SystemLocked));
      old->RemoveNotificationClient(client_.get());
      old->OnBeforeHostRecord = nullptr;
    }
    if (session) {
      const std::weak_ptr<int> alive = life_;
      session->OnBeforeHostRecord = [this, alive] {
        if (alive.expired()) return;
        HandOverEdits();
        HandOverCursor();
      };
      const std::shared_ptr<ISessionClient> client = client_;
      session->AddNotification(client, ceSendAid, ZEB_EMULATOR_METHOD(AidSent), true, 0);
      session->AddNotification(client, ceScreenChanged, ZEB_EMULATOR_METHOD(ScreenChangedEvent),
                               true, 0);
      session->AddNotification(client, ceSessionDisconnected, ZEB_EMULATOR_METHOD(Disconnected),
                               true, 0);
      session->AddNotification(client, ceSystemUnLocked, ZEB_EMULATOR_METHOD(SystemUnLocked), true,
                               0);
      session->AddNotification(client, ceSystemLocked, ZEB_EMULATOR_METHOD(SystemLocked), true, 0);
    }
  }
  TZebCustomEmulator::SetZebCom(session);
}

#undef ZEB_EMULATOR_METHOD

void TZebEmulator::SessionGone() {
  if (hook_ && hook_->Session() == ZebCom()) hook_->SetSession(nullptr);
  TZebScreen::SetZebCom(nullptr);
}

void TZebEmulator::SetZebAidHook(TZebAidHook* hook) {
  if (destroying_) return;
  if (hook_ && hook_ != hook) {
    // The old hook must not call a control that may go before it.
    hook_->OnAidKey = nullptr;
    hook_->OnLocalKey = nullptr;
  }
  if (hook) {
    if (ZebCom()) hook->SetSession(ZebCom());
    hook->OnAidKey = [this](const std::string& name) { return SendAidKey(name); };
    hook->OnLocalKey = [this](const std::string& name) {
      ExecuteLocalFunction(name, lastShift_);
      return true;
    };
    hook->SetActive(true);
  }
  hook_ = hook;
}

bool TZebEmulator::KeyEvent(uint16_t scan, bool down, const TKeyState& state, bool repeat) {
  lastShift_ = ShiftStateOf(state);
  return hook_ && hook_->KeyEvent(scan, down, state, repeat);
}

void TZebEmulator::PasteKeyText(std::string_view ansi) {
  if (HexMode() || !hook_) return;
  PasteText(ansi);
}

// ---------------------------------------------------------------- fields and state

THostFields* TZebEmulator::GetDisplayFields() {
  if (OwnFields().GetCount() > 0) return &OwnFields();
  if (TZebComApi* s = ZebCom()) return &s->Fields();
  return &OwnFields();
}

THostFields* TZebEmulator::GetInputFields() {
  if (TZebComApi* s = ZebCom()) return &s->EditFields();
  return nullptr;
}

bool TZebEmulator::IsConnected() const {
  const TZebComApi* s = ZebCom();
  return s && s->IsConnected();
}

// ---------------------------------------------------------------- AID keys

bool TZebEmulator::SendAidKey(const std::string& name) {
  if (TZebCustomEmulator::SendAidKey(name) && IsConnected()) Deliver(name);
  return false;
}

void TZebEmulator::AidApproved(const std::string& name) {
  if (IsConnected()) Deliver(name);
}

void TZebEmulator::Deliver(const std::string& name) {
  TZebComApi* session = ZebCom();
  if (!session) return;
  const std::weak_ptr<int> alive = life_;
  ownAid_ = true;
  bool sent = false;
  std::string refused;
  try {
    sent = session->SendAidKey(name);
  } catch (const std::exception& e) {
    // An AID the session does not know: the screen stays as it is, and the
    // user learns why the key did nothing.
    refused = std::string(e.what()) + ": " + name;
  }
  if (alive.expired()) return;
  ownAid_ = false;
  if (!refused.empty()) {
    LogWrite(1, "Key function refused by the session: " + refused);
    if (OnAidRefused) OnAidRefused(refused);
    return;
  }
  if (sent) AidHandedOver(name);
}

void TZebEmulator::ResetSessionKeyboard() {
  // The terminal's own operator locks (a 5250 error state) end with the
  // session's Reset; the host's locks stay.
  TZebComApi* session = ZebCom();
  if (!session || sessionResetting_ || !session->IsConnected()) return;
  const std::weak_ptr<int> alive = life_;
  ownAid_ = true;
  try {
    session->SendAidKey("RESET");
  } catch (const std::exception&) {
  }
  if (!alive.expired()) ownAid_ = false;
}

// ---------------------------------------------------------------- rebuild

void TZebEmulator::ScreenChanged() {
  TZebComApi* session = ZebCom();
  if (!session) return;
  if (session->GetRows() != Rows()) {
    SetRows(session->GetRows());
    SetCols(session->GetColumns());
    RefitFont();
  }
  PostRefresh();
}

void TZebEmulator::PostRefresh() {
  if (!poster_) {
    RefreshMessage();
    return;
  }
  ++refreshesPending_;
  const std::weak_ptr<int> alive = life_;
  poster_([this, alive] {
    if (alive.expired()) return;
    --refreshesPending_;
    RefreshMessage();
  });
}

void TZebEmulator::RefreshMessage() {
  if (!ZebCom()) return;
  const std::weak_ptr<int> alive = life_;
  RefreshFromHost();
  if (!alive.expired()) ReplayTypeahead();
}

void TZebEmulator::RefreshFromHost() {
  TZebComApi* session = ZebCom();
  if (!session) return;
  SetCaretVisible(false);
  session->BeforeRefresh();
  RefreshScreen();
  PlaceCursorFromHost(session->Fields().Cursor - 1);
  SetCaretVisible(true);
}

// ---------------------------------------------------------------- session events

void TZebEmulator::AidSent(TZebComApi& sender) {
  if (!ownAid_) {
    if (sender.AidName() == "RESET") {
      // The session has reset itself already.
      sessionResetting_ = true;
      ResetKeyboard();
      sessionResetting_ = false;
    } else
      CollectModifiedFields();
  }
  ownAid_ = false;
}

void TZebEmulator::ScreenChangedEvent(TZebComApi&) {
  ScreenChanged();
}

void TZebEmulator::Disconnected(TZebComApi&) {
  SetCursorPos(0);
  // Keys and a command held for a host that is gone go with it.
  ForgetHostState();
  ResetGrid();
}

void TZebEmulator::SystemUnLocked(TZebComApi&) {
  // The replay is posted: the unlock reaches every subscriber first (the
  // status line empties its lock panel), and an AID the replay sends then
  // shows its own wait. A rebuild still waiting replays after it, into the
  // new screen.
  if (!poster_) {
    if (refreshesPending_ == 0) ReplayTypeahead();
    return;
  }
  const std::weak_ptr<int> alive = life_;
  poster_([this, alive] {
    if (alive.expired() || !ZebCom() || refreshesPending_ > 0) return;
    ReplayTypeahead();
  });
}

void TZebEmulator::SystemLocked(TZebComApi&) {
  SetTypeaheadOn(true);
}

}  // namespace zeb
