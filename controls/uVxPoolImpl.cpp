#include "controls/uVxPoolImpl.h"

#include "controls/uVxFormTool.h"

#include <boost/asio/steady_timer.hpp>
#include <mutex>

#include "controls/uVxConnectDlg.h"
#include "controls/uVxFormTool.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZebSessionCharset.h"
#include "engine/uZebTables.h"
#include "platform/uZebAscii.h"
#include "platform/uZebStrandAsio.h"
#include "platform/uZebText.h"
#include "view/uZebAidHook.h"
#include "view/uZebEmulator.h"
#include "view/uZebStatusBar.h"
#include "webserver/uEwFileLimit.h"
#include "webserver/uEwLogThrottle.h"
#include "webserver/uEwWebSocket.h"

namespace zeb {

namespace {

constexpr std::string_view kCodePage = "United States [CP037/2]";
constexpr int kInhibitDelayMs = 100;
// A change of the status line alone (the lock an AID puts there) waits this
// long for the screen change that usually follows (the host's answer): a
// host that answers within it never flashes the lock, and the screen and the
// status line reach the page together (a status change alone costs the page
// a rendering step that the screen would then wait behind).
constexpr auto kLockShowDelay = std::chrono::milliseconds(30);

// The actions whose state the widget reads, in the order of the form.
const char* const kActionNames[] = {
    "actConnect",
    "actCopy",
    "actPaste",
    "actMacroStartRecording",
    "actMacroStopRecording",
    "actMacroStartPlaying",
    "actUploadfile",
    "actDownloadFile",
    "actPrint",
    "actConnectionsSettings",
    "actChChar",
    "actSaveEbcdicTable",
};

std::mutex gResolverMutex;
std::shared_ptr<INimbFormResolver> gResolver;

using TTimer = boost::asio::steady_timer;

}  // namespace

void ApplyFormEmulatorSettings(TZebEmulator& e) {
  e.SetFontAutoSize(true);
  e.SetStyleName("Default");
  TZebFont font;
  font.Name = "Halvern";
  font.Size = 10;
  e.SetFont(font);
  TScreenProps& p = e.ScreenProps();
  p.BackColor = clBlack;
  p.BasicColors.ProtectedNormal = clAqua;
  THostExtendedColors& x = p.ExtendedColors;
  x.MapToLime = clLime;
  x.MapToBlue = clHostBlueOnDark;
  x.MapToAqua = clAqua;
  x.MapToRed = clRed;
  x.MapToYellow = clYellow;
  x.MapToFuchsia = clFuchsia;
  x.MapToWhite = clWhite;
  for (int code = kHostBlue; code <= kHostWhite; ++code) *x.Back(code) = clNone;
  e.SetInsertMode(false);
  e.SetInputInhibitEnabled(true);
  e.SetEnableSelection(true);
}

std::shared_ptr<THalvernForm> THalvernForm::Create(TZebStrand strand, std::string poolId,
                                                   TFormOptions options) {
  std::shared_ptr<THalvernForm> form(
      new THalvernForm(std::move(strand), std::move(poolId), std::move(options)));
  form->strand_.Post([form] { form->Build(); });
  return form;
}

THalvernForm::THalvernForm(TZebStrand strand, std::string poolId, TFormOptions options)
    : strand_(std::move(strand)), poolId_(std::move(poolId)), options_(std::move(options)) {
  for (const char* name : kActionNames) actions_.push_back({name, false, false});
}

// Reached with the components still there only when the teardown never ran
// (the pool ended first): nothing runs on the strand any more.
THalvernForm::~THalvernForm() {
  timer_.reset();
  for (auto& tool : tools_) tool->End();
  tools_.clear();
  if (emulator_) {
    emulator_->SetZebAidHook(nullptr);
    emulator_->SetZebCom(nullptr);
  }
  if (status_) {
    status_->SetZebEmulator(nullptr);
    status_->SetZebCom(nullptr);
  }
  if (hook_) hook_->SetSession(nullptr);
  emulator_.reset();
  status_.reset();
  hook_.reset();
  s3270_.reset();
  s5250_.reset();
  FinishEnded();
}

void THalvernForm::FinishEnded() {
  if (endedCalled_) return;
  endedCalled_ = true;
  if (options_.ended) options_.ended();
}

void THalvernForm::Build() {
  if (ended_ || ending_) return;
  s3270_ = std::make_unique<TZeb3270E>(strand_);
  s5250_ = std::make_unique<TZeb5250>(strand_);
  for (TZebTelnet* s :
       {static_cast<TZebTelnet*>(s3270_.get()), static_cast<TZebTelnet*>(s5250_.get())}) {
    s->ApplySettings(options_.engine);
    s->SetDebug(false);
    s->XLockDelay = kInhibitDelayMs;
    // A host's answer that leaves the keyboard free and nothing more to
    // read shows it at once; a lock, and a record still half read, wait
    // for the quiet time.
    s->UnlockWhenDrained = true;
    s->SetCodePage(std::string(kCodePage));
    s->OnConnect = NotifyMethod<&THalvernForm::TelnetConnect>(this);
    s->OnConnectionFail = NotifyMethod<&THalvernForm::TelnetConnectionFail>(this);
    s->OnDisconnect = NotifyMethod<&THalvernForm::TelnetDisconnect>(this);
  }
  s3270_->KeepAlive = true;
  s3270_->SetSubKey("ZEB3270E");
  s5250_->KeepAlive = false;
  s5250_->SetSubKey("ZEB5250");
  s5250_->ExcludeEmptyFields = false;

  hook_ = std::make_unique<TZebAidHook>();
  hook_->SetKbdKind(TKbdKind::kbd3270);
  hook_->SetActive(true);

  emulator_ = std::make_unique<TZebEmulator>();
  TZebEmulator& e = *emulator_;
  std::weak_ptr<THalvernForm> weak = weak_from_this();
  e.SetPoster([weak](std::function<void()> f) {
    auto self = weak.lock();
    if (!self) return;
    ++self->posted_;
    self->strand_.Post([weak, f = std::move(f)] {
      auto form = weak.lock();
      if (!form) return;
      --form->posted_;
      // What the refresh sends the widget (frame, caret, the status held
      // for it) goes out in one write.
      TWsSendBatch batch;
      if (!form->ended_) f();
      if (form->posted_ == 0) form->ReleaseHeld();
    });
  });
  e.BeginLoad();
  ApplyFormEmulatorSettings(e);
  e.SetZebCom(s3270_.get());
  e.SetZebAidHook(hook_.get());
  e.Loaded();
  e.SetTextConverter([this](std::string_view ansi) { return ToUtf8(ansi); });
  TScreenSink sink;
  sink.Invalidate = [this] { Notify(kPartScreen); };
  sink.LayoutChanged = [this] { Notify(kPartLayout | kPartScreen); };
  sink.CaretChanged = [this] { Notify(kPartCaret); };
  sink.SelectionChanged = [this] { Notify(kPartSelection); };
  e.SetSink(std::move(sink));
  e.SetDialogs([this](const TEmulatorDialog& d, TDialogDone done) {
    TWidgetDialogFields fields;
    fields.emplace_back("title", d.Title);
    if (d.Kind == "input") {
      fields.emplace_back("prompt", d.Prompt);
      fields.emplace_back("value", ToUtf8(d.Value));
    } else {
      fields.emplace_back("text", d.Prompt);
    }
    OpenDialog(d.Kind, std::move(fields), [this, done](const TWidgetAnswer& a) {
      TDialogAnswer answer;
      answer.Result = a.result;
      if (auto* text = std::get_if<std::string>(&a.value)) answer.Value = ToAnsi(*text);
      done(answer);
      return true;
    });
  });

  status_ = std::make_unique<TZebStatusBar>();
  status_->SetZebCom(s3270_.get());
  status_->SetZebEmulator(emulator_.get());
  status_->OnChange = [this] { StatusChanged(); };
  emulator_->OnAidRefused = [this](const std::string& text) {
    if (status_) status_->ShowMessage(text);
  };

  tools_ = MakeFormTools(*this);

  ApplyConnectedState(false);
  UpdateCaption();
}

void THalvernForm::End() {
  if (ending_.exchange(true)) return;
  strand_.Post([self = shared_from_this()] { self->Teardown(); });
}

void THalvernForm::Teardown() {
  if (ended_) return;
  // 1. the active session disconnects, its events reaching nothing more
  if (s3270_) {
    for (TZebTelnet* s :
         {static_cast<TZebTelnet*>(s3270_.get()), static_cast<TZebTelnet*>(s5250_.get())}) {
      s->OnConnect = {};
      s->OnConnectionFail = {};
      s->OnDisconnect = {};
    }
  }
  if (active_) active_->Disconnect();
  // 2. the holder is told
  auto holder = holder_.lock();
  holder_.reset();
  if (holder) holder->FormDetached("closed");
  ended_ = true;
  reporter_ = nullptr;
  // 3. the dialogs still waiting get their answer
  std::deque<TDialog> left;
  left.swap(dialogs_);
  for (TDialog& d : left) {
    TWidgetAnswer cancel;
    cancel.id = d.id;
    cancel.result = 3;
    if (d.done) d.done(cancel);
  }
  timer_.reset();
  // 4. the tools let go of the sessions, then the components go, the screen
  // and the line before the sessions
  for (auto& tool : tools_) tool->End();
  tools_.clear();
  if (emulator_) {
    emulator_->SetSink({});
    emulator_->SetDialogs({});
    emulator_->SetZebAidHook(nullptr);
    emulator_->SetZebCom(nullptr);
  }
  if (status_) {
    status_->OnChange = nullptr;
    status_->SetZebEmulator(nullptr);
    status_->SetZebCom(nullptr);
  }
  if (hook_) hook_->SetSession(nullptr);
  emulator_.reset();
  status_.reset();
  hook_.reset();
  active_ = nullptr;
  s3270_.reset();
  s5250_.reset();
  FinishEnded();
}

void THalvernForm::SetActiveSession(TZebTelnet* session) {
  if (ended_) return;
  active_ = session;
  UpdateCaption();
  Notify(kPartState);
}

bool THalvernForm::IsConnected() const {
  return active_ && active_->IsConnected();
}

std::string THalvernForm::Caption() const {
  return caption_;
}

void THalvernForm::UpdateCaption() {
  std::string name = active_ ? active_->GetProfileName() : std::string();
  caption_ = name.empty() ? std::string(kCaption) : std::string(kCaption) + " - " + name;
}

const TFormAction* THalvernForm::Action(std::string_view name) const {
  for (const TFormAction& a : actions_)
    if (a.name == name) return &a;
  return nullptr;
}

bool THalvernForm::ActionEnabled(std::string_view name) const {
  const TFormAction* a = Action(name);
  return a && a->enabled;
}

void THalvernForm::ApplyConnectedState(bool connected) {
  connectCaption_ = connected ? "&Disconnect" : "&Connect";
  for (TFormAction& a : actions_) {
    const std::string& n = a.name;
    if (n == "actCopy" || n == "actPaste" || n == "actMacroStartRecording" ||
        n == "actMacroStartPlaying" || n == "actMacroStopRecording" || n == "actPrint")
      a.enabled = connected;
    else if (n == "actConnectionsSettings")
      a.enabled = !connected;
    else if (n == "actUploadfile" || n == "actDownloadFile")
      a.enabled = connected && active_ != nullptr;
    else
      a.enabled = true;  // actConnect, actChChar, actSaveEbcdicTable
  }
  Notify(kPartState | kPartKeys);
}

void THalvernForm::ExecuteConnect() {
  if (ended_ || !ActionEnabled("actConnect")) return;
  if (IsConnected())
    active_->Disconnect();
  else
    ConnectSession();
}

void THalvernForm::ConnectSession() {
  if (ended_ || !active_ || connecting_) return;
  // A connection that would leave the server without the descriptors it
  // needs for itself is not opened: the status line says why, as for a
  // failed connect. The log takes one line for each while a few hundred
  // come at once, then a count every few minutes.
  if (std::string why = HostConnectionRefusal(); !why.empty()) {
    static TLogThrottle refusals(std::chrono::minutes(10), 1000);
    const bool gateway = !active_->GatewayIP.empty();
    refusals.Log("Emulator control: the connection to " +
                 (gateway ? active_->GatewayIP : active_->GetHost()) + " port " +
                 (gateway ? active_->GatewayPort : std::to_string(active_->Port)) +
                 " not opened: " + why);
    status_->ShowMessage("Can't establish the connection: " + why);
    ApplyConnectedState(false);
    return;
  }
  emulator_->SetZebCom(active_);
  status_->SetZebCom(active_);
  // The tools bind after the screen (a macro records the edits the screen
  // has made field data) and before the connect (the transfer's handler
  // decides the query reply).
  for (auto& tool : tools_) tool->BeforeConnect(*active_);
  connecting_ = true;
  TZebTelnet* session = active_;
  UpdateCaption();
  TConnectingDialog dialog;
  dialog.SetHostText(session->GetProfileName());
  TWidgetDialogFields fields = dialog.Fields();
  // The widget reads the label as "text".
  fields.emplace_back("text", dialog.Label());
  connectingDialog_ =
      OpenDialog(std::string(TConnectingDialog::kKind), std::move(fields),
                 [this, session](const TWidgetAnswer& a) {
                   connectingDialog_ = 0;
                   if (TConnectingDialog::Cancels(a) && connecting_ && active_ == session) {
                     connecting_ = false;
                     session->Disconnect();
                     status_->ShowMessage("Connection cancelled");
                     ApplyConnectedState(false);
                     // The disconnect's own events come after this; the word stays.
                     strand_.Post([weak = weak_from_this()] {
                       if (auto self = weak.lock(); self && !self->ended_)
                         self->status_->ShowMessage("Connection cancelled");
                     });
                   }
                   return true;
                 });
  Notify(kPartState);
  try {
    session->Connect();
  } catch (const std::exception& e) {
    connecting_ = false;
    CloseConnectingDialog();
    status_->ShowMessage(e.what());
    ApplyConnectedState(false);
  }
}

void THalvernForm::CloseConnectingDialog() {
  if (connectingDialog_) {
    int64_t id = connectingDialog_;
    connectingDialog_ = 0;
    CloseDialog(id);
  }
}

void THalvernForm::TelnetConnect(TZebComApi& sender) {
  if (ended_ || &sender != active_) return;
  connecting_ = false;
  CloseConnectingDialog();
  ApplyConnectedState(true);
  if (TFormAction* a = const_cast<TFormAction*>(Action("actConnect"))) a->checked = true;
  PublishDeviceName(active_ == s3270_.get() ? s3270_->AssignedDeviceName() : std::string());
  if (auto holder = holder_.lock()) holder->FormConnected();
  for (auto& tool : tools_) tool->Connected();
  Report(true);
}

// A failed connect and a disconnect end the same way: the holder hears of
// it, the connecting dialog closes, the actions go to the not connected
// state, and the record is told.
void THalvernForm::TelnetConnectionFail(TZebComApi& sender) {
  TelnetDisconnect(sender);
}

void THalvernForm::TelnetDisconnect(TZebComApi& sender) {
  if (ended_ || &sender != active_) return;
  PublishDeviceName({});
  if (auto holder = holder_.lock()) holder->FormDisconnected();
  connecting_ = false;
  CloseConnectingDialog();
  ApplyConnectedState(false);
  if (TFormAction* a = const_cast<TFormAction*>(Action("actConnect"))) a->checked = false;
  for (auto& tool : tools_) tool->Disconnected();
  Report(false);
}

void THalvernForm::PublishDeviceName(std::string name) {
  std::lock_guard lock(deviceMutex_);
  publishedDevice_ = std::move(name);
}

std::string THalvernForm::PublishedDeviceName() const {
  std::lock_guard lock(deviceMutex_);
  return publishedDevice_;
}

void THalvernForm::Report(bool connected) {
  if (reporter_) reporter_(connected);
}

void THalvernForm::StatusChanged() {
  constexpr unsigned kStatus = kPartStatus | kPartState;
  // Told with the next screen change, or after kLockShowDelay when none
  // comes (a host slower than that shows its lock then).
  if (!lockHeld_ && posted_ == 0) {
    lockHeld_ = true;
    held_ |= kStatus;
    auto timer = std::make_shared<TTimer>(strand_.Native().strand);
    lockTimer_ = timer;
    timer->expires_after(kLockShowDelay);
    timer->async_wait([weak = weak_from_this(), timer](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (ec || !self || self->lockTimer_ != timer) return;
      if (self->posted_ == 0) self->ReleaseHeld();
      // else the host's screen is on its way: the status goes with it.
    });
    return;
  }
  Notify(kStatus);
}

void THalvernForm::EndLockHold() {
  lockHeld_ = false;
  if (lockTimer_) {
    std::static_pointer_cast<TTimer>(lockTimer_)->cancel();
    lockTimer_.reset();
  }
}

void THalvernForm::ReleaseHeld() {
  EndLockHold();
  const unsigned parts = std::exchange(held_, 0u);
  if (parts != 0 && !ended_) Notify(parts);
}

void THalvernForm::Notify(unsigned parts) {
  // While the screen's refresh from the host waits for its turn, what
  // changed waits with it: a free keyboard never shows beside the screen
  // it does not belong to. A held lock holds further status changes; any
  // other change lets it go with them.
  if (posted_ > 0 || (lockHeld_ && (parts & ~(kPartStatus | kPartState)) == 0)) {
    held_ |= parts;
    return;
  }
  if (lockHeld_) {
    parts |= std::exchange(held_, 0u);
    EndLockHold();
  }
  if (auto holder = holder_.lock()) holder->FormChanged(parts);
}

// --- tools ---

void THalvernForm::Push(std::string message) {
  if (auto holder = holder_.lock()) holder->FormSend(std::move(message));
}

bool THalvernForm::ToolMessage(std::string_view type, std::string_view json) {
  if (ended_) return false;
  for (auto& tool : tools_)
    for (std::string_view t : tool->MessageTypes())
      if (t == type) {
        tool->Message(type, json);
        return true;
      }
  return false;
}

bool THalvernForm::ToolCall(std::string_view member, const std::vector<TWidgetScalar>& args,
                            const std::function<void(bool, std::string, TWidgetScalar)>& reply) {
  if (ended_) return false;
  for (auto& tool : tools_)
    if (tool->Call(member, args, reply)) return true;
  return false;
}

// --- holder ---

void THalvernForm::Attach(const std::shared_ptr<IFormHolder>& holder) {
  if (ended_) {
    if (holder) holder->FormDetached("closed");
    return;
  }
  auto previous = holder_.lock();
  if (previous == holder) return;
  holder_ = holder;
  ++holderlessSince_;
  timer_.reset();
  if (previous) previous->FormDetached("elsewhere");
  for (auto& tool : tools_) tool->Attached();
}

bool THalvernForm::Detach(const IFormHolder* holder) {
  auto current = holder_.lock();
  if (!current || current.get() != holder) return false;
  holder_.reset();
  StartDialogTimer();
  return true;
}

bool THalvernForm::HeldBy(const IFormHolder* holder) const {
  auto current = holder_.lock();
  return current && current.get() == holder;
}

// --- dialogs ---

int64_t THalvernForm::OpenDialog(std::string kind, TWidgetDialogFields fields,
                                 TFormDialogAnswer done) {
  TDialog d;
  d.id = nextDialog_++;
  d.kind = std::move(kind);
  d.message = EncodeDialog(d.id, d.kind, fields);
  d.done = std::move(done);
  int64_t id = d.id;
  if (ended_) {
    TWidgetAnswer cancel;
    cancel.id = id;
    cancel.result = 3;
    if (d.done) d.done(cancel);
    return id;
  }
  dialogs_.push_back(std::move(d));
  if (dialogs_.size() == 1) ShowFront();
  if (!Held()) StartDialogTimer();
  return id;
}

void THalvernForm::ShowFront() {
  if (dialogs_.empty()) return;
  if (auto holder = holder_.lock()) holder->FormSend(dialogs_.front().message);
}

void THalvernForm::CloseDialog(int64_t id) {
  for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
    if (it->id != id) continue;
    bool front = it == dialogs_.begin();
    dialogs_.erase(it);
    if (auto holder = holder_.lock()) holder->FormSend(EncodeDialogClose(id));
    if (front) ShowFront();
    return;
  }
}

void THalvernForm::AnswerDialog(const TWidgetAnswer& answer) {
  // Only the open dialog is answered.
  if (dialogs_.empty() || dialogs_.front().id != answer.id) return;
  TFormDialogAnswer done = dialogs_.front().done;
  bool close = done ? done(answer) : true;
  if (!close) return;
  // The answer may have closed or opened dialogs itself.
  if (!dialogs_.empty() && dialogs_.front().id == answer.id) {
    dialogs_.pop_front();
    // A dialog that waits for the server's word (connection settings) goes
    // now; for the others the widget has closed it already.
    if (auto holder = holder_.lock()) holder->FormSend(EncodeDialogClose(answer.id));
    ShowFront();
  }
}

void THalvernForm::DialogError(int64_t id, std::string_view field, std::string_view text) {
  if (auto holder = holder_.lock()) holder->FormSend(EncodeDialogError(id, field, text));
}

std::vector<std::string> THalvernForm::DialogMessages() const {
  std::vector<std::string> out;
  if (!dialogs_.empty()) out.push_back(dialogs_.front().message);
  return out;
}

std::string THalvernForm::OpenDialogKind() const {
  return dialogs_.empty() ? std::string() : dialogs_.front().kind;
}

void THalvernForm::StartDialogTimer() {
  if (ended_ || Held() || dialogs_.empty() || timer_) return;
  auto timer = std::make_shared<TTimer>(strand_.Native().strand);
  timer_ = timer;
  uint64_t generation = ++holderlessSince_;
  timer->expires_after(options_.dialogTimeout);
  timer->async_wait([weak = weak_from_this(), generation](const boost::system::error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self || self->holderlessSince_ != generation) return;
    self->timer_.reset();
    self->ExpireDialogs();
  });
}

void THalvernForm::ExpireDialogs() {
  if (ended_ || Held()) return;
  // Every waiting dialog but the connecting one is answered Cancel.
  std::vector<int64_t> ids;
  for (const TDialog& d : dialogs_)
    if (d.kind != "connecting") ids.push_back(d.id);
  for (int64_t id : ids) {
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
      if (it->id != id) continue;
      TDialog d = std::move(*it);
      dialogs_.erase(it);
      TWidgetAnswer cancel;
      cancel.id = id;
      cancel.result = 3;
      if (d.done) d.done(cancel);
      break;
    }
  }
}

// --- text ---

const TSessionCharset& THalvernForm::Charset() const {
  const std::string_view page = active_ ? std::string_view(active_->CodePage()) : kCodePage;
  if (!charset_ || page != charsetPage_) {
    charset_ = &TSessionCharset::Of(CodePageCharset(page));
    charsetPage_.assign(page);
  }
  return *charset_;
}

std::string THalvernForm::ToUtf8(std::string_view ansi) const {
  return Charset().Utf8(ansi);
}

std::string THalvernForm::ToAnsi(std::string_view utf8, size_t* missing) const {
  const TSessionCharset& cs = Charset();
  std::string out;
  size_t lost = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t n = DecodeUtf8(utf8, i, c);
    if (n == 0) c = 0xFFFD;  // a broken sequence: one byte, a character no page has
    i += n ? n : 1;
    if (c == U'\r' || c == U'\n' || c == U'\t') {
      out += static_cast<char>(c);
      continue;
    }
    if (auto b = cs.FromUnicode(c))
      out += static_cast<char>(*b);
    else
      ++lost;
  }
  if (missing) *missing = lost;
  return out;
}

// --- the pool ---

void TNimbForms::Install(std::shared_ptr<INimbFormResolver> resolver) {
  std::lock_guard lock(gResolverMutex);
  gResolver = std::move(resolver);
}

std::shared_ptr<INimbFormResolver> TNimbForms::Resolver() {
  std::lock_guard lock(gResolverMutex);
  return gResolver;
}

std::optional<int> TNimbForms::ParseId(std::string_view id) {
  if (id.empty() || id.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::shared_ptr<THalvernForm> TNimbForms::FormById(TWebSession& session, std::string_view id) {
  auto number = ParseId(id);
  if (!number) return nullptr;
  auto resolver = Resolver();
  if (!resolver) return nullptr;
  return resolver->FormFor(session, *number);
}

}  // namespace zeb
