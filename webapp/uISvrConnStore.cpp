#include "uISvrConnStore.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebConfigLog.h"
#include "config/uZebItemRules.h"
#include "config/uZebPageHelpers.h"
#include "config/uZebXmlConnections.h"
#include "controls/uVxMacroTool.h"
#include "engine/uZebProfiles.h"
#include "engine/uZebTables.h"
#include "platform/uZebAscii.h"
#include "uISvrConfigPages.h"
#include "uISvrConnections.h"
#include "view/uZebMacro.h"

namespace zeb {

namespace {

constexpr char kNoLongerExists[] = "This connection no longer exists.";
constexpr char kNameTaken[] = "The specified connection already exists!";
constexpr char kRenameTaken[] = "The connection name already exists!";
constexpr char kSessionEnded[] = "The browser session has ended.";
constexpr char kSharedPassword[] =
    "A shared connection cannot hold a stored password: every user can read the shared "
    "profiles. Leave the password empty to store the other settings.";
// The Owner of an item of the shared folder.
constexpr char kSharedOwner[] = "Common";

bool IsPrinterKind(std::string_view kind) {
  return kind == "TN3287" || kind == "TN3812";
}

// The Kind attribute of the session kind's connections.
std::string_view HostKind(std::string_view kind) {
  return kind == "TN3270" || kind == "TN3287" ? "TN3270" : "TN5250";
}

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

// The entry of list equal to value, else the list's first.
std::string OneOf(const std::vector<std::string>& list, std::string_view value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it != list.end() ? *it : list.front();
}

bool LessNoCase(const TStoredConnection& a, const TStoredConnection& b) {
  const std::string ua = UpperAscii(a.name), ub = UpperAscii(b.name);
  return ua != ub ? ua < ub : a.name < b.name;
}

// The dialog's settings written into a Connection element (a new one, or a
// copy of the base), leaving what the dialog does not show as it was.
void WriteFields(const TXmlNode& c, std::string_view kind, const TConnDlgFields& f) {
  const bool printer = IsPrinterKind(kind);
  c.SetAttribute("Kind", HostKind(kind));
  const std::string types = c.AttributeText("Types");
  if (types.find(printer ? "Printer" : "Screen") == std::string::npos)
    c.SetAttribute("Types", printer ? "Printer" : "Screen");

  const std::optional<int32_t> port = ParseConfigInt(f.Port);
  if (!port || *port < 1 || *port > 65535) throw std::invalid_argument("Invalid input value");
  TXmlNode host = c.Child("Host");
  host.SetAttribute("Address", f.Address);
  host.SetIntAttribute("Port", *port);
  host.SetAttribute("KeepAlive", BoolText(f.KeepAlive));
  host.SetAttribute("Dump", BoolText(f.Dump));
  host.SetAttribute("Extended", BoolText(f.Extended));
  host.SetAttribute("SSL", BoolText(f.SSL));

  if (!printer) {
    TXmlNode terminal = c.Child("DisplayTerminal");
    terminal.SetAttribute("Type", f.TermType);
    if (!terminal.HasAttribute("Extended")) terminal.SetAttribute("Extended", "true");
    terminal.SetAttribute("LUName", f.DeviceName);
    terminal.SetAttribute("UserId", f.UserId);
    // Clear here; the store seals it when it writes the file. An empty one
    // keeps the base's sealed value.
    if (!f.Password.empty()) terminal.SetAttribute("Password", f.Password);
  } else {
    TXmlNode terminal = c.Child("PrinterTerminal");
    terminal.SetAttribute("Type", f.TermType);
    terminal.SetAttribute("LUName", f.DeviceName);
    terminal.SetAttribute("TNAssociated", BoolText(kind == "TN3287" && f.Extended));
    TXmlNode queue = terminal.Child("MessageQueue");
    queue.SetAttribute("Name", f.MsgQueueName);
    queue.SetAttribute("Library", f.MsgQueueLib);
    queue.SetAttribute("SCSLib", f.WscstLib);
    TXmlNode settings = terminal.Child("PrinterSettings");
    settings.SetAttribute("Model", f.PrinterType);
    settings.SetAttribute("Paper", f.Paper);
    settings.SetAttribute("Envelope", f.Envelope);
  }

  TXmlNode table = c.Child("CharacterTable");
  const bool external = f.TableName != "Default";
  table.SetAttribute("CodePage", f.CodePage);
  table.SetAttribute("UseExternalFile", BoolText(external));
  table.SetAttribute("Name", external ? f.TableName : f.CodePage);
}

// A new Connection element with what a new profile of the editor has.
TXmlNode NewConnection(const TXmlNode& scratch) {
  TXmlNode c = scratch.AppendElement("Connection");
  c.AppendElement("Socks").SetAttribute("Version", "svNoSocks");
  TXmlNode prefs = c.AppendElement("ConnPrefs");
  prefs.SetAttribute("EmulationKind", "Active");
  return c;
}

// A renamed connection keeps its macros (stored by connection name); the
// connection is saved already, so a store that cannot be used costs a log
// line only.
void MoveMacros(const std::string& from, const std::string& to) {
  std::shared_ptr<TZebProfiles> store = OpenMacroStore();
  if (!store) return;
  try {
    RenameMacroSection(*store, from, to);
  } catch (const std::exception& e) {
    ConfigLog(1, "The macros of a renamed connection were not moved: " + std::string(e.what()));
  }
}

// The version a dialog hands back: the mark the connection editor posts of
// the profile it shows (passwords left out), here taken without the name,
// so that a rename in the dialog itself leaves the fields it shows current.
std::string DialogVersion(const TXmlNode& connection) {
  TXmlNode copy = TXmlNode::RootOf(connection.CopyToNewDocument());
  copy.RemoveAttribute("Name");
  return ShownVersionMark(copy);
}

std::string CommitText(TConfigEdit::TResult result, const std::string& error) {
  switch (result) {
    case TConfigEdit::TResult::Saved:
      return {};
    case TConfigEdit::TResult::Conflict:
      return kReloaded;
    case TConfigEdit::TResult::Failed:
      break;
  }
  return std::string(kCannotWrite) + "\nError Received: " + error;
}

}  // namespace

bool ConnectionOfKind(const TXmlNode& connection, std::string_view kind) {
  if (!connection.NameIs("Connection")) return false;
  if (GetConfigAttr(connection, "Kind", "TN5250") != HostKind(kind)) return false;
  const std::string types = GetConfigAttr(connection, "Types", "");
  if (IsPrinterKind(kind)) return types.find("Printer") != std::string::npos;
  return types.empty() || types.find("Screen") != std::string::npos;
}

TConnDlgFields ConnectionFields(const TXmlNode& c, std::string_view kind) {
  TConnDlgFields f;
  const TXmlNode host = ConfigChild(c, "Host");
  const TXmlNode table = ConfigChild(c, "CharacterTable");
  const std::vector<std::string>& types = TZebConnDlg::TermTypes(kind);
  f.Address = GetConfigAttr(host, "Address", "");
  f.Port = std::to_string(GetConfigAttrInt(host, "Port", 23));
  f.KeepAlive = GetConfigAttrBool(host, "KeepAlive", false);
  f.Dump = GetConfigAttrBool(host, "Dump", false);
  f.Extended = GetConfigAttrBool(host, "Extended", true);
  f.SSL = GetConfigAttrBool(host, "SSL", false);
  if (!IsPrinterKind(kind)) {
    const TXmlNode terminal = ConfigChild(c, "DisplayTerminal");
    f.TermType = OneOf(types, GetConfigAttr(terminal, "Type", ""));
    f.DeviceName = UpperAscii(GetConfigAttr(terminal, "LUName", ""));
    f.UserId = GetConfigAttr(terminal, "UserId", "");
  } else {
    const TXmlNode terminal = ConfigChild(c, "PrinterTerminal");
    const TXmlNode queue = ConfigChild(terminal, "MessageQueue");
    const TXmlNode settings = ConfigChild(terminal, "PrinterSettings");
    f.TermType = OneOf(types, GetConfigAttr(terminal, "Type", ""));
    f.DeviceName = UpperAscii(GetConfigAttr(terminal, "LUName", ""));
    if (kind == "TN3287") f.Extended = GetConfigAttrBool(terminal, "TNAssociated", false);
    f.MsgQueueName = GetConfigAttr(queue, "Name", "");
    f.MsgQueueLib = GetConfigAttr(queue, "Library", "*LIBL");
    f.WscstLib = GetConfigAttr(queue, "SCSLib", "*NONE");
    f.PrinterType = GetConfigAttr(settings, "Model", "*NONE");
    const std::string paper = GetConfigAttr(settings, "Paper", "");
    const std::string envelope = GetConfigAttr(settings, "Envelope", "");
    const auto& papers = TZebConnDlg::PaperList();
    const auto& envelopes = TZebConnDlg::EnvelopeList();
    if (std::find(papers.begin(), papers.end(), paper) != papers.end()) f.Paper = paper;
    if (std::find(envelopes.begin(), envelopes.end(), envelope) != envelopes.end())
      f.Envelope = envelope;
  }
  f.CodePage = OneOf(CodePageList(), GetConfigAttr(table, "CodePage", kDefaultCodePage));
  const std::string tableName = GetConfigAttr(table, "Name", "");
  f.TableName =
      GetConfigAttrBool(table, "UseExternalFile", false) && TZebConnDlg::IsTableName(tableName)
          ? tableName
          : "Default";
  return f;
}

// --- the store over the user's configuration ---

TConnStoreReply TConfigConnections::Reply(std::string_view kind, std::string error,
                                          std::string name) {
  TConnStoreReply r;
  r.error = std::move(error);
  r.name = std::move(name);
  TXmlNode root = config_.GetConnections().Node();
  for (TXmlNode c = root.FirstElement(); c; c = c.NextElement()) {
    if (!ConnectionOfKind(c, kind)) continue;
    TStoredConnection s;
    s.name = c.AttributeText("Name");
    s.fields = ConnectionFields(c, kind);
    s.version = DialogVersion(c);
    if (running_) s.sessions = running_->CountOfProfile(c.AttributeText("Id"));
    if (TXmlNode terminal = c.FindChild("DisplayTerminal")) {
      try {
        s.fields.Password = config_.RevealPassword(TXMLDisplayTerminal(terminal));
      } catch (const std::exception&) {
        // A password that does not open is no password.
      }
    }
    r.list.push_back(std::move(s));
  }
  std::sort(r.list.begin(), r.list.end(), LessNoCase);
  return r;
}

TXmlNode TConfigConnections::Find(std::string_view kind, std::string_view name) {
  TXmlNode root = config_.GetConnections().Node();
  for (TXmlNode c = root.FirstElement(); c; c = c.NextElement())
    if (ConnectionOfKind(c, kind) && EqualsNoCase(c.AttributeText("Name"), name)) return c;
  return {};
}

TConnStoreReply TConfigConnections::List(std::string_view kind) {
  return Reply(kind);
}

TConnStoreReply TConfigConnections::SaveAs(std::string_view kind, std::string_view name,
                                           const TConnDlgFields& fields, std::string_view base) {
  TNameCheck check = CheckItemName(name);
  if (!check.error.empty()) return Reply(kind, check.error);
  TXmlNode root = config_.GetConnections().Node();
  if (FindDuplicateName(root, check.name)) return Reply(kind, kNameTaken);
  if (fields.Password.starts_with("enc:"))
    return Reply(kind, "The password cannot begin with enc:");

  // Built in a scratch document; the working document is touched only by
  // the edit below.
  TXMLConnections scratch = NewConnections();
  TXmlNode built;
  if (TXmlNode from = base.empty() ? TXmlNode() : Find(kind, base)) {
    built = scratch.Node().AppendCopyOf(from);
    built.DeleteChild("EstabConnections");
  } else {
    built = NewConnection(scratch.Node());
  }
  std::string url;
  config_.GetFileUrl("Connections", "User", url);
  built.SetAttribute("Id", NewGuidString());
  built.SetAttribute("Name", check.name);
  built.SetAttribute("Owner", "User");
  built.SetAttribute("Url", url);
  try {
    WriteFields(built, kind, fields);
  } catch (const std::exception& e) {
    return Reply(kind, e.what());
  }
  TConfigEdit edit(config_, root);
  edit.Append(built);
  std::string error;
  const TConfigEdit::TResult result = edit.Commit(error);
  return Reply(kind, CommitText(result, error),
               result == TConfigEdit::TResult::Saved ? check.name : "");
}

TConnStoreReply TConfigConnections::Save(std::string_view kind, std::string_view name,
                                         const TConnDlgFields& fields, std::string_view version) {
  TXmlNode stored = Find(kind, name);
  if (!stored) return Reply(kind, kNoLongerExists);
  TConnDlgFields now = ConnectionFields(stored, kind);
  TConnDlgFields wanted = fields;
  if (TXmlNode terminal = stored.FindChild("DisplayTerminal")) {
    try {
      now.Password = config_.RevealPassword(TXMLDisplayTerminal(terminal));
    } catch (const std::exception&) {
    }
  }
  if (wanted.Password.empty()) wanted.Password = now.Password;
  if (now == wanted) return Reply(kind);
  if (!config_.MayChange(stored)) return Reply(kind, kNotChangeable);
  // The fields were filled from a version another window or session has
  // changed since: writing them would undo that change.
  if (version != DialogVersion(stored)) {
    ConfigLog(1, "The connection \"" + stored.AttributeText("Name") +
                     "\" was not saved: it was changed in another window or session since the "
                     "connection settings dialog showed it");
    TConnStoreReply r = Reply(kind, kReloaded);
    r.reloaded = true;
    return r;
  }
  if (fields.Password.starts_with("enc:"))
    return Reply(kind, "The password cannot begin with enc:");
  // Every user can read the shared folder: its connections hold no password.
  if (!wanted.Password.empty() && stored.AttributeText("Owner") == kSharedOwner)
    return Reply(kind, kSharedPassword);
  TXMLConnections scratch = NewConnections();
  TXmlNode built = scratch.Node().AppendCopyOf(stored);
  built.DeleteChild("EstabConnections");
  try {
    WriteFields(built, kind, fields);
  } catch (const std::exception& e) {
    return Reply(kind, e.what());
  }
  TConfigEdit edit(config_, config_.GetConnections().Node());
  edit.Remove(stored);
  edit.Append(built);
  std::string error;
  const TConfigEdit::TResult result = edit.Commit(error);
  TConnStoreReply r = Reply(kind, CommitText(result, error), std::string(name));
  r.reloaded = result == TConfigEdit::TResult::Conflict;
  return r;
}

TConnStoreReply TConfigConnections::Rename(std::string_view kind, std::string_view from,
                                           std::string_view to) {
  TXmlNode stored = Find(kind, from);
  if (!stored) return Reply(kind, kNoLongerExists);
  const std::string oldName = stored.AttributeText("Name");
  TNameCheck check = CheckItemName(to);
  if (!check.error.empty()) return Reply(kind, check.error);
  if (check.name == oldName) return Reply(kind, {}, oldName);
  if (!config_.MayChange(stored)) return Reply(kind, kNotChangeable);
  TXmlNode root = config_.GetConnections().Node();
  if (FindDuplicateName(root, check.name, stored)) return Reply(kind, kRenameTaken);

  TXMLConnections scratch = NewConnections();
  TXmlNode built = scratch.Node().AppendCopyOf(stored);
  built.DeleteChild("EstabConnections");
  built.SetAttribute("Name", check.name);
  TConfigEdit edit(config_, root);
  edit.Remove(stored);
  edit.Append(built);
  std::string error;
  const TConfigEdit::TResult result = edit.Commit(error);
  const bool saved = result == TConfigEdit::TResult::Saved;
  if (saved) MoveMacros(oldName, check.name);
  return Reply(kind, CommitText(result, error), saved ? check.name : "");
}

TConnStoreReply TConfigConnections::Delete(std::string_view kind, std::string_view name) {
  TXmlNode stored = Find(kind, name);
  if (!stored) return Reply(kind, kNoLongerExists);
  if (!config_.MayChange(stored)) return Reply(kind, kNotChangeable);
  TConfigEdit edit(config_, config_.GetConnections().Node());
  edit.Remove(stored);
  std::string error;
  const TConfigEdit::TResult result = edit.Commit(error);
  return Reply(kind, CommitText(result, error));
}

// --- the form's store ---

namespace {

class TStrandConnectionStore final : public IConnectionStore {
 public:
  TStrandConnectionStore(std::weak_ptr<TZebConfig> config, TZebStrand strand,
                         std::weak_ptr<const TConnections> running)
      : config_(std::move(config)), strand_(std::move(strand)), running_(std::move(running)) {}

  void List(std::string kind, TConnStoreDone done) override {
    Run(std::move(done), [kind](TConfigConnections& s) { return s.List(kind); });
  }
  void SaveAs(std::string kind, std::string name, TConnDlgFields fields, std::string base,
              TConnStoreDone done) override {
    Run(std::move(done), [kind, name, fields = std::move(fields), base](TConfigConnections& s) {
      return s.SaveAs(kind, name, fields, base);
    });
  }
  void Save(std::string kind, std::string name, TConnDlgFields fields, std::string version,
            TConnStoreDone done) override {
    Run(std::move(done), [kind, name, fields = std::move(fields), version](TConfigConnections& s) {
      return s.Save(kind, name, fields, version);
    });
  }
  void Rename(std::string kind, std::string from, std::string to, TConnStoreDone done) override {
    Run(std::move(done),
        [kind, from, to](TConfigConnections& s) { return s.Rename(kind, from, to); });
  }
  void Delete(std::string kind, std::string name, TConnStoreDone done) override {
    Run(std::move(done), [kind, name](TConfigConnections& s) { return s.Delete(kind, name); });
  }

 private:
  template <class F>
  void Run(TConnStoreDone done, F work) {
    strand_.Post(
        [config = config_, running = running_, done = std::move(done), work = std::move(work)] {
          TConnStoreReply reply;
          if (auto c = config.lock()) {
            try {
              std::shared_ptr<const TConnections> open = running.lock();
              TConfigConnections store(*c, open.get());
              reply = work(store);
            } catch (const std::exception& e) {
              reply.error = e.what();
            }
          } else {
            reply.error = kSessionEnded;
          }
          done(std::move(reply));
        });
  }

  std::weak_ptr<TZebConfig> config_;
  TZebStrand strand_;
  std::weak_ptr<const TConnections> running_;
};

}  // namespace

std::shared_ptr<IConnectionStore> MakeConfigConnectionStore(
    std::weak_ptr<TZebConfig> config, TZebStrand strand,
    std::weak_ptr<const TConnections> running) {
  return std::make_shared<TStrandConnectionStore>(std::move(config), std::move(strand),
                                                  std::move(running));
}

}  // namespace zeb
