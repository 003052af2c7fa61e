// The session forms behind the emulator widget, and their pool.
//
// A THalvernForm is one host connection that outlives the pages showing it:
// a TN3270E and a TN5250 session (one of them active), the terminal screen,
// the status line, the key hook, the connecting dialog and the actions the
// page's script runs. It lives on a strand of its own from the server's
// worker pool: its components are made there, the sessions deliver their
// events there, and every member below marked "strand" runs only there.
//
// One widget at a time holds a form (IFormHolder): a new holder takes it and
// the previous one is told "elsewhere"; only the current holder lets go.
// Dialogs wait in a queue, one open at a time; they are shown again to each
// new holder, and without a holder for a while they are answered Cancel
// (except "connecting").
//
// The pool belongs to the browser session: a form is found through the
// session's connection records, by an ID of decimal digits naming a screen
// record shown with the control (TNimbForms). The web application, which
// owns the records, installs the resolver that does the look-up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uVxConnStore.h"
#include "controls/uVxWidgetProtocol.h"
#include "controls/uZebLoadConfig.h"
#include "engine/uZebEngineSettings.h"
#include "platform/uZebStrand.h"

namespace zeb {

class TSessionCharset;

class TWebSession;
class TZeb3270E;
class TZeb5250;
class TZebTelnet;
class TZebComApi;
class TZebEmulator;
class TZebStatusBar;
class TZebAidHook;
class IFormTool;

// The widget half holding a form. Called on the form's strand.
class IFormHolder {
 public:
  virtual ~IFormHolder() = default;
  // The form went to another widget ("elsewhere") or ended ("closed").
  virtual void FormDetached(std::string_view reason) = 0;
  // A message for the widget as it is (dialog, dialogClose, dialogError).
  virtual void FormSend(std::string message) = 0;
  // The connect and disconnect callbacks of the attached control.
  virtual void FormConnected() = 0;
  virtual void FormDisconnected() = 0;
  // Parts of what the widget shows changed (TFormParts bits).
  virtual void FormChanged(unsigned parts) = 0;
};

enum TFormParts : unsigned {
  kPartScreen = 1,  // cells wait to be painted
  kPartLayout = 2,  // the fit changed: layout and a full frame
  kPartCaret = 4,
  kPartSelection = 8,
  kPartStatus = 16,
  kPartState = 32,  // connected, connecting, actions, caption, modes
  kPartKeys = 64,   // the mapped keys
};

struct TFormOptions {
  // The engine's settings for both sessions.
  TEngineSettings engine;
  // zebsrv.ini's AllowHostDump.
  bool allowHostDump = false;
  // A dialog left without a holder this long is answered Cancel.
  std::chrono::milliseconds dialogTimeout{60000};
  // Runs once when the form has ended (after End's teardown, or at its
  // destruction when the teardown never ran).
  std::function<void()> ended;
  // The user's stored connections for the connection settings dialog; none:
  // the dialog has no "Defined connections" group.
  std::shared_ptr<IConnectionStore> connections;
};

// The enabled and checked state of one action.
struct TFormAction {
  std::string name;
  bool enabled = false;
  bool checked = false;
};

// Answers a dialog; false keeps it open (after a dialogError).
using TFormDialogAnswer = std::function<bool(const TWidgetAnswer&)>;

// The emulator settings of every session form: the fitted "Halvern" font,
// the "Default" style, black with aqua protected text, the host colours
// shown as themselves on the field's own background, overwrite, input
// inhibit and selection on. Called between BeginLoad and Loaded.
void ApplyFormEmulatorSettings(TZebEmulator& e);

class THalvernForm : public std::enable_shared_from_this<THalvernForm> {
 public:
  static constexpr std::string_view kCaption = "NimbEm";

  // Makes the form; its components are made by a call posted to strand.
  static std::shared_ptr<THalvernForm> Create(TZebStrand strand, std::string poolId,
                                              TFormOptions options = {});
  ~THalvernForm();
  THalvernForm(const THalvernForm&) = delete;
  THalvernForm& operator=(const THalvernForm&) = delete;

  // Any thread.
  const TZebStrand& Strand() const { return strand_; }
  const std::string& PoolId() const { return poolId_; }
  // Posts the end: the active session disconnects, the holder is told
  // "closed", the dialogs are answered Cancel and the sessions are freed.
  void End();
  bool Ending() const { return ending_.load(); }
  // The LU the host assigned to the connected 3270 session; empty while not
  // connected (or on 5250). Any thread.
  std::string PublishedDeviceName() const;

  // --- strand ---
  bool Ended() const { return ended_; }
  TZebEmulator& Emulator() { return *emulator_; }
  TZebStatusBar& StatusBar() { return *status_; }
  TZebAidHook& AidHook() { return *hook_; }
  TZeb3270E& Session3270() { return *s3270_; }
  TZeb5250& Session5250() { return *s5250_; }
  TZebTelnet* ActiveSession() const { return active_; }
  void SetActiveSession(TZebTelnet* session);
  bool IsConnected() const;
  // ConnectSession has started and neither connect nor failure came yet.
  bool Connecting() const { return connecting_; }
  // "NimbEm", or "NimbEm - " and the active session's profile name.
  std::string Caption() const;
  const std::vector<TFormAction>& Actions() const { return actions_; }
  const TFormAction* Action(std::string_view name) const;
  bool ActionEnabled(std::string_view name) const;
  // "&Disconnect" when connected, else "&Connect".
  const std::string& ConnectCaption() const { return connectCaption_; }

  // actConnect: disconnects a connected session, else ConnectSession.
  void ExecuteConnect();
  // Starts connecting the active session and opens the connecting dialog;
  // nothing without an active session or while connecting.
  void ConnectSession();

  // The holder.
  void Attach(const std::shared_ptr<IFormHolder>& holder);
  // Only the current holder lets go; false for any other.
  bool Detach(const IFormHolder* holder);
  bool HeldBy(const IFormHolder* holder) const;
  bool Held() const { return !holder_.expired(); }
  // The form's own report of its connected state (to the record).
  void SetReporter(std::function<void(bool connected)> reporter) {
    reporter_ = std::move(reporter);
  }

  // Dialogs. Open queues one and answers through done; the id is the
  // dialog's for the widget.
  int64_t OpenDialog(std::string kind, TWidgetDialogFields fields, TFormDialogAnswer done);
  // Closes it from the server side (no answer is given).
  void CloseDialog(int64_t id);
  void AnswerDialog(const TWidgetAnswer& answer);
  void DialogError(int64_t id, std::string_view field, std::string_view text);
  // A dialog is open (the widget ignores keys and the mouse meanwhile).
  bool DialogOpen() const { return !dialogs_.empty(); }
  size_t DialogCount() const { return dialogs_.size(); }
  // The messages of the open dialog, for a new holder.
  std::vector<std::string> DialogMessages() const;
  // The kind of the open dialog ("" when none).
  std::string OpenDialogKind() const;

  // A message for the holding widget, as it is (nothing without a holder).
  void Push(std::string message);
  // Tells the holder that parts it shows changed (TFormParts bits), e.g. a
  // tool's state (kPartState).
  void Changed(unsigned parts) { Notify(parts); }
  // The tools (macros, transfer, trace), in the order MakeFormTools made them.
  const std::vector<std::unique_ptr<IFormTool>>& Tools() const { return tools_; }
  // The tool of that type, or null.
  template <class T>
  T* Tool() const {
    for (const auto& t : tools_)
      if (auto* p = dynamic_cast<T*>(t.get())) return p;
    return nullptr;
  }
  // Hands a widget message to the tool that claims its type; false when none does.
  bool ToolMessage(std::string_view type, std::string_view json);
  // Hands a page call to the first tool that takes the member; false when none does.
  bool ToolCall(std::string_view member, const std::vector<TWidgetScalar>& args,
                const std::function<void(bool, std::string, TWidgetScalar)>& reply);

  // The session's text as UTF-8 and back (the active session's code page).
  std::string ToUtf8(std::string_view ansi) const;
  // Characters the code page lacks are dropped; missing counts them.
  std::string ToAnsi(std::string_view utf8, size_t* missing = nullptr) const;

  const TFormOptions& Options() const { return options_; }

 private:
  // The charset of the active session's code page, looked up once per code
  // page (every painted run converts through it).
  const TSessionCharset& Charset() const;
  struct TDialog {
    int64_t id = 0;
    std::string kind;
    std::string message;
    TFormDialogAnswer done;
  };

  THalvernForm(TZebStrand strand, std::string poolId, TFormOptions options);
  void Build();
  void Teardown();
  void ApplyConnectedState(bool connected);
  void UpdateCaption();
  void Notify(unsigned parts);
  // The status line changed: told with the next screen change, or after a
  // short delay when none comes.
  void StatusChanged();
  // Tells the holder what was held (the hold ends).
  void ReleaseHeld();
  void EndLockHold();
  void Report(bool connected);
  void PublishDeviceName(std::string name);
  void ShowFront();
  void StartDialogTimer();
  void ExpireDialogs();
  void FinishEnded();
  void CloseConnectingDialog();

  // Session events.
  void TelnetConnect(TZebComApi& sender);
  void TelnetConnectionFail(TZebComApi& sender);
  void TelnetDisconnect(TZebComApi& sender);

  TZebStrand strand_;
  std::string poolId_;
  TFormOptions options_;
  std::atomic<bool> ending_{false};
  bool ended_ = false;
  bool endedCalled_ = false;

  std::unique_ptr<TZeb3270E> s3270_;
  std::unique_ptr<TZeb5250> s5250_;
  std::unique_ptr<TZebStatusBar> status_;
  std::unique_ptr<TZebAidHook> hook_;
  std::unique_ptr<TZebEmulator> emulator_;
  std::vector<std::unique_ptr<IFormTool>> tools_;
  TZebTelnet* active_ = nullptr;
  mutable std::string charsetPage_;
  mutable const TSessionCharset* charset_ = nullptr;
  bool connecting_ = false;
  // The emulator's posted work not yet run, and the parts changed meanwhile
  // (told the holder once it has run).
  int posted_ = 0;
  unsigned held_ = 0;
  // A status change held back for the next screen change, and its timer
  // (an asio timer).
  bool lockHeld_ = false;
  std::shared_ptr<void> lockTimer_;
  int64_t connectingDialog_ = 0;
  std::vector<TFormAction> actions_;
  std::string connectCaption_ = "&Connect";
  std::string caption_ = std::string(kCaption);

  std::weak_ptr<IFormHolder> holder_;
  std::function<void(bool)> reporter_;

  std::deque<TDialog> dialogs_;
  int64_t nextDialog_ = 1;
  uint64_t holderlessSince_ = 0;  // generation of the dialog timer
  std::shared_ptr<void> timer_;   // the dialog timer (an asio timer)
  mutable std::mutex deviceMutex_;
  std::string publishedDevice_;
};

// Finds the forms of a browser session's records. The web application
// implements it; every call runs on the browser session's strand.
class INimbFormResolver {
 public:
  virtual ~INimbFormResolver() = default;
  // The form of the record numbered id of this session, made on first use;
  // null when the session has no such record or it is not a screen record
  // shown with the control.
  virtual std::shared_ptr<THalvernForm> FormFor(TWebSession& session, int id) = 0;
  // The passwords of the session's stored profile with that Id; nothing for
  // an unknown Id.
  virtual std::optional<TConnectionSecrets> ProfileSecrets(TWebSession& session,
                                                           std::string_view profileId) = 0;
};

// The pool: the resolver of the process, and the rule for an ID.
class TNimbForms {
 public:
  static void Install(std::shared_ptr<INimbFormResolver> resolver);
  static std::shared_ptr<INimbFormResolver> Resolver();
  // The record number of an ID: 1 to 9 decimal digits, nothing else.
  static std::optional<int> ParseId(std::string_view id);
  // On the session's strand: the form for the ID, or null (the attach is
  // refused).
  static std::shared_ptr<THalvernForm> FormById(TWebSession& session, std::string_view id);
};

}  // namespace zeb
