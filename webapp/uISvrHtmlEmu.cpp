#include "uISvrHtmlEmu.h"
#include "platform/uZebAscii.h"

#include <future>

#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebTables.h"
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

THtmlSession::THtmlSession(TZebIoPool& pool, int waitTimeoutMs)
    : strand_(pool), sync_(std::make_unique<TZebSync>()) {
  sync_->WaitTimeout = waitTimeoutMs;
}

THtmlSession::~THtmlSession() {
  Close();
}

template <class F>
auto THtmlSession::OnStrand(F f) -> decltype(f()) {
  using R = decltype(f());
  std::packaged_task<R()> task(std::move(f));
  auto result = task.get_future();
  strand_.Post([&task] { task(); });
  return result.get();
}

template <class T>
void THtmlSession::Configure(std::unique_ptr<T> session, const THtmlOpenSettings& s, bool is3270) {
  if (!s.deviceName.empty()) session->SetDeviceName(s.deviceName);
  session->SetHost(s.host);
  session->Port = s.port;
  session->GatewayIP = s.gatewayIp;
  session->GatewayPort = std::to_string(s.gatewayPort);
  session->Extended = s.extended;
  session->KeepAlive = s.keepAlive;
  session->SSL = s.ssl;
  // No screen is painted between host records here, so the keyboard state
  // can follow the host after a short quiet time instead of the display's.
  session->XLockDelay = kHtmlLockDelayMs;
  if (!s.terminalType.empty()) {
    try {
      session->SetTerminalTypeName(s.terminalType);
    } catch (const std::exception&) {
    }
  }
  session->SetCodePage(s.codePage);
  // Only this session dumps, and only where the server allows it.
  if (s.dump && s.dumpAllowed)
    session->SetDebug(true);
  else if (s.dump)
    WebLog("Host Dump of a profile ignored: AllowHostDump is off in zebsrv.ini");
  sync_->Is3270 = is3270;
  sync_->Attach(session.get());
  all_ = &session->Fields();
  edit_ = &session->EditFields();
  session_ = std::move(session);
}

void THtmlSession::Open(const THtmlOpenSettings& s) {
  if (open_) return;
  if (s.kind != "TN3270" && s.kind != "TN5250") throw EHtmlEmuError(400, "Invalid connection kind");
  if (!ValidPort(s.port)) throw EHtmlEmuError(400, "The host port must be 1 to 65535");
  if (!s.gatewayIp.empty() && !ValidPort(s.gatewayPort))
    throw EHtmlEmuError(400, "The gateway port must be 1 to 65535");
  OnStrand([&] {
    if (s.kind == "TN3270")
      Configure(std::make_unique<TZeb3270E>(strand_), s, true);
    else
      Configure(std::make_unique<TZeb5250>(strand_), s, false);
    session_->Connect();
  });
  charset_ = std::string(CodePageCharset(s.codePage));
  open_ = true;
}

void THtmlSession::WaitFirstScreen(int timeoutMs) {
  auto start = std::chrono::steady_clock::now();
  if (!sync_->WaitForConnect(timeoutMs)) return;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  int left = timeoutMs - static_cast<int>(spent);
  if (left > 0 && sync_->WaitForScreenAfter(0, left)) AfterScreen();
}

void THtmlSession::AfterScreen() {
  // The host frees the keyboard a moment after its screen: render the page
  // once typing is possible.
  if (OnStrand([this] { return session_->IsSystemLocked(); })) sync_->WaitForUnlock(kUnlockWaitMs);
}

THtmlSnapshot THtmlSession::Snapshot() {
  THtmlSnapshot snap;
  if (!open_) return snap;
  snap = OnStrand([this] {
    THtmlSnapshot s;
    TZebTelnet& z = *session_;
    s.connected = z.IsConnected();
    s.state = static_cast<int>(z.GetSessionState());
    s.locked = z.IsSystemLocked();
    s.screenCount = z.ScreenCount();
    s.rows = z.GetRows();
    s.cols = z.GetColumns();
    s.cursor = all_->Cursor;
    s.fields.reserve(static_cast<size_t>(all_->GetCount()));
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
      s.fields.push_back(std::move(h));
    }
    return s;
  });
  snap.charset = charset_;
  sync_->SetScreenCount(snap.screenCount);
  std::string layout = HtmlEditLayout(snap);
  if (layouts_.empty() || layouts_.back().first != snap.screenCount) {
    layouts_.emplace_back(snap.screenCount, std::move(layout));
    if (layouts_.size() > kKeptLayouts) layouts_.pop_front();
  }
  return snap;
}

bool THtmlSession::LayoutMatches(int screenId, const std::string& current) const {
  for (const auto& [count, layout] : layouts_)
    if (count == screenId) return layout == current;
  return false;
}

bool THtmlSession::SendAid(const std::string& aid, int& before) {
  return OnStrand([&] {
    before = session_->ScreenCount();
    return session_->SendAidKey(aid);
  });
}

void THtmlSession::Apply(const THtmlPost& post) {
  if (!open_) return;
  bool connected = OnStrand([this] { return session_->IsConnected(); });
  if (!connected) {
    if (EqualsNoCase(post.aid, "CONNECT")) {
      OnStrand([this] { session_->Connect(); });
      WaitFirstScreen(kEventWaitMs);
    }
    return;
  }
  if (EqualsNoCase(post.aid, "CONNECT")) return;
  if (EqualsNoCase(post.aid, "DISCONNECT")) {
    OnStrand([this] { session_->Disconnect(); });
    sync_->WaitForDisconnect(kEventWaitMs);
    return;
  }
  // The post was made from an earlier screen: apply it only when that
  // screen's input fields are those of the screen now shown.
  THtmlSnapshot now = Snapshot();
  if (!post.hasScreenId ||
      (post.screenId != now.screenCount && !LayoutMatches(post.screenId, HtmlEditLayout(now))))
    return;
  bool editableCursor = post.cursor >= 1 && post.cursor <= now.rows * now.cols;
  // Fields first, on the strand, in one go.
  OnStrand([&] {
    for (const auto& [name, value] : post.fields) {
      TZebField* field = edit_->GetItem(name);
      if (!field) continue;
      // A non-display field is never shown, so an empty post means "unchanged".
      if (!field->Visible() && value.empty()) continue;
      if (field->Data() != value) field->SetData(value);
    }
    if (editableCursor) edit_->Cursor = static_cast<int16_t>(post.cursor);
  });
  if (post.keys.empty() && post.aid.empty()) return;
  if (EqualsNoCase(post.aid, "REFRESH")) return;
  bool sent = false;
  if (!post.keys.empty()) {
    size_t eq = post.keys.find('=');
    if (!post.aid.empty() && eq != std::string::npos) {
      std::string name = post.keys.substr(0, eq), text = post.keys.substr(eq + 1);
      int before = 0;
      sent = OnStrand([&] {
        if (TZebField* field = edit_->GetItem(name)) field->SetData(text);
        before = session_->ScreenCount();
        return session_->SendAidKey(post.aid);
      });
      if (sent && sync_->WaitForScreenAfter(before)) AfterScreen();
      return;
    }
    if (post.keys.find('@') == std::string::npos) return;
    // A key string; "@W" (any case) waits for the host between its parts.
    std::string rest = post.keys;
    for (;;) {
      size_t w = std::string::npos;
      for (size_t i = 0; i + 1 < rest.size(); ++i)
        if (rest[i] == '@' && (rest[i + 1] == 'W' || rest[i + 1] == 'w')) {
          w = i;
          break;
        }
      std::string part = rest.substr(0, w);
      if (!part.empty()) OnStrand([&] { session_->SendKeys(part); });
      if (w == std::string::npos) return;
      rest.erase(0, w + 2);
      if (!sync_->Wait() || rest.empty()) return;
    }
  }
  int before = 0;
  sent = SendAid(post.aid, before);
  if (sent && sync_->WaitForScreenAfter(before)) AfterScreen();
}

void THtmlSession::Close() {
  if (!session_ && !open_) return;
  if (session_) {
    OnStrand([this] {
      sync_->Detach();
      session_->Disconnect();
      all_ = nullptr;
      edit_ = nullptr;
      session_.reset();
    });
  }
  open_ = false;
}

}  // namespace zeb
