// TZebStatusBar: the operator information line under a terminal screen, as
// five panels of text with a raised or lowered bevel: connection state,
// keyboard lock indicator, insert mode, cursor position and the last
// connection message. It follows one session's events and one emulator's
// inhibit, insert-mode and cursor events; it draws nothing itself, the owner
// reads Panels() when OnChange fires.
//
// Threads: the owning form's strand. The session subscriptions ask for
// main-thread delivery, which is that strand.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace zeb {

class TZebComApi;
class TZebCustomEmulator;

enum class TPanelAlignment { Left, Center };

struct TStatusPanel {
  std::string Text;
  int Width = 0;  // pixels
  TPanelAlignment Alignment = TPanelAlignment::Left;
  bool Raised = false;  // lowered otherwise

  bool operator==(const TStatusPanel&) const = default;
};

class TZebStatusBar {
 public:
  static constexpr int kPanelCount = 5;
  enum : int { pnConnection = 0, pnLock = 1, pnInsert = 2, pnCursor = 3, pnMessage = 4 };

  // Panels "OFF-LINE"/80, ""/80, "Overwrite"/60, ""/50, ""/50, all lowered.
  TZebStatusBar();
  // Unbinds the session and the emulator.
  ~TZebStatusBar();
  TZebStatusBar(const TZebStatusBar&) = delete;
  TZebStatusBar& operator=(const TZebStatusBar&) = delete;

  const std::array<TStatusPanel, kPanelCount>& Panels() const { return panels_; }
  const TStatusPanel& Panel(int index) const { return panels_.at(static_cast<size_t>(index)); }

  // Binds the session whose events the line follows (nullptr unbinds). The
  // same session again changes nothing; the panels are not reset.
  void SetZebCom(TZebComApi* session);
  TZebComApi* ZebCom() const { return session_; }

  // Takes over the emulator's OnInputInhibitChange, OnInsertModeChange and
  // OnCursorPos (the previous emulator's are cleared) and shows its insert
  // mode at once. nullptr unbinds.
  void SetZebEmulator(TZebCustomEmulator* emulator);
  TZebCustomEmulator* ZebEmulator() const;

  // Puts a message of the owner into panel 4 ("No connection settings").
  void ShowMessage(std::string text);

  // Fired after any panel changed (text or bevel).
  std::function<void()> OnChange;

 private:
  class Client;

  void SetPanel(int index, std::string text, bool raised);
  void SetPanelText(int index, std::string text);
  void SessionGone();

  // Session events.
  void Connected(TZebComApi& sender);
  void ConnectedFail(TZebComApi& sender);
  void Disconnected(TZebComApi& sender);
  void StateChanged(TZebComApi& sender);
  void ScreenChanged(TZebComApi& sender);
  void SystemLocked(TZebComApi& sender);
  void SystemUnLocked(TZebComApi& sender);
  void AidSent(TZebComApi& sender);
  // Emulator events.
  void InputInhibitChanged();
  void InsertModeChanged();
  void CursorMoved();

  std::array<TStatusPanel, kPanelCount> panels_;
  TZebComApi* session_ = nullptr;
  std::shared_ptr<Client> client_;
  TZebCustomEmulator* emulator_ = nullptr;
  std::weak_ptr<const void> emulatorAlive_;
};

}  // namespace zeb
