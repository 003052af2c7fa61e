#include "uISvrHtmlEmu.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uISvrProfileHost.h"

#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "config/uZebConfigAttr.h"
#include "controls/uVxHostSizeTool.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZeb5250Stream.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebTables.h"
#include "engine/uZebTrace.h"
#include "platform/uZebStrandAsio.h"
#include "webserver/uEwLog.h"

namespace zeb {

namespace {

constexpr size_t kKeptLayouts = 16;
constexpr int kEventWaitMs = 2000;
constexpr int kUnlockWaitMs = 1000;
constexpr int kHtmlLockDelayMs = 1;

bool ValidPort(int port) {
  return port >= 1 && port <= 65535;
}

}  // namespace

void THtmlSessionCount::Add() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void THtmlSessionCount::Done() {
  std::lock_guard lock(mutex_);
  if (--count_ == 0) none_.notify_all();
}

bool THtmlSessionCount::WaitNone(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return none_.wait_for(lock, time, [this] { return count_ == 0; });
}

THtmlSession::THtmlSession(TZebStrand strand, int waitTimeoutMs,
                           std::shared_ptr<THtmlSessionCount> count)
    : strand_(std::move(strand)),
      sync_(std::make_unique<TZebSync>()),
      count_(std::move(count)),
      tracing_(TTraceServer::Instance().Settings().active) {
  sync_->WaitTimeout = waitTimeoutMs;
  if (count_) count_->Add();
}

// Reached with the session still there only when its close never ran (the
// engine's threads ended first): nothing runs on the strand any more.
THtmlSession::~THtmlSession() {
  if (sync_) sync_->Detach();
  if (count_) count_->Done();
}

template <class T>
TAwait<T> THtmlSession::OnStrand(TAwait<T> work) {
  return boost::asio::co_spawn(strand_.Native().strand, std::move(work),
                               boost::asio::use_awaitable);
}

template <class T>
void THtmlSession::Configure(std::unique_ptr<T> session, const THtmlOpenSettings& s, bool is3270) {
  if (!s.deviceName.empty()) session->SetDeviceName(s.deviceName);
  session->SetProfileName(s.name);
  session->SetHost(s.host);
  session->Port = s.port;
  session->GatewayIP = s.gatewayIp;
  session->GatewayPort = std::to_string(s.gatewayPort);
  session->Extended = s.extended;
  session->KeepAlive = s.keepAlive;
  session->SSL = s.ssl;
  session->SslVerify = s.sslVerify;
  session->SslPin = s.sslPin;
  // No screen is painted between host records here: the page is answered
  // as soon as the host has freed the keyboard and sent all it had (no
  // record half read, nothing waiting on the socket), so its follow-up
  // records are in the page. A lock waits for a short quiet time.
  session->XLockDelay = kHtmlLockDelayMs;
  session->UnlockWhenDrained = true;
  session->ApplySettings(s.engine);
  if (!s.terminalType.empty()) {
    try {
      session->SetTerminalTypeName(s.terminalType);
    } catch (const std::exception&) {
    }
  }
  session->SetCodePage(s.codePage);
  if constexpr (std::is_same_v<T, TZeb5250>) {
    session->SetUserId(s.userId);
    session->SetPassword(s.password);
  }
  // Only this session dumps, and only where the server allows it.
  if (s.dump && s.dumpAllowed)
    session->SetDebug(true);
  else if (s.dump)
    WebLog("Host Dump of a profile ignored: AllowHostDump is off in zebsrv.ini");
  sync_->Is3270 = is3270;
  sync_->AfterEvent = [this] { Publish(); };
  sync_->Attach(session.get());
  session->OnConnect = {this, &THtmlSession::Connected};
  session->OnDisconnect = {this, &THtmlSession::Disconnected};
  session->OnConnectionFail = {this, &THtmlSession::ConnectFailed};
  host_ = s.gatewayIp.empty() ? s.host : s.gatewayIp;
  port_ = s.gatewayIp.empty() ? s.port : s.gatewayPort;
  all_ = &session->Fields();
  edit_ = &session->EditFields();
  if constexpr (std::is_same_v<T, TZeb5250>) as5250_ = session.get();
  session_ = std::move(session);
  ApplyTracing();
}

void THtmlSession::SetTracing(bool on) {
  tracing_.store(on, std::memory_order_release);
  strand_.Post([self = shared_from_this()] { self->ApplyTracing(); });
}

// Binds the trace to the session before its connect; its traces join the
// process's list and their files stay.
void THtmlSession::ApplyTracing() {
  if (closed_ || !session_) return;
  const bool on = tracing_.load(std::memory_order_acquire);
  if (!trace_) {
    if (!on) return;
    trace_ = std::make_shared<TZebTrace>();
    trace_->PurgeTraceFiles = false;
    trace_->SetZebCom(session_.get());
  }
  if (trace_->GetActive() != on) trace_->SetActive(on);
}

void THtmlSession::Connected(void* self, TZebComApi&) {
  auto* s = static_cast<THtmlSession*>(self);
  s->failure_.clear();
  if (s->onConnection_) s->onConnection_(true);
}

// A refused or failed connect (the host refusing, no such host, the
// process out of file descriptors): logged for the operator, and said on
// the page in place of a silent "DISCONNECTED".
void THtmlSession::ConnectFailed(void* self, TZebComApi& session) {
  auto* s = static_cast<THtmlSession*>(self);
  std::string why = static_cast<TZebTelnet&>(session).ConnectFailure();
  if (why.empty()) why = "cancelled";
  WebLog("HTML emulation: the connection to " + s->host_ + " port " + std::to_string(s->port_) +
         " failed: " + why);
  s->failure_ = "Can't establish the connection: " + why;
}

void THtmlSession::Disconnected(void* self, TZebComApi&) {
  auto* s = static_cast<THtmlSession*>(self);
  if (s->onConnection_) s->onConnection_(false);
}

THtmlOpenSettings HtmlOpenSettingsOf(const TXmlNode& profile) {
  THtmlOpenSettings s;
  s.name = GetConfigAttr(profile, "Name", "");
  s.kind = GetConfigAttr(profile, "Kind", "TN5250");
  TXmlNode terminal = ConfigChild(profile, "DisplayTerminal");
  s.deviceName = GetConfigAttr(terminal, "LUName", "");
  s.terminalType = GetConfigAttr(terminal, "Type", "");
  s.userId = GetConfigAttr(terminal, "UserId", "");
  ReadProfileHost(profile, s);
  return s;
}

void THtmlSession::Check(const THtmlOpenSettings& s) {
  if (s.kind != "TN3270" && s.kind != "TN5250") throw EHtmlEmuError(400, "Invalid connection kind");
  if (!ValidPort(s.port)) throw EHtmlEmuError(400, "The host port must be 1 to 65535");
  if (!s.gatewayIp.empty() && !ValidPort(s.gatewayPort))
    throw EHtmlEmuError(400, "The gateway port must be 1 to 65535");
}

TAwait<void> THtmlSession::Open(THtmlOpenSettings s) {
  Check(s);
  if (open_.exchange(true)) co_return;
  charset_ = std::string(CodePageCharset(s.codePage));
  kind_ = s.kind;
  co_await OnStrand(OpenHere(shared_from_this(), std::move(s)));
}

TAwait<void> THtmlSession::OpenHere(std::shared_ptr<THtmlSession>, THtmlOpenSettings s) {
  if (closed_ || session_) co_return;
  if (s.kind == "TN3270")
    Configure(std::make_unique<TZeb3270E>(strand_), s, true);
  else
    Configure(std::make_unique<TZeb5250>(strand_), s, false);
  session_->Connect();
}

TAwait<void> THtmlSession::WaitFirstScreen(int timeoutMs) {
  co_await OnStrand(WaitFirstHere(shared_from_this(), timeoutMs));
}

TAwait<void> THtmlSession::WaitFirstHere(std::shared_ptr<THtmlSession>, int timeoutMs) {
  co_await WaitFirst(timeoutMs);
}

TAwait<bool> THtmlSession::WaitFirst(int timeoutMs) {
  auto start = std::chrono::steady_clock::now();
  if (!session_) co_return false;
  bool connected = co_await sync_->WaitForConnect(timeoutMs);
  if (!connected) co_return false;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  int left = timeoutMs - static_cast<int>(spent);
  if (left <= 0) co_return true;
  bool screen = co_await sync_->WaitForScreenAfter(0, left);
  if (screen) co_await AfterScreen();
  co_return true;
}

TAwait<void> THtmlSession::AfterScreen() {
  // The host frees the keyboard a moment after its screen: render the page
  // once typing is possible.
  if (session_ && session_->IsSystemLocked()) co_await sync_->WaitForUnlock(kUnlockWaitMs);
}

void THtmlSession::Publish() {
  if (!session_) return;
  const TZebTelnet& z = *session_;
  publishedCount_.store(z.ScreenCount(), std::memory_order_release);
  const TZeb5250stream* stream = as5250_ ? as5250_->GetStream() : nullptr;
  publishedStatus_.store(HtmlStatusNumber(z.IsConnected(), static_cast<int>(z.GetSessionState()),
                                          z.IsSystemLocked(), stream && stream->ErrorState),
                         std::memory_order_release);
  std::string device;
  if (auto* e = dynamic_cast<const TZeb3270E*>(&z); e && z.IsConnected())
    device = e->AssignedDeviceName();
  std::lock_guard lock(deviceMutex_);
  if (device != publishedDevice_) publishedDevice_ = std::move(device);
}

std::string THtmlSession::PublishedDeviceName() const {
  std::lock_guard lock(deviceMutex_);
  return publishedDevice_;
}

namespace {

// The CP310 codes of the APL cells a field's text covers.
void AplCodes(const TZeb3270display& d, THtmlField& h) {
  for (size_t k = 0; k < h.data.size(); ++k) {
    const int cell = h.pos - 1 + static_cast<int>(k);
    if (cell < 0 || cell >= d.CellCount() || !d.IsApl(cell)) continue;
    if (h.apl.empty()) h.apl.assign(h.data.size(), '\0');
    h.apl[k] = static_cast<char>(d.Chars[cell]);
  }
}

}  // namespace

THtmlSnapshot THtmlSession::TakeSnapshot() {
  THtmlSnapshot s;
  if (!session_) return s;
  TZebTelnet& z = *session_;
  s.connected = z.IsConnected();
  s.state = static_cast<int>(z.GetSessionState());
  s.locked = z.IsSystemLocked();
  s.screenCount = z.ScreenCount();
  s.rows = z.GetRows();
  s.cols = z.GetColumns();
  s.cursor = all_->Cursor;
  if (!s.connected) s.message = failure_;
  // The error a 5250 host reports (Write Error Code) stands until Reset.
  if (as5250_)
    if (const TZeb5250stream* stream = as5250_->GetStream(); stream && stream->ErrorState) {
      s.message = stream->MessageText;
      s.operatorError = true;
    }
  s.fields.reserve(static_cast<size_t>(all_->GetCount()));
  const TZeb3270display* apl = nullptr;
  if (auto* t = dynamic_cast<TZeb3270E*>(session_.get()); t && t->GetStream()) {
    apl = &t->GetStream()->Display3270();
    // A host that writes past this model's screen: the status line says
    // what it wrote and which model holds it; the log says it once.
    const auto& over = t->GetStream()->Overflow;
    if (over.address < 0) reportedOverflow_ = -1;
    if (over.address >= 0 && s.connected) {
      const THostSizeReport r =
          DescribeHostSize(t->TerminalType(), over.address, over.rows, over.columns);
      s.message = r.fits ? r.status + " Choose it in the connection's settings and connect again."
                         : r.status;
      if (std::exchange(reportedOverflow_, over.address) != over.address)
        WebLog("HTML emulation: " + r.log);
    }
  }
  for (TZebField* f : *all_) {
    THtmlField h;
    h.name = f->GetName();
    h.pos = f->Pos();
    h.row = f->Row();
    h.col = f->Col();
    h.len = f->Len();
    h.data = f->Data();
    h.editable = f->Editable();
    h.skip = f->Skip();
    h.visible = f->Visible();
    h.high = f->High();
    h.reverse = f->Reverse();
    h.underline = f->Underline();
    h.color = f->GetColor();
    h.signedNumeric = HasAttr(f->Attr(), attSignedNumeric);
    if (apl) AplCodes(*apl, h);
    s.fields.push_back(std::move(h));
  }
  sync_->SetScreenCount(s.screenCount);
  std::string layout = HtmlEditLayout(s);
  if (layouts_.empty() || layouts_.back().first != s.screenCount) {
    layouts_.emplace_back(s.screenCount, std::move(layout));
    if (layouts_.size() > kKeptLayouts) layouts_.pop_front();
  }
  Publish();
  return s;
}

TAwait<THtmlSnapshot> THtmlSession::Snapshot() {
  if (!open_) co_return THtmlSnapshot{};
  THtmlSnapshot snap = co_await OnStrand(SnapshotHere(shared_from_this()));
  snap.charset = charset_;
  snap.kind = kind_;
  co_return snap;
}

TAwait<THtmlSnapshot> THtmlSession::SnapshotHere(std::shared_ptr<THtmlSession>) {
  co_return TakeSnapshot();
}

bool THtmlSession::LayoutMatches(int screenId, const std::string& current) const {
  for (const auto& [count, layout] : layouts_)
    if (count == screenId) return layout == current;
  return false;
}

std::string THtmlSession::EditLayout() const {
  std::string layout;
  for (TZebField* f : *all_)
    if (f->Editable() && !f->Skip()) HtmlAppendEditLayout(layout, f->GetName(), f->Pos(), f->Len());
  return layout;
}

TAwait<THtmlSnapshot> THtmlSession::Apply(THtmlPost post) {
  if (!open_) co_return THtmlSnapshot{};
  THtmlSnapshot snap = co_await OnStrand(ApplyHere(shared_from_this(), std::move(post)));
  snap.charset = charset_;
  snap.kind = kind_;
  co_return snap;
}

namespace {

// An AID the user pressed on the host's behalf, which the page reports when
// it goes nowhere (RESET only acts on the terminal).
bool IsHostKey(std::string_view aid) {
  return !aid.empty() && !EqualsNoCase(aid, "REFRESH") && !EqualsNoCase(aid, "RESET") &&
         !EqualsNoCase(aid, "CONNECT") && !EqualsNoCase(aid, "DISCONNECT");
}

constexpr const char* kNotConnected = "Not connected: key not sent";
constexpr const char* kLocked = "Keyboard locked: key not sent";
constexpr const char* kScreenChanged = "The screen changed: key not sent";

}  // namespace

// Sends an AID and, when it went out, waits for the host's answer. A key the
// session refuses (a locked keyboard, no connection) answers at once.
TAwait<std::string> THtmlSession::SendAid(const std::string& aid) {
  int before = session_->ScreenCount();
  if (!session_->SendAidKey(aid)) {
    if (!IsHostKey(aid)) co_return std::string();
    co_return std::string(session_->IsConnected() ? kLocked : kNotConnected);
  }
  bool screen = co_await sync_->WaitForScreenAfter(before);
  if (screen) co_await AfterScreen();
  co_return std::string();
}

TAwait<THtmlSnapshot> THtmlSession::ApplyHere(std::shared_ptr<THtmlSession>, THtmlPost post) {
  std::string notice = co_await ApplyPost(post);
  THtmlSnapshot screen = TakeSnapshot();
  screen.notice = std::move(notice);
  co_return screen;
}

TAwait<std::string> THtmlSession::ApplyPost(const THtmlPost& post) {
  if (!session_) co_return std::string();
  const std::string aid(Trim(post.aid, " "));
  if (!session_->IsConnected()) {
    if (EqualsNoCase(aid, "CONNECT")) {
      // Screen numbers start again with the new connection: the layouts of
      // the old one's screens no longer say what a page showed.
      layouts_.clear();
      session_->Connect();
      co_await WaitFirst(kEventWaitMs);
      co_return std::string();
    }
    co_return std::string(IsHostKey(aid) ? kNotConnected : "");
  }
  if (EqualsNoCase(aid, "CONNECT")) co_return std::string();
  if (EqualsNoCase(aid, "DISCONNECT")) {
    session_->Disconnect();
    co_await sync_->WaitForDisconnect(kEventWaitMs);
    co_return std::string();
  }
  // The post was made from an earlier screen: apply it only when that
  // screen's input fields are those of the screen now shown. Reset acts on
  // the terminal, whatever the screen.
  if (EqualsNoCase(aid, "RESET")) co_return co_await SendAid(aid);
  const int count = session_->ScreenCount();
  if (!post.hasScreenId || (post.screenId != count && !LayoutMatches(post.screenId, EditLayout())))
    co_return std::string(IsHostKey(aid) ? kScreenChanged : "");
  const int cells = session_->GetRows() * session_->GetColumns();
  bool editableCursor = post.cursor >= 1 && post.cursor <= cells;
  for (const auto& [name, value] : post.fields) {
    TZebField* field = edit_->GetItem(name);
    if (!field) continue;
    // A non-display field is never shown, so an empty post means "unchanged".
    if (!field->Visible() && value.empty()) continue;
    // A value posted back as the page showed it is no change.
    if (field->Data() != value && HtmlShownText(field->Data(), charset_) != value)
      field->SetData(value);
  }
  if (editableCursor) edit_->Cursor = static_cast<int16_t>(post.cursor);
  if (post.keys.empty() && post.aid.empty()) co_return std::string();
  if (EqualsNoCase(post.aid, "REFRESH")) co_return std::string();
  if (!post.keys.empty()) {
    size_t eq = post.keys.find('=');
    if (!post.aid.empty() && eq != std::string::npos) {
      std::string name = post.keys.substr(0, eq), text = post.keys.substr(eq + 1);
      if (TZebField* field = edit_->GetItem(name)) field->SetData(text);
      co_return co_await SendAid(aid);
    }
    if (post.keys.find('@') == std::string::npos) co_return std::string();
    sync_->TraceSendKeys(post.keys.size());
    std::string notice = co_await SendKeyString(post.keys);
    sync_->TraceSendKeysDone();
    co_return notice;
  }
  co_return co_await SendAid(aid);
}

// A key string; "@W" (any case) waits for the host between its parts. Each
// part is looked at once: the work grows with the string's length.
TAwait<std::string> THtmlSession::SendKeyString(std::string_view rest) {
  for (;;) {
    size_t w = std::string_view::npos;
    for (size_t i = 0; i + 1 < rest.size(); ++i)
      if (rest[i] == '@' && (rest[i + 1] == 'W' || rest[i + 1] == 'w')) {
        w = i;
        break;
      }
    const std::string_view part = rest.substr(0, w);
    if (!part.empty()) {
      try {
        session_->SendKeys(part);
      } catch (const std::runtime_error& e) {
        // Text typed where no input field holds the cursor: the keys so far
        // stay, the rest is not sent.
        co_return std::string(e.what()) + ": the rest of the keys not sent";
      }
    }
    if (w == std::string_view::npos) co_return std::string();
    rest.remove_prefix(w + 2);
    bool ready = co_await sync_->Wait();
    if (!ready || rest.empty() || !session_) co_return std::string();
  }
}

void THtmlSession::Teardown() {
  if (closed_) return;
  closed_ = true;
  // Unsubscribe first, so that the disconnect's events reach nothing; then
  // end the waits, disconnect and free the session.
  sync_->Detach();
  sync_->AfterEvent = nullptr;
  sync_->Close();
  publishedStatus_.store(1, std::memory_order_release);
  onConnection_ = nullptr;
  all_ = nullptr;
  edit_ = nullptr;
  as5250_ = nullptr;
  if (session_) {
    session_->OnConnectionFail = {};
    session_->Disconnect();
    if (trace_) {
      trace_->SetActive(false);
      trace_->SetZebCom(nullptr);
    }
    session_.reset();
  }
  if (count_) {
    count_->Done();
    count_.reset();
  }
}

void THtmlSession::Close() {
  open_ = false;
  strand_.Post([self = shared_from_this()] { self->Teardown(); });
}

}  // namespace zeb
