// TZebEmulator: the editable terminal bound to one session and one keyboard
// hook. It follows the session's events (a sent AID, a new screen, the
// keyboard lock and unlock, the disconnect), rebuilds its grid from the
// host's fields after each new screen, queues and replays keys around the
// host's keyboard lock, and sends the AID keys that pass the checks. The
// session form owns one and feeds it the widget's keys, text and pastes.
//
// Threads: the owning form's strand. The session subscriptions ask for
// main-thread delivery, which is that strand; the rebuild after a new screen
// is posted to it through the owner's poster, one post per screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "view/uZebCustomEmulator.h"

namespace zeb {

class TZebAidHook;

class TZebEmulator : public TZebCustomEmulator {
 public:
  TZebEmulator();
  // Unbinds the session and the hook.
  ~TZebEmulator() override;

  // Runs a call later on the form's strand (the rebuild after a new screen
  // and the "Restore" function). Without a poster the call runs at once.
  void SetPoster(TPoster poster) { poster_ = std::move(poster); }

  // Binds the session (nullptr unbinds): the hook learns it, the control
  // subscribes to its events once per session, then takes its kind and size.
  void SetZebCom(TZebComApi* session) override;

  // The bound hook (not owned; it must outlive the binding). Setting one
  // gives it the session and makes it hand this control its AID keys
  // (SendAidKey) and local functions, and turns it on. The previous hook's
  // handlers are cleared.
  TZebAidHook* ZebAidHook() const { return hook_; }
  void SetZebAidHook(TZebAidHook* hook);
  // A key event of the widget, through the hook; true when the hook took it.
  // The key state is kept for the local functions it calls.
  bool KeyEvent(uint16_t scan, bool down, const TKeyState& state, bool repeat = false);
  // Told, after the log has it (level 1), when the session refuses an AID by
  // its name (a keyboard map that sends "Help" to a 3270 session): the text
  // for the status line.
  std::function<void(const std::string& text)> OnAidRefused;
  // The Ctrl+V paste of the widget: nothing while hexadecimal entry is on or
  // without a hook. Text as ANSI bytes of the session.
  void PasteKeyText(std::string_view ansi);

  // The session's Fields unless the control's own list holds fields.
  THostFields* GetDisplayFields() override;
  // The session's EditFields; nullptr without a session.
  THostFields* GetInputFields() override;
  bool IsConnected() const override;
  // Sends the AID key when the checks pass and the session is connected;
  // always false.
  bool SendAidKey(const std::string& name) override;
  // Posts the rebuild, after taking the new size when it changed.
  void ScreenChanged() override;
  // The rebuild: the grid from the host's fields, the cursor from the host.
  void RefreshFromHost();
  // The rebuild the poster runs: RefreshFromHost, then the typeahead replay.
  void RefreshMessage();

  // The control's own AID is being handed to the session.
  bool OwnAid() const { return ownAid_; }
  // Rebuilds posted and not yet run.
  int RefreshesPending() const { return refreshesPending_; }

 protected:
  void PostRefresh() override;
  void AidApproved(const std::string& name) override;
  void ResetSessionKeyboard() override;

 private:
  class Client;

  // Hands an AID that passed the checks to the session.
  void Deliver(const std::string& name);
  void SessionGone();

  // Session events.
  void AidSent(TZebComApi& sender);
  void ScreenChangedEvent(TZebComApi& sender);
  void Disconnected(TZebComApi& sender);
  void SystemUnLocked(TZebComApi& sender);
  void SystemLocked(TZebComApi& sender);

  TZebAidHook* hook_ = nullptr;
  bool ownAid_ = false;
  bool sessionResetting_ = false;  // the session's own RESET is being handled
  TPoster poster_;
  int refreshesPending_ = 0;
  std::shared_ptr<Client> client_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace zeb
