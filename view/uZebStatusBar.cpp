#include "view/uZebStatusBar.h"

#include <cstdio>

#include "engine/uZebComApi.h"
#include "view/uZebCustomEmulator.h"

namespace zeb {

// Told by the session when it goes away, so that the line forgets it.
class TZebStatusBar::Client final : public ISessionClient {
 public:
  explicit Client(TZebStatusBar& bar) : bar_(bar) {}
  void SessionGone(TZebComApi& session) override {
    if (bar_.session_ == &session) bar_.SessionGone();
  }

 private:
  TZebStatusBar& bar_;
};

TZebStatusBar::TZebStatusBar() : client_(std::make_shared<Client>(*this)) {
  panels_[pnConnection] = {"OFF-LINE", 80, TPanelAlignment::Left, false};
  panels_[pnLock] = {"", 80, TPanelAlignment::Center, false};
  panels_[pnInsert] = {"Overwrite", 60, TPanelAlignment::Center, false};
  panels_[pnCursor] = {"", 50, TPanelAlignment::Center, false};
  panels_[pnMessage] = {"", 50, TPanelAlignment::Left, false};
}

TZebStatusBar::~TZebStatusBar() {
  OnChange = nullptr;
  SetZebEmulator(nullptr);
  SetZebCom(nullptr);
}

#define ZEB_STATUS_METHOD(member) NotifyMethod<&TZebStatusBar::member>(this)

void TZebStatusBar::SetZebCom(TZebComApi* session) {
  if (session == session_) return;
  if (session_) {
    session_->RemoveNotification(ceSystemLocked, ZEB_STATUS_METHOD(SystemLocked));
    session_->RemoveNotification(ceSystemUnLocked, ZEB_STATUS_METHOD(SystemUnLocked));
    session_->RemoveNotification(ceScreenChanged, ZEB_STATUS_METHOD(ScreenChanged));
    session_->RemoveNotification(ceSessionConnected, ZEB_STATUS_METHOD(Connected));
    session_->RemoveNotification(ceSessionDisconnected, ZEB_STATUS_METHOD(Disconnected));
    session_->RemoveNotification(ceSessionConnectedFail, ZEB_STATUS_METHOD(ConnectedFail));
    session_->RemoveNotification(ceSessionState, ZEB_STATUS_METHOD(StateChanged));
    session_->RemoveNotification(ceSendAid, ZEB_STATUS_METHOD(AidSent));
    session_->RemoveNotificationClient(client_.get());
  }
  if (session) {
    const std::shared_ptr<ISessionClient> client = client_;
    session->AddNotification(client, ceSystemUnLocked, ZEB_STATUS_METHOD(SystemUnLocked), true, 0);
    session->AddNotification(client, ceSystemLocked, ZEB_STATUS_METHOD(SystemLocked), true, 0);
    session->AddNotification(client, ceScreenChanged, ZEB_STATUS_METHOD(ScreenChanged), true, 0);
    session->AddNotification(client, ceSessionConnected, ZEB_STATUS_METHOD(Connected), true, 0);
    session->AddNotification(client, ceSessionDisconnected, ZEB_STATUS_METHOD(Disconnected), true,
                             0);
    session->AddNotification(client, ceSessionConnectedFail, ZEB_STATUS_METHOD(ConnectedFail), true,
                             0);
    session->AddNotification(client, ceSessionState, ZEB_STATUS_METHOD(StateChanged), true, 0);
    session->AddNotification(client, ceSendAid, ZEB_STATUS_METHOD(AidSent), true, 0);
  }
  session_ = session;
}

#undef ZEB_STATUS_METHOD

void TZebStatusBar::SessionGone() {
  session_ = nullptr;
}

TZebCustomEmulator* TZebStatusBar::ZebEmulator() const {
  return emulatorAlive_.expired() ? nullptr : emulator_;
}

void TZebStatusBar::SetZebEmulator(TZebCustomEmulator* emulator) {
  TZebCustomEmulator* current = ZebEmulator();
  if (emulator == current) return;
  if (current) {
    current->OnInputInhibitChange = nullptr;
    current->OnInsertModeChange = nullptr;
    current->OnCursorPos = nullptr;
  }
  emulator_ = emulator;
  emulatorAlive_.reset();
  if (emulator) {
    emulatorAlive_ = emulator->AliveToken();
    emulator->OnInputInhibitChange = [this] { InputInhibitChanged(); };
    emulator->OnInsertModeChange = [this] { InsertModeChanged(); };
    emulator->OnCursorPos = [this] { CursorMoved(); };
    InsertModeChanged();
  }
}

void TZebStatusBar::ShowMessage(std::string text) {
  SetPanelText(pnMessage, std::move(text));
}

void TZebStatusBar::SetPanel(int index, std::string text, bool raised) {
  TStatusPanel& p = panels_[static_cast<size_t>(index)];
  if (p.Text == text && p.Raised == raised) return;
  p.Text = std::move(text);
  p.Raised = raised;
  if (OnChange) OnChange();
}

void TZebStatusBar::SetPanelText(int index, std::string text) {
  SetPanel(index, std::move(text), panels_[static_cast<size_t>(index)].Raised);
}

// --- session events ---

// An emptied lock panel is lowered too: an empty raised cell would look like
// an indicator.
void TZebStatusBar::Connected(TZebComApi&) {
  SetPanel(pnConnection, "ON LINE", true);
  SetPanel(pnLock, "", false);
  SetPanelText(pnMessage, "");
}

void TZebStatusBar::ConnectedFail(TZebComApi& sender) {
  SetPanel(pnConnection, "OFF LINE", false);
  SetPanelText(pnMessage, sender.ErrorText());
}

void TZebStatusBar::Disconnected(TZebComApi&) {
  SetPanel(pnConnection, "OFF LINE", false);
  SetPanel(pnLock, "", false);
  SetPanelText(pnMessage, "");
}

void TZebStatusBar::StateChanged(TZebComApi& sender) {
  switch (sender.GetSessionState()) {
    case ssSscpLu:
      SetPanelText(pnConnection, "SSCP");
      break;
    case ssLuLu:
      SetPanelText(pnConnection, "IN SESSION");
      break;
    default:
      SetPanelText(pnConnection, "ON LINE");
      break;
  }
}

// A 5250 session publishes no lock for an AID whose answer frees the
// keyboard at once, so no unlock follows either: the host's screen with the
// keyboard free ends the wait that the AID showed.
void TZebStatusBar::ScreenChanged(TZebComApi& sender) {
  if (panels_[pnLock].Text == "X-SYSTEM" && !sender.IsSystemLocked()) SetPanel(pnLock, "", false);
}

// An operator error the emulator shows holds the keyboard until Reset; a
// lock the session takes for it (the 5250 error state a host sets with Write
// Error Code) is no wait for the host, and the panel keeps naming the error.
void TZebStatusBar::SystemLocked(TZebComApi&) {
  if (const TZebCustomEmulator* e = ZebEmulator(); e && e->XLocked()) {
    SetPanel(pnLock, e->InhibitReason(), false);
    return;
  }
  SetPanel(pnLock, "X-WAIT", true);
}

void TZebStatusBar::SystemUnLocked(TZebComApi&) {
  const std::string& text = panels_[pnLock].Text;
  if (text == "X-SYSTEM" || text == "X-WAIT") SetPanel(pnLock, "", false);
}

void TZebStatusBar::AidSent(TZebComApi& sender) {
  if (sender.AidName() != "RESET") SetPanel(pnLock, "X-SYSTEM", true);
}

// --- emulator events ---

void TZebStatusBar::InputInhibitChanged() {
  const TZebCustomEmulator* e = ZebEmulator();
  if (!e) return;
  SetPanel(pnLock, e->InhibitReason(), false);
}

void TZebStatusBar::InsertModeChanged() {
  const TZebCustomEmulator* e = ZebEmulator();
  if (!e) return;
  if (e->InsertMode())
    SetPanel(pnInsert, "Insert", true);
  else
    SetPanel(pnInsert, "Overwrite", false);
}

void TZebStatusBar::CursorMoved() {
  const TZebCustomEmulator* e = ZebEmulator();
  if (!e) return;
  const int cols = e->GetCols();
  if (cols <= 0) return;
  const int p = e->GetCursorPos();
  char text[32];
  std::snprintf(text, sizeof text, "%.2d,%.2d", p / cols + 1, p % cols + 1);
  SetPanelText(pnCursor, text);
}

}  // namespace zeb
