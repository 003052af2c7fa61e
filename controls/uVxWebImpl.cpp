#include "controls/uVxWebImpl.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/json.hpp>
#include <cctype>

#include "config/uZebConfig.h"
#include "config/uZebXmlParse.h"
#include "controls/uVxCharTable.h"
#include "controls/uVxConnDlgTool.h"
#include "controls/uVxFormTool.h"
#include "controls/uVxMain.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebSessionCharset.h"
#include "engine/uZebTables.h"
#include "engine/uZebTelnetEd.h"
#include "platform/uZebAscii.h"
#include "platform/uZebCanvas.h"
#include "platform/uZebStrandAsio.h"
#include "platform/uZebText.h"
#include "view/uZebAidHook.h"
#include "view/uZebEmulator.h"
#include "view/uZebStatusBar.h"
#include "webserver/uEwEscape.h"

namespace zeb {

namespace {

constexpr std::string_view kNotYet = "Not available yet";
constexpr std::string_view kNoSettings = "No connection settings";
constexpr auto kRetryDelay = std::chrono::milliseconds(20);

enum : int { kCnx = 0, kScr = 1, kKbd = 2 };

// The field keys a page's keypad names: local functions of the emulator,
// not AID keys.
bool IsKeypadFieldKey(std::string_view name) {
  return EqualsNoCase(name, "FieldExit") || EqualsNoCase(name, "FieldPlus") ||
         EqualsNoCase(name, "FieldMinus");
}

void StripPasswordNodes(const TXmlNode& node) {
  node.RemoveAttribute("Password");
  for (const TXmlNode& child : node.ElementChildren()) StripPasswordNodes(child);
}

}  // namespace

std::string MacroListDocument(std::string_view current, const std::vector<std::string>& names) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  out += "<Macros current=\"" + XmlAttr(current) + "\">\r\n";
  for (const std::string& name : names) out += "<Macro Name=\"" + XmlAttr(name) + "\"/>\r\n";
  out += "</Macros>\r\n";
  return out;
}

std::string WithoutPasswords(std::string_view xml) {
  if (xml.empty()) return {};
  try {
    XmlDocPtr doc = ParseXmlText(xml);
    TXmlNode root = TXmlNode::RootOf(doc);
    if (!root) return {};
    StripPasswordNodes(root);
    return NodeToXmlText(root);
  } catch (const std::exception&) {
    return {};
  }
}

TNimbEm::TNimbEm(std::shared_ptr<INimbSessionSide> side, std::shared_ptr<IWidgetOutput> out)
    : side_(std::move(side)), out_(std::move(out)) {}

TNimbEm::~TNimbEm() = default;

TNimbEm::TProps TNimbEm::Props() const {
  std::lock_guard lock(mutex_);
  return props_;
}

std::shared_ptr<THalvernForm> TNimbEm::Form() const {
  std::lock_guard lock(mutex_);
  return form_;
}

// --- the queue ---

void TNimbEm::Post(TWidgetMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.emplace_back(std::move(message));
    ++waiting_;
    if (running_) return;
    running_ = true;
  }
  Pump();
}

void TNimbEm::SetOnDone(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  onDone_ = std::move(f);
}

void TNimbEm::PostClose() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    queue_.emplace_back(TClose{});
    ++waiting_;
    if (running_) return;
    running_ = true;
  }
  Pump();
}

// Runs the queued items one after the other; an item done later (on
// another strand) pumps again from there.
void TNimbEm::Pump() {
  auto self = shared_from_this();
  for (;;) {
    TItem item;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        running_ = false;
        return;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    auto step = std::make_shared<std::atomic<int>>(0);
    Handle(std::move(item), [self, step] {
      --self->waiting_;
      std::function<void()> onDone;
      {
        std::lock_guard lock(self->mutex_);
        onDone = self->onDone_;
      }
      if (onDone) onDone();
      if (step->exchange(2) == 1) self->Pump();
    });
    if (step->exchange(1) != 2) return;
  }
}

void TNimbEm::OnForm(std::function<void(THalvernForm&)> f, TDone done) {
  auto form = Form();
  if (!form || form->Ending()) {
    done();
    return;
  }
  if (form->Strand().RunningInThisThread()) {
    if (!form->Ended()) f(*form);
    done();
    return;
  }
  form->Strand().Post([form, f = std::move(f), done = std::move(done)] {
    if (!form->Ended()) f(*form);
    done();
  });
}

void TNimbEm::Handle(TItem item, TDone done) {
  auto self = shared_from_this();
  if (std::holds_alternative<TClose>(item)) return Detach(std::move(done));
  TWidgetMessage& m = std::get<TWidgetMessage>(item);
  if (auto* a = std::get_if<TWidgetAttach>(&m)) {
    w_ = a->w;
    h_ = a->h;
    if (a->metrics) metrics_ = a->metrics;
    std::vector<std::string> ignored;
    auto ordered = OrderPropertyBag(a->bag, &ignored);
    ApplyBag(std::move(ordered), 0, [self, done = std::move(done)] {
      self->out_->Send(EncodeReady());
      done();
    });
    return;
  }
  if (auto* s = std::get_if<TWidgetSet>(&m)) {
    int64_t id = s->id;
    SetProperty(s->p, s->v, [self, id, done = std::move(done)](bool ok, std::string error) {
      self->Result(id, ok, error);
      done();
    });
    return;
  }
  if (auto* c = std::get_if<TWidgetCall>(&m)) return Call(*c, std::move(done));
  if (std::holds_alternative<TWidgetDetach>(m)) return Detach(std::move(done));
  // The canvas as last told, also for a form attached later.
  if (auto* r = std::get_if<TWidgetResize>(&m)) {
    w_ = r->w;
    h_ = r->h;
  } else if (auto* mt = std::get_if<TWidgetMetrics>(&m)) {
    metrics_ = *mt;
  }
  // The rest needs the form.
  OnForm(
      [self, m = std::move(m)](THalvernForm& form) {
        if (!form.HeldBy(self.get())) return;
        TZebEmulator& e = form.Emulator();
        if (auto* k = std::get_if<TWidgetKey>(&m)) {
          self->Key(form, *k);
        } else if (auto* t = std::get_if<TWidgetText>(&m)) {
          if (!form.DialogOpen()) self->TypeText(form, t->s);
        } else if (auto* mo = std::get_if<TWidgetMouse>(&m)) {
          self->Mouse(form, *mo);
        } else if (auto* r = std::get_if<TWidgetResize>(&m)) {
          e.SetBounds(r->w, r->h);
        } else if (auto* mt = std::get_if<TWidgetMetrics>(&m)) {
          e.SetFontMetrics({mt->family, mt->asc, mt->desc, mt->advX, mt->bold});
        } else if (auto* p = std::get_if<TWidgetPaste>(&m)) {
          self->Paste(form, *p);
        } else if (auto* an = std::get_if<TWidgetAnswer>(&m)) {
          form.AnswerDialog(*an);
        } else if (auto* ack = std::get_if<TWidgetAck>(&m)) {
          self->Ack(form, ack->seq);
        } else if (std::holds_alternative<TWidgetResync>(m)) {
          self->SendWhole(form);
        } else if (auto* tool = std::get_if<TWidgetTool>(&m)) {
          form.ToolMessage(tool->type, tool->json);
        }
      },
      std::move(done));
}

void TNimbEm::ApplyBag(std::vector<std::pair<std::string, std::string>> bag, size_t index,
                       TDone done) {
  if (index >= bag.size()) return done();
  auto self = shared_from_this();
  std::string name = bag[index].first;
  TWidgetScalar value = bag[index].second;
  if (name == "AutoScroll" || name == "AutoSize")
    value = EqualsNoCase(bag[index].second, "true") || bag[index].second == "1" ||
            EqualsNoCase(bag[index].second, "-1");
  SetProperty(name, value,
              [self, name, bag = std::move(bag), index, done = std::move(done)](
                  bool ok, std::string error) mutable {
                if (!ok) self->Notice(name + ": " + error);
                self->ApplyBag(std::move(bag), index + 1, std::move(done));
              });
}

// --- properties ---

void TNimbEm::SetProperty(const std::string& name, const TWidgetScalar& value, TWriteDone done) {
  const TVxMember* member = FindNimbEmWebMember(name);
  if (!member || member->kind != TVxMemberKind::Property)
    return done(false, "No such property: " + WidgetTypeForLog(name));
  std::string text;
  if (auto* s = std::get_if<std::string>(&value))
    text = *s;
  else if (auto* b = std::get_if<bool>(&value))
    text = *b ? "true" : "false";
  else if (auto* n = std::get_if<int64_t>(&value))
    text = std::to_string(*n);
  std::string_view m = member->name;
  if (m == "AutoScroll" || m == "AutoSize") {
    bool on = std::holds_alternative<bool>(value) ? std::get<bool>(value) : text == "true";
    {
      std::lock_guard lock(mutex_);
      (m == "AutoScroll" ? props_.AutoScroll : props_.AutoSize) = on;
    }
    return done(true, {});
  }
  if (m == "AxBorderStyle") {
    int v = std::holds_alternative<int64_t>(value) ? static_cast<int>(std::get<int64_t>(value))
                                                   : std::atoi(text.c_str());
    if (v < 0 || v > 3) return done(false, "Invalid border style");
    {
      std::lock_guard lock(mutex_);
      props_.AxBorderStyle = v;
    }
    return done(true, {});
  }
  int which = m.starts_with("Cnx") ? kCnx : m.starts_with("Scr") ? kScr : kKbd;
  if (m == "CnxXmlLocation" || m == "ScrXmlLocation" || m == "KbdXmlLocation") {
    {
      std::lock_guard lock(mutex_);
      (which == kCnx   ? props_.CnxXmlLocation
       : which == kScr ? props_.ScrXmlLocation
                       : props_.KbdXmlLocation) = text;
    }
    return WriteLocation(which, std::move(done));
  }
  if (m == "ID") return WriteId(text, std::move(done));
  if (m == "CnxXml" || m == "ScrXml" || m == "KbdXml")
    return WriteXml(which, text, std::nullopt, std::move(done));
  // CnxName, ScrStyle, KbdMap: stored; with a form, the location again.
  which = m == "CnxName" ? kCnx : m == "ScrStyle" ? kScr : kKbd;
  bool attached;
  {
    std::lock_guard lock(mutex_);
    (which == kCnx ? props_.CnxName : which == kScr ? props_.ScrStyle : props_.KbdMap) = text;
    attached = form_ != nullptr;
  }
  if (!attached) return done(true, {});
  WriteLocation(which, std::move(done));
}

void TNimbEm::WriteLocation(int which, TWriteDone done) {
  std::string location, name;
  {
    std::lock_guard lock(mutex_);
    location = which == kCnx   ? props_.CnxXmlLocation
               : which == kScr ? props_.ScrXmlLocation
                               : props_.KbdXmlLocation;
    name = which == kCnx ? props_.CnxName : which == kScr ? props_.ScrStyle : props_.KbdMap;
  }
  if (location.empty()) return done(true, {});
  std::string url = name.empty() ? location : WithNameParameter(location, name);
  auto self = shared_from_this();
  side_->Fetch(url, which == kCnx,
               [self, which, done = std::move(done)](TUrlLoadResult r,
                                                     std::optional<TConnectionSecrets> secrets) {
                 if (!r.ok) return done(false, r.reason.empty() ? "cannot be loaded" : r.reason);
                 self->WriteXml(which, std::move(r.body), std::move(secrets), done);
               });
}

void TNimbEm::WriteXml(int which, std::string text, std::optional<TConnectionSecrets> secrets,
                       TWriteDone done) {
  {
    std::lock_guard lock(mutex_);
    if (which == kCnx) {
      props_.CnxXml = text;
      props_.secrets = std::move(secrets);
      cnxMirror_ = WithoutPasswords(text);
    } else {
      (which == kScr ? props_.ScrXml : props_.KbdXml) = text;
    }
  }
  auto self = shared_from_this();
  auto result = std::make_shared<std::pair<bool, std::string>>(true, std::string());
  OnForm(
      [self, which, result](THalvernForm& form) {
        std::string error;
        bool ok = which == kCnx   ? self->ApplyCnx(form, error)
                  : which == kScr ? self->ApplyScr(form, error)
                                  : self->ApplyKbd(form, error);
        *result = {ok, error};
        if (self->shown_) self->FormChanged(kPartState);
      },
      [result, done = std::move(done)] { done(result->first, result->second); });
}

bool TNimbEm::ApplyCnx(THalvernForm& form, std::string& error) {
  TProps p = Props();
  if (p.CnxXml.empty()) return true;
  try {
    TXmlNode root = ConfigDocumentRoot(p.CnxXml, "Connection");
    TConnectionApplyOptions options;
    options.allowHostDump = form.Options().allowHostDump;
    if (p.secrets) options.secrets = &*p.secrets;
    TZebTelnet* chosen;
    if (EqualsNoCase(root.AttributeText("Kind"), "TN3270")) {
      ApplyConnection3270(root, form.Session3270(), options);
      chosen = &form.Session3270();
    } else {
      ApplyConnection5250(root, form.Session5250(), options);
      chosen = &form.Session5250();
    }
    TZebTelnet* active = form.ActiveSession();
    if (!active || !(active->IsConnected() || form.Connecting()))
      form.SetActiveSession(chosen);
    else
      form.SetActiveSession(active);  // the caption follows the settings
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool TNimbEm::ApplyScr(THalvernForm& form, std::string& error) {
  TProps p = Props();
  if (p.ScrXml.empty()) return true;
  std::string id;
  try {
    TXmlNode root = ConfigDocumentRoot(p.ScrXml, "ScreenLayout");
    id = root.AttributeText("Id");
    ApplyScreenLayout(root, form.Emulator().ScreenProps());
    // Redrawn with the new settings, not rebuilt from the host's fields: a
    // page that attaches again must find what the user typed and has not
    // sent yet.
    form.Emulator().RefitFont();
    form.Emulator().InvalidateAll();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  side_->Request("updscr.cgi?CnxId=" + UrlComponent(form.PoolId()) + "&ScrId=" + UrlComponent(id));
  return true;
}

bool TNimbEm::ApplyKbd(THalvernForm& form, std::string& error) {
  TProps p = Props();
  if (p.KbdXml.empty()) return true;
  std::string id;
  try {
    TXmlNode root = ConfigDocumentRoot(p.KbdXml, "KeyboardMap");
    id = root.AttributeText("Id");
    ReplaceKeyboards(root, form.AidHook().ActiveMap());
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (shown_) FormChanged(kPartKeys);
  side_->Request("updkbd.cgi?CnxId=" + UrlComponent(form.PoolId()) + "&KbdId=" + UrlComponent(id));
  return true;
}

// --- attaching ---

void TNimbEm::WriteId(std::string id, TWriteDone done) {
  {
    std::lock_guard lock(mutex_);
    props_.ID = id;
  }
  auto self = shared_from_this();
  // A form held already is let go first.
  Detach([self, id, done = std::move(done)]() mutable {
    self->side_->FindForm(id, [self, done = std::move(done)](std::shared_ptr<THalvernForm> form,
                                                             uint16_t close) {
      if (!form) {
        self->out_->Close(close ? close : uint16_t{kWidgetCloseRefused}, "attach refused");
        return done(false, "attach refused");
      }
      {
        std::lock_guard lock(self->mutex_);
        self->form_ = form;
      }
      auto result = std::make_shared<std::pair<bool, std::string>>(true, std::string());
      self->OnForm(
          [self, result](THalvernForm& f) {
            f.Attach(self);
            // The form tells the record of its state itself, with or
            // without a widget.
            f.SetReporter([side = self->side_, id = UrlComponent(f.PoolId())](bool up) {
              side->Request("updconstatus.cgi?Id=" + id + (up ? "&Active=true" : "&Active=false"));
            });
            // Nothing is painted until the whole state goes out below.
            self->shown_ = false;
            self->unacked_ = 0;
            self->pending_ = 0;
            self->lastState_.clear();
            TZebEmulator& e = f.Emulator();
            if (self->metrics_) {
              const TWidgetMetrics& mt = *self->metrics_;
              e.SetFontMetrics({mt.family, mt.asc, mt.desc, mt.advX, mt.bold});
            }
            if (self->w_ > 0 && self->h_ > 0) e.SetBounds(self->w_, self->h_);
            std::string error;
            if (!self->ApplyCnx(f, error) || !self->ApplyScr(f, error)) *result = {false, error};
            self->shown_ = f.HeldBy(self.get());
            self->SendWhole(f);
          },
          [result, done = std::move(done)] { done(result->first, result->second); });
    });
  });
}

void TNimbEm::Detach(TDone done) {
  auto self = shared_from_this();
  OnForm(
      [self](THalvernForm& form) {
        self->shown_ = false;
        form.Detach(self.get());
      },
      [self, done = std::move(done)] {
        bool closing;
        {
          std::lock_guard lock(self->mutex_);
          closing = self->closed_;
          if (closing) self->form_.reset();
        }
        done();
      });
}

// --- IFormHolder ---

void TNimbEm::FormDetached(std::string_view reason) {
  shown_ = false;
  out_->Send(EncodeDetached(reason));
  if (reason == "closed") {
    std::lock_guard lock(mutex_);
    form_.reset();
  }
}

void TNimbEm::FormSend(std::string message) {
  out_->Send(std::move(message));
}

std::string TNimbEm::StatusPrefix() const {
  std::lock_guard lock(mutex_);
  size_t slash = props_.CnxXmlLocation.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : props_.CnxXmlLocation.substr(0, slash + 1);
}

void TNimbEm::FormConnected() {
  auto form = Form();
  if (!form) return;
  out_->Send(EncodeFocus());
  out_->Send(EncodeEvent("Connect"));
  std::string error;
  if (!ApplyKbd(*form, error) && !error.empty()) Notice("KbdXml: " + error);
  side_->Request(StatusPrefix() + "updconstatus.cgi?Id=" + UrlComponent(form->PoolId()) +
                 "&Active=true");
}

void TNimbEm::FormDisconnected() {
  auto form = Form();
  if (!form) return;
  out_->Send(EncodeEvent("Disconnect"));
  side_->Request(StatusPrefix() + "updconstatus.cgi?Id=" + UrlComponent(form->PoolId()) +
                 "&Active=false");
}

void TNimbEm::FormChanged(unsigned parts) {
  pending_ |= parts;
  if (!shown_) return;
  auto form = Form();
  if (form && form->Strand().RunningInThisThread()) Flush(*form, false);
}

// --- input ---

void TNimbEm::Key(THalvernForm& form, const TWidgetKey& key) {
  if (form.DialogOpen()) return;
  TZebEmulator& e = form.Emulator();
  bool taken = false;
  try {
    taken = e.KeyEvent(key.sc, key.down, KeyStateFromBits(key.m), key.repeat);
  } catch (const std::exception& x) {
    // A function of the user's keyboard map that failed: the key is spent.
    LogWrite(1, std::string("Key function failed: ") + x.what());
    form.StatusBar().ShowMessage(x.what());
    return;
  }
  if (taken || !key.down || !key.ch) return;
  std::string ch;
  AppendUtf8(ch, key.ch);
  TypeText(form, ch);
}

void TNimbEm::TypeText(THalvernForm& form, std::string_view utf8) {
  size_t missing = 0;
  std::string ansi = form.ToAnsi(utf8, &missing);
  if (missing) Notice("A character typed is not in the host's code page");
  for (char c : ansi) {
    if (c == '\r' || c == '\n' || c == '\t') continue;
    try {
      form.Emulator().KeyPress(c);
    } catch (const EHexaKey& x) {
      Notice(x.what());
    }
  }
}

void TNimbEm::Mouse(THalvernForm& form, const TWidgetMouse& m) {
  if (form.DialogOpen()) return;
  TZebEmulator& e = form.Emulator();
  switch (m.e) {
    case TMouseEvent::Down:
      e.MouseDown(m.x, m.y);
      break;
    case TMouseEvent::Move:
      e.MouseMove(m.x, m.y);
      break;
    case TMouseEvent::Up:
      e.MouseUp(m.x, m.y);
      break;
    case TMouseEvent::Double:
      e.DoubleClick(m.x, m.y);
      break;
  }
}

void TNimbEm::Paste(THalvernForm& form, const TWidgetPaste& p) {
  if (form.DialogOpen() || !form.ActionEnabled("actPaste")) return;
  std::string ansi = form.ToAnsi(p.s);
  if (p.src == TPasteSource::Key)
    form.Emulator().PasteKeyText(ansi);
  else
    form.Emulator().PasteText(ansi);
}

// --- calls ---

void TNimbEm::Call(const TWidgetCall& call, TDone done) {
  auto self = shared_from_this();
  const int64_t id = call.id;
  const std::string& m = call.m;
  auto reject = [&](std::string_view error) {
    Result(id, false, error);
    done();
  };
  for (const char* name :
       {"MacroStartRecording", "MacroStop", "MacroStartPlaying", "selectMacro", "ShowMacroEditor",
        "FileUpload", "FileDownload", "PrintScreen", "MacroListHtml"})
    if (m == name) {
      // A tool's member; without the tool (or the form) it is not there yet.
      if (!Form()) {
        if (m == "MacroListHtml") {
          Result(id, true, {}, std::string());
          return done();
        }
        return reject(kNotYet);
      }
      auto handled = std::make_shared<bool>(false);
      return OnForm(
          [self, id, call, handled](THalvernForm& f) {
            *handled = f.ToolCall(call.m, call.a,
                                  [self, id](bool ok, std::string error, TWidgetScalar value) {
                                    self->Result(id, ok, error, value);
                                  });
          },
          [self, id, handled, m, done] {
            if (!*handled) {
              if (m == "MacroListHtml")
                self->Result(id, true, {}, MacroListDocument("", {}));
              else
                self->Result(id, false, kNotYet);
            }
            done();
          });
    }
  if (m == "UiActivate" || m == "CopyText" || m == "PasteText") {
    if (m == "UiActivate") out_->Send(EncodeFocus());
    Result(id, true);
    return done();
  }
  auto form = Form();
  if (m == "IsConnected") {
    auto value = std::make_shared<bool>(false);
    return OnForm([value](THalvernForm& f) { *value = f.IsConnected(); },
                  [self, id, value, done] {
                    self->Result(id, true, {}, *value);
                    done();
                  });
  }
  auto answer = std::make_shared<std::pair<bool, std::string>>(true, std::string());
  auto finish = [self, id, answer, done] {
    self->Result(id, answer->first, answer->second);
    done();
  };
  if (m == "SendAid") {
    std::string aid;
    if (!call.a.empty())
      if (auto* s = std::get_if<std::string>(&call.a[0])) aid = *s;
    if (!form) return reject("No connection");
    return OnForm(
        [self, answer, aid](THalvernForm& f) {
          if (!f.ActiveSession()) {
            *answer = {false, std::string(kNoSettings)};
            return;
          }
          try {
            // The keypad's field keys run as the keyboard map's would: on a
            // connected session only.
            if (!IsKeypadFieldKey(aid))
              f.Emulator().SendAidKey(aid);
            else if (f.IsConnected())
              f.Emulator().LocalKey(aid);
          } catch (const std::exception& e) {
            *answer = {false, e.what()};
          }
        },
        finish);
  }
  if (m == "Connect" || m == "SwitchConnection") {
    if (!form) {
      Result(id, true);
      return done();
    }
    return OnForm(
        [answer](THalvernForm& f) {
          if (f.Connecting()) return;
          if (!f.ActiveSession()) {
            f.StatusBar().ShowMessage(std::string(kNoSettings));
            *answer = {false, std::string(kNoSettings)};
            return;
          }
          f.ExecuteConnect();
        },
        finish);
  }
  if (m == "actChChar") {
    if (!form) return reject("No connection");
    return OnForm([self](THalvernForm& f) { self->CharTable(f); }, finish);
  }
  if (m == "actSaveEbcdicTable") {
    if (!form) return reject("No connection");
    return OnForm(
        [self, answer](THalvernForm& f) {
          if (!f.ActiveSession()) {
            *answer = {false, std::string(kNoSettings)};
            return;
          }
          auto msg =
              EncodeDownload("ebcdic.ebc", "text/plain", f.ActiveSession()->SaveEbcdicTable(1));
          if (msg)
            self->out_->Send(std::move(*msg));
          else
            *answer = {false, "The table is too large"};
        },
        finish);
  }
  if (m == "actConnectionsSettings") {
    if (!form) return reject("No connection");
    return OnForm(
        [self, answer](THalvernForm& f) {
          if (!f.ActiveSession()) {
            *answer = {false, std::string(kNoSettings)};
            return;
          }
          if (f.ActionEnabled("actConnectionsSettings") && !f.DialogOpen())
            self->ConnectionSettings(f);
        },
        finish);
  }
  reject("No such method: " + WidgetTypeForLog(m));
}

void TNimbEm::ConnectionSettings(THalvernForm& form) {
  if (auto* tool = form.Tool<TConnDlgTool>()) tool->Open();
}

void TNimbEm::CharTable(THalvernForm& form) {
  TZebEmulator& e = form.Emulator();
  TZebTelnet* session = form.ActiveSession();
  if (!session || form.DialogOpen() || !TCharTableDialog::CanOpen(e)) return;
  const TSessionCharset& charset = TSessionCharset::Of(CodePageCharset(session->CodePage()));
  TWidgetDialogFields fields = TCharTableDialog::Fields(charset);
  // The widget reads the cells as "chars".
  fields.emplace_back("title", std::string("Change Character"));
  fields.emplace_back("chars", TCharTableDialog::Cells(charset));
  THalvernForm* f = &form;
  form.OpenDialog(std::string(TCharTableDialog::kKind), std::move(fields),
                  [f, session](const TWidgetAnswer& a) {
                    if (f->ActiveSession() == session) TCharTableDialog::Apply(a, f->Emulator());
                    return true;
                  });
}

// --- what the widget is sent ---

void TNimbEm::Ack(THalvernForm& form, int64_t seq) {
  const auto last = static_cast<int64_t>(seq_.load());
  if (seq < 0 || seq > last) return;
  unacked_ = static_cast<int>(std::min<int64_t>(unacked_, last - seq));
  Flush(form, false);
}

void TNimbEm::SendWhole(THalvernForm& form) {
  if (!shown_) return;
  pending_ = kPartLayout | kPartScreen | kPartCaret | kPartSelection | kPartStatus | kPartState |
             kPartKeys;
  fullNext_ = true;
  lastState_.clear();
  Flush(form, true);
  for (std::string& m : form.DialogMessages()) out_->Send(std::move(m));
}

void TNimbEm::RetryLater(THalvernForm& form) {
  if (retryArmed_) return;
  retryArmed_ = true;
  auto timer = std::make_shared<boost::asio::steady_timer>(form.Strand().Native().strand);
  timer->expires_after(kRetryDelay);
  std::weak_ptr<TNimbEm> weak = weak_from_this();
  std::weak_ptr<THalvernForm> weakForm = form.weak_from_this();
  timer->async_wait([timer, weak, weakForm](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self) return;
    self->retryArmed_ = false;
    auto f = weakForm.lock();
    if (ec || !f || f->Ended() || !self->shown_ || self->Form() != f) return;
    self->Flush(*f, false);
  });
}

void TNimbEm::Flush(THalvernForm& form, bool force) {
  if (!shown_ || form.Ended() || pending_ == 0) return;
  if (!force) {
    if (unacked_ >= kFramesUnacked) return;
    if (out_->QueuedBytes() >= kFrameQueueBytes) return RetryLater(form);
  }
  TZebEmulator& e = form.Emulator();
  const unsigned parts = pending_;
  pending_ = 0;
  bool full = fullNext_;
  if (parts & kPartLayout) {
    out_->Send(EncodeLayout(e.Layout()));
    full = true;
  }
  if (full || e.HasDirty()) {
    TScreenLayout l = e.Layout();
    const int64_t cells = static_cast<int64_t>(l.Rows) * l.Cols;
    if (!full && static_cast<int64_t>(e.DirtyCellCount()) * 2 > cells) full = true;
    TZebCanvas canvas;
    if (full)
      e.PaintFull(canvas);
    else
      e.PaintDirty(canvas);
    fullNext_ = false;
    if (full || !canvas.Empty()) {
      out_->Send(EncodeFrame(++seq_, full, canvas.Json()));
      ++unacked_;
    }
  }
  if (parts & kPartCaret) {
    TCaretState c = e.Caret();
    out_->Send(EncodeCaret({{c.Rect.Left, c.Rect.Top, c.Rect.Width(), c.Rect.Height()}, c.Shown}));
  }
  if (parts & kPartSelection) {
    TWidgetSelection sel;
    if (e.SelectionShown() && !e.SelectionRect().IsEmpty()) {
      const TRect& r = e.SelectionRect();
      sel.r = TWidgetRect{r.Left, r.Top, r.Width(), r.Height()};
      sel.text = e.SelectionText();
    }
    out_->Send(EncodeSelection(sel));
  }
  if (parts & kPartStatus) {
    TWidgetStatus st;
    const auto& panels = form.StatusBar().Panels();
    for (size_t i = 0; i < panels.size() && i < st.panels.size(); ++i)
      st.panels[i] = {panels[i].Text, panels[i].Raised};
    st.ssl = form.IsConnected() && form.ActiveSession()->SSL;
    out_->Send(EncodeStatus(st));
  }
  if (parts & kPartState) SendState(form);
  if (parts & kPartKeys) {
    const std::vector<TKeySetEntry> set = form.AidHook().KeySet();
    std::vector<TWidgetKeyCombo> keys;
    keys.reserve(set.size());
    for (const TKeySetEntry& k : set)
      keys.push_back({static_cast<uint16_t>(k.Scan), static_cast<uint16_t>(k.Mods),
                      static_cast<uint16_t>(k.NumLock)});
    out_->Send(EncodeKeySet(keys));
  }
}

void TNimbEm::SendState(THalvernForm& form) {
  TWidgetState s;
  s.connected = form.IsConnected();
  s.connecting = form.Connecting();
  s.hex = form.Emulator().HexMode();
  s.insert = form.Emulator().InsertMode();
  s.caption = form.Caption();
  for (const TFormAction& a : form.Actions()) s.actions.emplace_back(a.name, a.enabled);
  s.connectCaption = form.ConnectCaption();
  s.macroList = MacroListDocument("", {});
  for (const auto& tool : form.Tools()) tool->FillState(s);
  {
    std::lock_guard lock(mutex_);
    s.cnxXml = cnxMirror_;
    s.scrXml = props_.ScrXml;
    s.kbdXml = props_.KbdXml;
  }
  if (!lastState_.empty() && s == lastStateValue_) return;
  std::string text = EncodeState(s);
  lastStateValue_ = std::move(s);
  if (text == lastState_) return;
  lastState_ = text;
  out_->Send(std::move(text));
}

}  // namespace zeb
