#include "controls/uVxConnDlgTool.h"

#include <boost/json.hpp>
#include <utility>

#include "controls/uVxPoolImpl.h"
#include "engine/uZebTables.h"
#include "engine/uZebTelnet.h"
#include "platform/uZebAscii.h"
#include "webserver/uEwLog.h"

namespace zeb {

namespace {

namespace bj = boost::json;

constexpr size_t kMaxMessage = 64 * 1024;
constexpr int kResultOk = 1;
constexpr char kWait[] = "Please wait.";

bj::object DialogField(std::string_view name, std::string_view label, std::string_view type,
                       bj::value value) {
  bj::object f;
  f["name"] = name;
  f["label"] = label;
  f["type"] = type;
  f["value"] = std::move(value);
  return f;
}

bj::array Options(const std::vector<std::string>& items) {
  bj::array a;
  for (const std::string& s : items) a.emplace_back(s);
  return a;
}

bj::object Group(std::string_view caption, bool hidden, bj::array fields) {
  bj::object g;
  g["caption"] = caption;
  if (hidden) g["hidden"] = true;
  g["fields"] = std::move(fields);
  return g;
}

// The fields of a stored connection under the dialog's field names.
bj::object FieldValues(const TConnDlgFields& v) {
  bj::object o;
  o["address"] = v.Address;
  o["port"] = v.Port;
  o["keepAlive"] = v.KeepAlive;
  o["dump"] = v.Dump;
  o["ssl"] = v.SSL;
  o["termType"] = v.TermType;
  o["deviceName"] = v.DeviceName;
  o["extended"] = v.Extended;
  o["codePage"] = v.CodePage;
  o["tableName"] = v.TableName;
  o["msgQueueName"] = v.MsgQueueName;
  o["msgQueueLib"] = v.MsgQueueLib;
  o["wscstLib"] = v.WscstLib;
  o["printerType"] = v.PrinterType;
  o["paper"] = v.Paper;
  o["envelope"] = v.Envelope;
  o["userid"] = v.UserId;
  return o;
}

bj::array StoredArray(const std::vector<TStoredConnection>& list) {
  bj::array a;
  for (const TStoredConnection& s : list) {
    bj::object o;
    o["name"] = s.name;
    o["fields"] = FieldValues(s.fields);
    o["passwordSet"] = !s.fields.Password.empty();
    o["version"] = s.version;
    if (s.sessions > 0) o["sessions"] = s.sessions;
    a.emplace_back(std::move(o));
  }
  return a;
}

std::string Text(const bj::object& o, std::string_view key) {
  if (auto* v = o.if_contains(key))
    if (auto* s = v->if_string()) return std::string(s->data(), s->size());
  return {};
}

// A page's field values as the widget's answer fields: texts and Booleans
// only, names and values within the answer's limits.
TWidgetAnswerFields ValuesOf(const bj::object& o) {
  TWidgetAnswerFields out;
  const bj::value* values = o.if_contains("values");
  if (!values || !values->is_object()) return out;
  for (const auto& [key, value] : values->get_object()) {
    if (key.size() > kWidgetMaxName || out.size() >= kWidgetMaxAnswerFields) continue;
    if (value.is_bool())
      out.emplace_back(std::string(key), value.get_bool() ? "true" : "false");
    else if (value.is_string() && value.get_string().size() <= kWidgetMaxAnswerValue)
      out.emplace_back(std::string(key), std::string(value.get_string()));
  }
  return out;
}

std::string Value(const TWidgetAnswerFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return {};
}

// base with the fields where answered differs from shown, and a typed
// password.
TConnDlgFields ChangedOver(TConnDlgFields base, const TConnDlgFields& shown,
                           const TConnDlgFields& answered) {
  auto take = [&](auto member) {
    if (answered.*member != shown.*member) base.*member = answered.*member;
  };
  take(&TConnDlgFields::Address);
  take(&TConnDlgFields::Port);
  take(&TConnDlgFields::KeepAlive);
  take(&TConnDlgFields::Dump);
  take(&TConnDlgFields::SSL);
  take(&TConnDlgFields::TermType);
  take(&TConnDlgFields::DeviceName);
  take(&TConnDlgFields::Extended);
  take(&TConnDlgFields::CodePage);
  take(&TConnDlgFields::TableName);
  take(&TConnDlgFields::MsgQueueName);
  take(&TConnDlgFields::MsgQueueLib);
  take(&TConnDlgFields::WscstLib);
  take(&TConnDlgFields::PrinterType);
  take(&TConnDlgFields::Paper);
  take(&TConnDlgFields::Envelope);
  take(&TConnDlgFields::UserId);
  if (!answered.Password.empty()) base.Password = answered.Password;
  return base;
}

}  // namespace

std::string ConnectionGroupsJson(const TZebConnDlg& dlg) {
  const TConnDlgFields v = dlg.Fields();
  bj::array host{DialogField("address", "Address:", "text", bj::value(v.Address)),
                 DialogField("port", "Port:", "text", bj::value(v.Port)),
                 DialogField("keepAlive", "Keep Alive", "check", v.KeepAlive),
                 DialogField("dump", "Dump", "check", v.Dump),
                 DialogField("ssl", "SSL", "check", v.SSL)};
  bj::object term = DialogField("termType", "Type:", "select", bj::value(v.TermType));
  term["options"] = Options(TZebConnDlg::TermTypes(dlg.Kind()));
  bj::object device = DialogField("deviceName", "Name:", "text", bj::value(v.DeviceName));
  device["max"] = 10;
  device["upper"] = true;
  std::string_view extendedCaption = TZebConnDlg::ExtendedCaption(dlg.Kind());
  bj::object extended = DialogField("extended", extendedCaption, "check", v.Extended);
  if (extendedCaption.empty()) extended["hidden"] = true;
  bj::object table = DialogField("tableName", "Table Name:", "select", bj::value(v.TableName));
  std::vector<std::string> tables = {"Default"};
  for (std::string& name : TZebConnDlg::TableNames()) tables.push_back(std::move(name));
  table["options"] = Options(tables);
  bj::object codePage = DialogField("codePage", "Code Page:", "select", bj::value(v.CodePage));
  codePage["options"] = Options(CodePageList());
  bj::object paper = DialogField("paper", "Paper:", "combo", bj::value(v.Paper));
  paper["options"] = Options(TZebConnDlg::PaperList());
  bj::object envelope = DialogField("envelope", "Envelope:", "combo", bj::value(v.Envelope));
  envelope["options"] = Options(TZebConnDlg::EnvelopeList());
  bj::array groups;
  groups.emplace_back(Group("Host ", false, std::move(host)));
  groups.emplace_back(Group("Terminal", false, bj::array{term, device, extended}));
  groups.emplace_back(
      Group("Character Translation table", !dlg.ShowsTableGroup(), bj::array{table, codePage}));
  groups.emplace_back(
      Group("Message Queue ", dlg.ShowsTableGroup(),
            bj::array{DialogField("msgQueueName", "Name:", "text", bj::value(v.MsgQueueName)),
                      DialogField("msgQueueLib", "Library:", "text", bj::value(v.MsgQueueLib)),
                      DialogField("wscstLib", "SCS Lib:", "text", bj::value(v.WscstLib))}));
  groups.emplace_back(
      Group("Printer Settings ", dlg.ShowsTableGroup(),
            bj::array{DialogField("printerType", "Model:", "text", bj::value(v.PrinterType)), paper,
                      envelope}));
  return bj::serialize(groups);
}

std::string StoredConnectionsJson(const std::vector<TStoredConnection>& list) {
  return bj::serialize(StoredArray(list));
}

TConnDlgFields AnsweredConnFields(const TZebConnDlg& dlg, const TWidgetAnswerFields& answer) {
  TConnDlgFields f = dlg.Fields();
  for (const auto& [name, value] : answer) {
    const bool on = value == "true";
    if (name == "address")
      f.Address = value;
    else if (name == "port")
      f.Port = value;
    else if (name == "keepAlive")
      f.KeepAlive = on;
    else if (name == "dump")
      f.Dump = on;
    else if (name == "ssl")
      f.SSL = on;
    else if (name == "termType")
      f.TermType = value;
    else if (name == "deviceName")
      f.DeviceName = value;
    else if (name == "extended")
      f.Extended = on;
    else if (name == "codePage")
      f.CodePage = value;
    else if (name == "tableName")
      f.TableName = value;
    else if (name == "msgQueueName")
      f.MsgQueueName = value;
    else if (name == "msgQueueLib")
      f.MsgQueueLib = value;
    else if (name == "wscstLib")
      f.WscstLib = value;
    else if (name == "printerType")
      f.PrinterType = value;
    else if (name == "paper")
      f.Paper = value;
    else if (name == "envelope")
      f.Envelope = value;
    else if (name == "userid" || name == "userId")
      f.UserId = value;
    else if (name == "password")
      f.Password = value;
  }
  return f;
}

// --- the tool ---

std::unique_ptr<IFormTool> MakeConnDlgTool(THalvernForm& form) {
  return std::make_unique<TConnDlgTool>(form);
}

const TStoredConnection* TConnDlgTool::Stored(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const TStoredConnection& s : list_)
    if (s.name == name) return &s;
  return nullptr;
}

TConnDlgFields TConnDlgTool::ToStore(const TStoredConnection& chosen,
                                     const TWidgetAnswerFields& values) const {
  if (Value(values, "basis") != "session" || shownName_.empty() ||
      !EqualsNoCase(chosen.name, shownName_))
    return model_->FieldsWithPassword();
  TConnDlgFields answered = model_->Fields();
  answered.Password = Value(values, "password");
  return ChangedOver(chosen.fields, shown_, answered);
}

void TConnDlgTool::Open() {
  TZebTelnet* session = form_.ActiveSession();
  if (ended_ || !session || opening_ || form_.DialogOpen()) return;
  std::shared_ptr<IConnectionStore> store = form_.Options().connections;
  session_ = session;
  if (!store) return Show({}, false);
  opening_ = true;
  std::weak_ptr<THalvernForm> weak = form_.weak_from_this();
  TZebStrand strand = form_.Strand();
  store->List(session->Kind(), [weak, strand, session](TConnStoreReply reply) {
    strand.Post([weak, session, reply = std::move(reply)]() mutable {
      auto f = weak.lock();
      if (!f || f->Ended()) return;
      TConnDlgTool* tool = f->Tool<TConnDlgTool>();
      if (!tool || tool->ended_) return;
      tool->opening_ = false;
      if (f->ActiveSession() != session || f->DialogOpen()) return;
      tool->session_ = session;
      tool->Show(std::move(reply.list), true);
    });
  });
}

void TConnDlgTool::Show(std::vector<TStoredConnection> list, bool hasStore) {
  TZebTelnet* session = session_;
  model_ = std::make_shared<TZebConnDlg>();
  model_->AllowDump = form_.Options().allowHostDump;
  model_->SetSession(session);
  list_ = std::move(list);
  busy_ = false;
  TWidgetDialogFields fields;
  fields.emplace_back("title", std::string("Connection Setting"));
  fields.emplace_back("groups", TWidgetRawJson{ConnectionGroupsJson(*model_)});
  if (model_->ShowsSecurity()) {
    bj::object security;
    security["userid"] = model_->Fields().UserId;
    security["passwordSet"] = model_->HasPassword();
    fields.emplace_back("security", TWidgetRawJson{bj::serialize(security)});
  }
  if (hasStore) {
    fields.emplace_back("profiles", TWidgetRawJson{StoredConnectionsJson(list_)});
    // The session's connection is chosen, in the version listed now: a
    // store over it is refused once another window or session changed it.
    const TStoredConnection* own = Stored(session->GetProfileName());
    fields.emplace_back("selected", own ? own->name : std::string());
    fields.emplace_back("version", own ? own->version : std::string());
    shownName_ = own ? own->name : std::string();
    shown_ = model_->Fields();
    if (own) fields.emplace_back("basis", std::string("session"));
  }
  THalvernForm* f = &form_;
  auto id = std::make_shared<int64_t>(0);
  *id = form_.OpenDialog(std::string(kKind), std::move(fields),
                         [f, session, id](const TWidgetAnswer& a) {
                           TConnDlgTool* tool = f->Tool<TConnDlgTool>();
                           if (!tool || tool->dialog_ != *id) return true;
                           if (a.result != kResultOk || f->ActiveSession() != session) {
                             tool->dialog_ = 0;
                             return true;
                           }
                           const auto* given = std::get_if<TWidgetAnswerFields>(&a.value);
                           return tool->Ok(session, given ? *given : TWidgetAnswerFields{});
                         });
  dialog_ = *id;
}

bool TConnDlgTool::Ok(TZebTelnet* session, const TWidgetAnswerFields& answer) {
  if (busy_) {
    form_.DialogError(dialog_, "", kWait);
    return false;
  }
  TZebConnDlg& dlg = *model_;
  // A chosen stored connection brings its password (an empty typed one
  // keeps it) and gives the session its name.
  const TStoredConnection* chosen = Stored(Value(answer, "profile"));
  if (chosen) {
    dlg.ClearPassword();
    dlg.SetFields(chosen->fields);
  }
  dlg.SetFields(AnsweredConnFields(dlg, answer));
  std::shared_ptr<IConnectionStore> store = form_.Options().connections;
  try {
    if (!chosen || !store) {
      dlg.ApplySettings();
      dialog_ = 0;
      form_.SetActiveSession(session);  // the caption follows
      return true;
    }
    dlg.BuildConnectionString();
  } catch (const EConnDlgInput& e) {
    form_.DialogError(dialog_, ConnFieldName(e.Field()), e.what());
    return false;
  } catch (const std::exception& e) {
    form_.DialogError(dialog_, "", e.what());
    return false;
  }
  // The chosen connection keeps the settings first; the session takes them
  // once they are stored. A refusal keeps the dialog open with its reason.
  busy_ = true;
  std::weak_ptr<THalvernForm> weak = form_.weak_from_this();
  TZebStrand strand = form_.Strand();
  const int64_t dialog = dialog_;
  store->Save(session->Kind(), chosen->name, ToStore(*chosen, answer), Value(answer, "version"),
              [weak, strand, dialog, session, name = chosen->name](TConnStoreReply reply) {
                strand.Post([weak, dialog, session, name, reply = std::move(reply)]() mutable {
                  auto f = weak.lock();
                  if (!f || f->Ended()) return;
                  if (TConnDlgTool* tool = f->Tool<TConnDlgTool>())
                    tool->OkStored(dialog, session, name, std::move(reply));
                });
              });
  return false;
}

void TConnDlgTool::OkStored(int64_t dialog, TZebTelnet* session, const std::string& name,
                            TConnStoreReply reply) {
  if (ended_ || dialog != dialog_) return;
  busy_ = false;
  list_ = std::move(reply.list);
  if (!reply.error.empty()) {
    // The list as it is now; a connection changed elsewhere fills the
    // dialog again.
    PushList("ok", {}, Stored(name) ? name : std::string(), {}, reply.reloaded);
    form_.DialogError(dialog, "", reply.error);
    return;
  }
  dialog_ = 0;
  form_.CloseDialog(dialog);
  if (form_.ActiveSession() != session) return;
  try {
    model_->ApplySettings();
  } catch (const std::exception& e) {
    // Checked before it was stored: only the session's own refusal.
    WebLog("the settings stored under \"" + name + "\" were not given to the session: " + e.what());
    return;
  }
  session->SetProfileName(name);
  form_.SetActiveSession(session);  // the caption follows
}

void TConnDlgTool::Message(std::string_view, std::string_view text) {
  if (ended_ || !model_ || dialog_ == 0 || text.size() > kMaxMessage) return;
  std::error_code ec;
  bj::value v = bj::parse(text, ec);
  if (ec || !v.is_object()) return;
  const bj::object& o = v.as_object();
  const bj::value* idValue = o.if_contains("id");
  if (!idValue || !idValue->is_int64() || idValue->get_int64() != dialog_) return;
  const std::string op = Text(o, "op");
  std::shared_ptr<IConnectionStore> store = form_.Options().connections;
  if (!store || (op != "saveAs" && op != "save" && op != "rename" && op != "delete")) return;
  if (busy_ || form_.ActiveSession() != session_) return PushList(op, kWait, {});

  const std::string kind = session_->Kind();
  std::weak_ptr<THalvernForm> weak = form_.weak_from_this();
  TZebStrand strand = form_.Strand();
  const int64_t dialog = dialog_;
  auto back = [weak, strand, dialog, op](TConnStoreReply reply) {
    strand.Post([weak, dialog, op, reply = std::move(reply)]() mutable {
      auto f = weak.lock();
      if (!f || f->Ended()) return;
      if (TConnDlgTool* tool = f->Tool<TConnDlgTool>())
        tool->Answered(dialog, op, std::move(reply));
    });
  };

  if (op == "saveAs" || op == "save") {
    // The dialog's settings as they are stored: those of the chosen
    // connection (its password) under what the page shows. "save" keeps
    // them under the chosen one before another is chosen.
    const TWidgetAnswerFields values = ValuesOf(o);
    const std::string base = Text(o, op == "save" ? "name" : "base");
    const TStoredConnection* chosen = Stored(base);
    if (chosen) {
      model_->ClearPassword();
      model_->SetFields(chosen->fields);
    }
    model_->SetFields(AnsweredConnFields(*model_, values));
    try {
      model_->BuildConnectionString();
    } catch (const EConnDlgInput& e) {
      form_.DialogError(dialog_, ConnFieldName(e.Field()), e.what());
      return PushList(op, e.what(), {}, ConnFieldName(e.Field()));
    }
    busy_ = true;
    if (op == "save")
      store->Save(kind, base, chosen ? ToStore(*chosen, values) : model_->FieldsWithPassword(),
                  Value(values, "version"), std::move(back));
    else
      store->SaveAs(kind, Text(o, "name"), model_->FieldsWithPassword(),
                    base.empty() ? session_->GetProfileName() : base, std::move(back));
  } else if (op == "rename") {
    busy_ = true;
    renaming_ = Text(o, "from");
    store->Rename(kind, renaming_, Text(o, "to"), std::move(back));
  } else {
    busy_ = true;
    store->Delete(kind, Text(o, "name"), std::move(back));
  }
}

void TConnDlgTool::Answered(int64_t dialog, std::string op, TConnStoreReply reply) {
  if (ended_ || dialog != dialog_) return;
  busy_ = false;
  list_ = std::move(reply.list);
  // A renamed connection that the session runs keeps being its name.
  if (op == "rename" && reply.error.empty() && session_ == form_.ActiveSession() &&
      !reply.name.empty() && EqualsNoCase(session_->GetProfileName(), renaming_)) {
    session_->SetProfileName(reply.name);
    form_.SetActiveSession(session_);
  }
  if (op == "rename" && reply.error.empty() && !reply.name.empty() &&
      EqualsNoCase(shownName_, renaming_))
    shownName_ = reply.name;
  PushList(op, reply.error, reply.name, {}, reply.reloaded);
}

void TConnDlgTool::PushList(std::string_view op, std::string_view error, std::string_view selected,
                            std::string_view field, bool reloaded) {
  bj::object o;
  o["t"] = kMessageType;
  o["id"] = dialog_;
  o["op"] = op;
  o["profiles"] = StoredArray(list_);
  o["selected"] = selected;
  if (!error.empty()) o["error"] = error;
  if (!field.empty()) o["field"] = field;
  if (reloaded) o["reloaded"] = true;
  form_.Push(bj::serialize(o));
}

}  // namespace zeb
