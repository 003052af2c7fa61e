#include "uISvrPrinterObject.h"

#include <algorithm>
#include <any>
#include <stdexcept>

#include "config/uZebConfigAttr.h"
#include "config/uZebXmlNode.h"
#include "engine/uZebTelnet.h"
#include "platform/uZebAscii.h"
#include "platform/uZebStrandAwait.h"
#include "platform/uZebText.h"
#include "printing/uZeb3287.h"
#include "printing/uZeb3812.h"
#include "printing/uZebPrintStream.h"
#include "uISvrConnections.h"
#include "uISvrHtmlEmu.h"
#include "uISvrProfileHost.h"
#include "uISvrWebApp.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr std::string_view kPrinterStateValue = "ZebPrinterState";

bool ValidPort(int port) {
  return port >= 1 && port <= 65535;
}

// The session's connection events reach nothing from here on.
void DetachEvents(TZebTelnet& session) {
  session.OnConnect = {};
  session.OnDisconnect = {};
  session.OnConnectionFail = {};
}

}  // namespace

std::string_view PrinterDocKindName(TPrinterDocKind kind) {
  switch (kind) {
    case TPrinterDocKind::Scs:
      return "SCS";
    case TPrinterDocKind::Data3270:
      return "3270";
    case TPrinterDocKind::Scs5250:
      return "5250";
  }
  return "SCS";
}

TPrinterDocument::TPrinterDocument(std::string_view text, const std::filesystem::path& spoolDir,
                                   std::shared_ptr<TPrinterHeld> held)
    : size_(text.size()), held_(std::move(held)) {
  if (!spoolDir.empty() && text.size() > kSpoolAbove) {
    try {
      spool_ = TPrintSpoolFile::Write(spoolDir, text);
    } catch (const std::exception& e) {
      WebLog(std::string(e.what()) + ": a document of " + std::to_string(text.size()) +
             " bytes is kept in memory");
    }
  }
  if (!spool_) text_.assign(text);
  if (held_) held_->Add(size_);
}

TPrinterDocument::~TPrinterDocument() {
  if (held_) held_->Release(size_);
}

std::string TPrinterDocument::Text() const {
  return spool_ ? spool_->Read() : text_;
}

std::shared_ptr<TPrinterState> PrinterStateOf(TWebSession& session) {
  return SessionValueOf<TPrinterState>(session, kPrinterStateValue);
}

TPrinterOpenSettings TPrinterOpenSettings::From(const TXmlNode& profile) {
  TPrinterOpenSettings s;
  s.name = GetConfigAttr(profile, "Name", "");
  s.kind = GetConfigAttr(profile, "Kind", "TN5250");
  if (EqualsNoCase(s.kind, "TN5250"))
    s.kind = "TN5250";
  else if (EqualsNoCase(s.kind, "TN3270"))
    s.kind = "TN3270";
  TXmlNode terminal = ConfigChild(profile, "PrinterTerminal");
  s.deviceName = GetConfigAttr(terminal, "LUName", "");
  s.associated = GetConfigAttrBool(terminal, "TNAssociated", false);
  ReadProfileHost(profile, s);
  return s;
}

std::string TPrinterOpenSettings::Problem() const {
  if (kind != "TN3270" && kind != "TN5250") return "Invalid connection kind";
  if (!ValidPort(port)) return "The host port must be 1 to 65535";
  if (!gatewayIp.empty() && !ValidPort(gatewayPort)) return "The gateway port must be 1 to 65535";
  return {};
}

TPrinterObject::TPrinterObject(TZebIoPool& pool, int cnxId, std::string prnId,
                               std::weak_ptr<TPrinterState> state,
                               std::shared_ptr<THtmlSessionCount> count)
    : cnxId_(cnxId),
      prnId_(std::move(prnId)),
      strand_(pool),
      state_(std::move(state)),
      count_(std::move(count)) {
  if (count_) count_->Add();
}

// Reached with a session still there only when the close never ran (the
// pool ended first): nothing runs on the strand any more.
TPrinterObject::~TPrinterObject() {
  if (session_) DetachEvents(*session_);
  if (count_) count_->Done();
}

std::string TPrinterObject::LayoutXml() const {
  std::lock_guard lock(mutex_);
  return layoutXml_;
}

void TPrinterObject::SetLayoutXml(std::string xml) {
  std::lock_guard lock(mutex_);
  layoutXml_ = std::move(xml);
}

void TPrinterObject::SetPrintDirectly(bool on) {
  printDirectly_.store(on, std::memory_order_release);
}

void TPrinterObject::SetDirectPrint(TDirectPrint print) {
  std::lock_guard lock(mutex_);
  directPrint_ = std::move(print);
}

void TPrinterObject::OnConnection(std::function<void(bool)> handler) {
  std::lock_guard lock(mutex_);
  onConnection_ = std::move(handler);
}

std::vector<int> TPrinterObject::DocumentIds() const {
  std::lock_guard lock(mutex_);
  std::vector<int> ids;
  ids.reserve(documents_.size());
  for (const auto& d : documents_) ids.push_back(d->id);
  return ids;
}

size_t TPrinterObject::DocumentCount() const {
  std::lock_guard lock(mutex_);
  return documents_.size();
}

TPrinterDocumentPtr TPrinterObject::FindDocument(int docId) const {
  std::lock_guard lock(mutex_);
  for (const auto& d : documents_)
    if (d->id == docId) return d;
  return nullptr;
}

TPrinterDocumentPtr TPrinterObject::TakeDocument(int docId) {
  TPrinterDocumentPtr taken;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [docId](const TPrinterDocumentPtr& d) { return d->id == docId; });
    if (it == documents_.end()) return nullptr;
    taken = std::move(*it);
    documents_.erase(it);
  }
  BumpState();
  return taken;
}

bool TPrinterObject::DeleteDocument(int docId) {
  return TakeDocument(docId) != nullptr;
}

void TPrinterObject::SetSpoolDir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  spoolDir_ = std::move(dir);
}

std::shared_ptr<TPrinterDocument> TPrinterObject::MakeDocument(std::string_view text,
                                                               std::string charset,
                                                               TPrinterDocKind kind) {
  std::filesystem::path dir;
  {
    std::lock_guard lock(mutex_);
    dir = spoolDir_;
  }
  auto doc = std::make_shared<TPrinterDocument>(text, dir, held_);
  doc->charset = std::move(charset);
  doc->kind = kind;
  doc->arrival = std::chrono::system_clock::now();
  return doc;
}

int TPrinterObject::AddDocument(std::string_view text, std::string charset, TPrinterDocKind kind) {
  auto doc = MakeDocument(text, std::move(charset), kind);
  int id;
  {
    std::lock_guard lock(mutex_);
    id = doc->id = ++lastId_;
    documents_.push_back(std::move(doc));
  }
  BumpState();
  return id;
}

void TPrinterObject::Requeue(TPrinterDocumentPtr document) {
  if (!document) return;
  {
    std::lock_guard lock(mutex_);
    // In id order, so that the page lists it where it arrived.
    auto at = std::find_if(documents_.begin(), documents_.end(),
                           [&](const TPrinterDocumentPtr& d) { return d->id > document->id; });
    documents_.insert(at, std::move(document));
  }
  BumpState();
}

int TPrinterObject::NextDocumentId() const {
  std::lock_guard lock(mutex_);
  return lastId_ + 1;
}

TPrinterObject::TStatus TPrinterObject::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void TPrinterObject::BumpState() {
  if (auto state = state_.lock()) state->Bump();
}

void TPrinterObject::Publish(TLink link, std::string error) {
  std::lock_guard lock(mutex_);
  status_.link = link;
  status_.error = std::move(error);
}

TAwait<TPrinterObject::TStatus> TPrinterObject::LiveStatus() {
  return AwaitOnStrand(strand_, [self = shared_from_this()] { return self->LiveStatusHere(); });
}

TPrinterObject::TStatus TPrinterObject::LiveStatusHere() {
  if (!session_ || torn_) return Status();
  TZebTelnet& s = *session_;
  TStatus now = Status();
  std::string error = s.ErrorText();
  if (s.IsConnected() && error.empty()) {
    now.link = TLink::Connected;
    now.error.clear();
  } else if (s.IsConnected()) {
    // Connected on the wire, refused by the host (a start-up error): it
    // will never print.
    now.link = TLink::NotConnected;
    now.error = error;
  } else if (connecting_) {
    now.link = TLink::Connecting;
  } else if (!error.empty()) {
    now.link = TLink::NotConnected;
    now.error = error;
  }
  now.deviceName = settings_.deviceName;
  if (auto* p3287 = dynamic_cast<TZeb3287*>(&s))
    if (!p3287->AssignedDeviceName().empty()) now.deviceName = p3287->AssignedDeviceName();
  std::lock_guard lock(mutex_);
  status_ = now;
  return now;
}

void TPrinterObject::Open(TPrinterOpenSettings settings) {
  {
    std::lock_guard lock(mutex_);
    attempted_ = true;
    lastAttempt_ = std::chrono::steady_clock::now();
  }
  strand_.Post([self = shared_from_this(), s = std::move(settings)]() mutable {
    self->OpenHere(std::move(s));
  });
}

bool TPrinterObject::Reconnect(std::optional<TPrinterOpenSettings> settings,
                               std::chrono::steady_clock::duration interval) {
  if (closed_ || held_->Refused()) return false;
  {
    std::lock_guard lock(mutex_);
    if (status_.link != TLink::NotConnected) return false;
    auto now = std::chrono::steady_clock::now();
    if (attempted_ && now - lastAttempt_ < interval) return false;
    attempted_ = true;
    lastAttempt_ = now;
  }
  strand_.Post([self = shared_from_this(), s = std::move(settings)]() mutable {
    if (s) {
      self->OpenHere(std::move(*s));
    } else if (self->session_) {
      self->ConnectHere();
    } else {
      self->OpenHere(self->settings_);
    }
  });
  return true;
}

namespace {

template <class T>
void ConfigureCommon(T& session, const TPrinterOpenSettings& s) {
  session.SetProfileName(s.name);
  session.SetHost(s.host);
  session.Port = s.port;
  session.GatewayIP = s.gatewayIp;
  session.GatewayPort = std::to_string(s.gatewayPort);
  session.KeepAlive = s.keepAlive;
  session.SSL = s.ssl;
  session.SslVerify = s.sslVerify;
  session.SslPin = s.sslPin;
  session.ApplySettings(s.engine);
  // The profile's code page, so that national characters print right.
  session.SetCodePage(s.codePage);
  if (s.dump && s.dumpAllowed)
    session.SetDebug(true);
  else if (s.dump)
    WebLog("Host Dump of a printer profile ignored: AllowHostDump is off in zebsrv.ini");
}

}  // namespace

void TPrinterObject::OpenHere(TPrinterOpenSettings s) {
  if (torn_) return;
  const bool same = session_ && s.kind == settings_.kind;
  settings_ = std::move(s);
  SetSpoolDir(settings_.spoolDir);
  if (std::string problem = settings_.Problem(); !problem.empty()) {
    WebLog("Printer connection " + std::to_string(cnxId_) + ": " + problem);
    Publish(TLink::NotConnected, problem);
    return;
  }
  if (settings_.kind == "TN3270" && settings_.associated && settings_.deviceName.empty() &&
      settings_.associateName.empty()) {
    Publish(TLink::NotConnected, "waits for its display session");
    // Nothing was dialled: the next page build may try again at once.
    std::lock_guard lock(mutex_);
    attempted_ = false;
    return;
  }
  if (!same) {
    if (session_) {
      DetachEvents(*session_);
      session_->Disconnect();
      stream_ = nullptr;
      session_.reset();
    }
    try {
      if (settings_.kind == "TN3270") {
        auto p = std::make_unique<TZeb3287>(strand_);
        stream_ = p->PrintStream();
        session_ = std::move(p);
        is3270_ = true;
      } else {
        auto p = std::make_unique<TZeb3812>(strand_);
        stream_ = p->PrintStream();
        session_ = std::move(p);
        is3270_ = false;
      }
    } catch (const std::exception& e) {
      Publish(TLink::NotConnected, e.what());
      return;
    }
    session_->OnConnect = {this, &TPrinterObject::Connected};
    session_->OnDisconnect = {this, &TPrinterObject::Disconnected};
    session_->OnConnectionFail = {this, &TPrinterObject::ConnectFailed};
    stream_->OnEndDocument = [this] { EndDocumentHere(); };
  }
  try {
    if (is3270_) {
      auto& p = static_cast<TZeb3287&>(*session_);
      ConfigureCommon(p, settings_);
      p.Extended = settings_.extended;
      p.EojTimeoutMs = settings_.eojTimeoutMs;
      p.MaxDocumentBytes = settings_.maxDocumentBytes;
      p.SetDeviceName(settings_.deviceName);
      if (settings_.associated) {
        p.AttachMode = TZeb3287::amAssociate;
        p.SetAssociateName(settings_.deviceName.empty() ? settings_.associateName
                                                        : settings_.deviceName);
      } else {
        p.AttachMode = TZeb3287::amConnect;
      }
    } else {
      auto& p = static_cast<TZeb3812&>(*session_);
      ConfigureCommon(p, settings_);
      if (!settings_.deviceName.empty()) p.SetDeviceName(settings_.deviceName);
      stream_->MaxDocumentBytes = settings_.maxDocumentBytes;
    }
  } catch (const std::exception& e) {
    WebLog("Printer connection " + std::to_string(cnxId_) + ": " + e.what());
    Publish(TLink::NotConnected, e.what());
    return;
  }
  charset_ = stream_->Charset;
  host_ = settings_.gatewayIp.empty() ? settings_.host : settings_.gatewayIp;
  port_ = settings_.gatewayIp.empty() ? settings_.port : settings_.gatewayPort;
  ConnectHere();
}

void TPrinterObject::ConnectHere() {
  if (torn_ || !session_ || session_->IsConnected()) return;
  session_->SetErrorText("");
  refusedDocs_ = 0;
  connecting_ = true;
  Publish(TLink::Connecting, "");
  session_->Connect();
}

void TPrinterObject::Connected(void* self, TZebComApi&) {
  auto* o = static_cast<TPrinterObject*>(self);
  o->connecting_ = false;
  o->Publish(TLink::Connected, "");
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(o->mutex_);
    handler = o->onConnection_;
  }
  if (handler) handler(true);
  o->BumpState();
}

void TPrinterObject::Disconnected(void* self, TZebComApi& session) {
  auto* o = static_cast<TPrinterObject*>(self);
  o->connecting_ = false;
  std::string why = session.ErrorText();
  o->Publish(TLink::NotConnected, why);
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(o->mutex_);
    handler = o->onConnection_;
  }
  if (handler) handler(false);
  o->BumpState();
}

// A refused or failed connect: logged; the page says it. It does not
// change the printer state, so an open page does not reload for it.
void TPrinterObject::ConnectFailed(void* self, TZebComApi& session) {
  auto* o = static_cast<TPrinterObject*>(self);
  o->connecting_ = false;
  std::string why = static_cast<TZebTelnet&>(session).ConnectFailure();
  if (why.empty()) why = "cancelled";
  WebLog("Printer connection " + std::to_string(o->cnxId_) + ": the connection to " + o->host_ +
         " port " + std::to_string(o->port_) + " failed: " + why);
  o->Publish(TLink::NotConnected, "Can't establish the connection: " + why);
}

std::string TPrinterObject::HeldProblem(size_t bytes) const {
  const size_t count = held_->Count(), held = held_->Bytes();
  if (count >= settings_.maxHeldDocuments)
    return "Print job too large: " + std::to_string(count) +
           " documents held, print or delete some (limit [Printing] MaxHeldDocuments=" +
           std::to_string(settings_.maxHeldDocuments) + ")";
  if (bytes > settings_.maxHeldBytes || held > settings_.maxHeldBytes - bytes)
    return "Print job too large: a document of " + std::to_string(bytes) + " bytes with " +
           std::to_string(held) + " bytes held, print or delete some (limit [Printing] " +
           "MaxHeldBytes=" + std::to_string(settings_.maxHeldBytes) + ")";
  return {};
}

void TPrinterObject::Refuse(const std::string& why) {
  held_->SetRefused();
  if (refusedDocs_++ == 0) {
    refusedWhy_ = why;
    WebLog("Printer connection " + std::to_string(cnxId_) + ": " + why + "; the host session ends");
    // Not from inside the session's own read: the disconnect runs next.
    strand_.Post([self = shared_from_this(), why] {
      if (self->torn_ || !self->session_) return;
      self->session_->SetErrorText(why);
      if (self->session_->IsConnected()) {
        self->session_->Disconnect();
      } else {
        self->Publish(TLink::NotConnected, why);
        self->BumpState();
      }
    });
  }
  throw std::runtime_error(why);
}

void TPrinterObject::EndDocumentHere() {
  if (torn_ || !stream_) return;
  TPrinterDocKind kind = TPrinterDocKind::Scs5250;
  if (is3270_) {
    auto& p = static_cast<TZeb3287&>(*session_);
    kind = p.DocumentKind() == TZebDocumentKind::Data3270 ? TPrinterDocKind::Data3270
                                                          : TPrinterDocKind::Scs;
  }
  // The stream keeps its text until the next document: it is spooled or
  // copied from there, never copied whole on the way.
  const std::string& text = stream_->DocumentText();
  if (refusedDocs_ != 0) Refuse(refusedWhy_);
  if (std::string why = HeldProblem(text.size()); !why.empty()) Refuse(why);
  std::string charset = stream_->Charset;
  if (charset.empty()) charset = charset_;
  TDirectPrint print;
  {
    std::lock_guard lock(mutex_);
    print = directPrint_;
  }
  if (PrintDirectly() && print) {
    auto doc = MakeDocument(text, std::move(charset), kind);
    {
      // The id is taken now, so that a failed print queues it in its place.
      std::lock_guard lock(mutex_);
      doc->id = ++lastId_;
    }
    print(shared_from_this(), std::move(doc));
    return;
  }
  AddDocument(text, std::move(charset), kind);
}

void TPrinterObject::Teardown() {
  if (torn_) return;
  torn_ = true;
  if (session_) {
    // Detach first, so that the disconnect's events reach nothing.
    DetachEvents(*session_);
    if (stream_) {
      stream_->OnEndDocument = nullptr;
      stream_->OnStartDocument = nullptr;
      stream_->OnDataAvailable = nullptr;
    }
    session_->Disconnect();
    stream_ = nullptr;
    session_.reset();
  }
  size_t count = 0, bytes = 0;
  {
    std::lock_guard lock(mutex_);
    count = documents_.size();
    for (const auto& d : documents_) bytes += d->Size();
    documents_.clear();
    directPrint_ = nullptr;
    onConnection_ = nullptr;
    status_ = {};
  }
  if (count)
    WebLog("Printer connection " + std::to_string(cnxId_) + " closed: " + std::to_string(count) +
           " queued document(s) of " + std::to_string(bytes) + " bytes dropped");
  if (count_) {
    count_->Done();
    count_.reset();
  }
}

void TPrinterObject::Close() {
  if (closed_.exchange(true)) return;
  strand_.Post([self = shared_from_this()] { self->Teardown(); });
}

void TPrinterObject::WithSession(std::function<void(TZebTelnet*)> f) {
  strand_.Post([self = shared_from_this(), f = std::move(f)] {
    f(self->torn_ ? nullptr : self->session_.get());
  });
}

std::shared_ptr<TPrinterObject> FindPrinterObject(TWebAppModule& module, TWebSession& session,
                                                  int cnxId) {
  auto record = module.Connections(session).FindById(cnxId);
  if (!record || record->ConnType != 1)
    throw EHttpError(404, "Connection " + std::to_string(cnxId) + " not found");
  if (!record->Printer)
    throw EHttpError(404, "Printer session " + std::to_string(cnxId) + " is not open");
  return record->Printer;
}

// The file name of a downloaded document: the profile's name without
// quotes, control characters or path separators.
std::string DocumentPdfName(std::string_view profile, int docId) {
  std::string name;
  for (char c : profile) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '/' || c == '\\') continue;
    name += c;
  }
  if (name.empty()) name = "Document";
  return std::string(Utf8Head(name, kMaxDownloadNameBytes)) + "-" + std::to_string(docId) + ".pdf";
}

}  // namespace zeb
