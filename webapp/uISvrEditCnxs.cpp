// The connection profile editor page "editcnxs" (Teditcnxs). A GET shows
// one profile of the session's Connections document (or the new-profile
// template "baseconn.xml") through zebeditconnections.xsl; its producer tags
// are the choice lists, escaped, and JSON blocks for the page script. A POST
// stores what the editor sends: a new profile, a copy, a change or a
// removal. Every store request is checked whole, built in a scratch
// document, and applied to the working document in one TConfigEdit, so a
// refused or failed request leaves the document and the file as they were.
#include <algorithm>
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebConfigHome.h"
#include "config/uZebConfigKinds.h"
#include "config/uZebConfigLog.h"
#include "config/uZebItemRules.h"
#include "config/uZebPageHelpers.h"
#include "config/uZebSecrets.h"
#include "controls/uVxMacroTool.h"
#include "engine/uZebProfiles.h"
#include "engine/uZebTables.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uISvrConfigPages.h"
#include "uISvrFrameNav.h"
#include "uISvrWebApp.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr std::string_view kSheet = "zebeditconnections.xsl";
constexpr std::string_view kTemplate = "baseconn.xml";
constexpr std::string_view kListPage = "ListCnxs";
constexpr std::string_view kStartPage = "startcnxs";
constexpr char kNoLongerExists[] = "This connection no longer exists.";

const std::vector<std::string_view> kModels3270 = {"IBM-3278-2",   "IBM-3278-2-E", "IBM-3278-3",
                                                   "IBM-3278-3-E", "IBM-3278-4",   "IBM-3278-4-E",
                                                   "IBM-3278-5",   "IBM-3278-5-E"};
const std::vector<std::string_view> kModels5250 = {"IBM-3179-2",  "IBM-5251-11", "IBM-3180-2",
                                                   "IBM-3477-FC", "IBM-3477-FG", "IBM-3196-A1",
                                                   "IBM-5292-2",  "IBM-5291-1"};
const std::vector<std::string_view> kSocksVersions = {"svNoSocks", "svSocks4", "svSocks4A",
                                                      "svSocks5"};

bool Contains(const std::vector<std::string_view>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The conversion-table files a profile may name: the "*.ebc" regular files
// of the tables folder (names only, links not followed), sorted.
std::vector<std::string> CharTableFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(TablesDir(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sc;
    if (it->symlink_status(sc).type() != std::filesystem::file_type::regular) continue;
    std::string name = it->path().filename().string();
    if (name.size() > 4 && name.size() <= 64 && name.ends_with(".ebc") && PostedTextOk(name))
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A mark of a profile's content as a page shows it (passwords left out):
// an editor posts back the mark of the profile it showed, and a change made
// meanwhile by another window or session makes the marks differ.
std::string ProfileVersion(const TXmlNode& profile) {
  return profile ? ShownVersionMark(profile) : std::string();
}

std::string JsonBlock(std::string_view id, const boost::json::value& value) {
  return "<script type=\"application/json\" id=\"" + std::string(id) + "\">" +
         JsonForScript(value) + "</script>";
}

// A renamed connection keeps its macros: they are stored by connection
// name. The profile is saved already; a store that cannot be used only
// costs a log line.
void MoveMacros(const std::string& oldName, const std::string& newName) {
  std::shared_ptr<TZebProfiles> store = OpenMacroStore();
  if (!store) return;
  try {
    RenameMacroSection(*store, oldName, newName);
  } catch (const std::exception& e) {
    ConfigLog(1, "The macros of a renamed connection were not moved: " + std::string(e.what()));
  }
}

// --------------------------------------------------------------- showing

// What the page's producer tags become, worked out from the profile shown
// (null for a new profile) and the session's documents.
class TEditorTags {
 public:
  TEditorTags(TZebConfig& config, const TXmlNode& profile, std::string_view templateEmulation)
      : config_(config), profile_(profile) {
    TXmlNode globals = ConfigChild(config.GetGlobals().Node(), "ConnPrefs");
    TXmlNode prefs = ConfigChild(profile, "ConnPrefs");
    auto orGlobal = [&](const char* name, const char* globalName) {
      std::string value = GetConfigAttr(prefs, name, "");
      return value.empty() ? GetConfigAttr(globals, globalName, "") : value;
    };
    codePage_ = GetConfigAttr(ConfigChild(profile, "CharacterTable"), "CodePage", kDefaultCodePage);
    if (codePage_.empty()) codePage_ = kDefaultCodePage;
    if (TXmlNode terminal = ConfigChild(profile, "DisplayTerminal"))
      model_ = GetConfigAttr(terminal, "Type", "IBM-3278-2-E");
    if (profile) {
      emulation_ = GetConfigAttr(prefs, "EmulationKind", "ActiveX");
      if (emulation_.empty()) emulation_ = GetConfigAttr(globals, "EmulationKind", "");
    } else {
      // A new profile preselects the user's default emulation; the
      // template's own choice stands when that names neither kind.
      emulation_ = GetConfigAttr(globals, "EmulationKind", "");
      if (!EqualsNoCase(emulation_, "Active") && !EqualsNoCase(emulation_, "HTML"))
        emulation_ = templateEmulation;
    }
    screen_ = orGlobal("ScreenLayout", "ScreenLayout");
    printer_ = orGlobal("PrinterLayout", "PrinterLayout");
    std::string kind = GetConfigAttr(profile, "Kind", "TN5250");
    std::string own = GetConfigAttr(prefs, "KeyboardMap", "");
    keys5250_ = EqualsNoCase(kind, "TN5250") ? own : std::string();
    if (keys5250_.empty()) keys5250_ = GetConfigAttr(globals, "KeyboardMap5250", "");
    if (keys5250_.empty()) keys5250_ = kBuiltInKeyboardMap5250Id;
    keys3270_ = EqualsNoCase(kind, "TN3270") ? own : std::string();
    if (keys3270_.empty()) keys3270_ = GetConfigAttr(globals, "KeyboardMap3270", "");
    if (keys3270_.empty()) keys3270_ = kBuiltInKeyboardMap3270Id;
  }

  std::map<std::string, std::string, std::less<>> All() {
    std::map<std::string, std::string, std::less<>> tags;
    tags["ScreenLayout"] = ItemOptions(config_.GetScreenLayouts().Node(), "ScreenLayout", screen_);
    tags["PrinterLayout"] = PrinterLayouts();
    tags["Keyboard3270"] = Keyboards("TN3270", keys3270_, "kbd3270");
    tags["Keyboard5250"] = Keyboards("TN5250", keys5250_, "kbd5250");
    tags["TrmType3270"] = Models(kModels3270, "IBM-3278-2-E", "trm3270");
    tags["TrmType5250"] = Models(kModels5250, "IBM-3179-2", "trm5250");
    tags["EmulationKind"] = EmulationButtons();
    tags["CodePage"] = CodePages();
    tags["CharTables"] = CharTables();
    tags["PasswordState"] = PasswordState();
    if (profile_)
      tags["CnxVersion"] = "<input type=\"hidden\" name=\"CnxVersion\" value=\"" +
                           HtmlAttr(ProfileVersion(profile_)) + "\">";
    return tags;
  }

 private:
  std::string PrinterLayouts() {
    std::string options =
        ItemOptions(config_.GetPrinterLayouts().Node(), "PrinterLayout", printer_);
    if (options.empty()) return "No Printer Layouts Defined";
    return "<select name=\"PrinterLayout\" id=\"PrinterLayout\">" + options + "</select>";
  }

  std::string Keyboards(std::string_view kind, std::string_view preselected, std::string_view id) {
    boost::json::array names, ids;
    std::string sel;
    bool found = false;
    TXmlNode root = config_.GetKeyboardMaps().Node();
    for (TXmlNode map = root.FirstElement(); map; map = map.NextElement()) {
      if (!map.NameIs("KeyboardMap") || !EqualsNoCase(map.AttributeText("Kind"), kind)) continue;
      std::string mapId = map.AttributeText("Id");
      names.emplace_back(map.AttributeText("Name"));
      ids.emplace_back(mapId);
      if (!found && EqualsNoCase(mapId, preselected)) {
        sel = mapId;
        found = true;
      }
      if (!found) sel = mapId;  // the kind's last map, unless one matches
    }
    boost::json::object block{{"names", names}, {"ids", ids}, {"sel", sel}};
    return JsonBlock(id, block);
  }

  std::string Models(const std::vector<std::string_view>& models, std::string_view otherwise,
                     std::string_view id) {
    boost::json::array list;
    std::string sel(otherwise);
    for (std::string_view m : models) {
      list.emplace_back(m);
      if (EqualsNoCase(m, model_)) sel = m;
    }
    boost::json::object block{{"models", list}, {"sel", sel}};
    return JsonBlock(id, block);
  }

  std::string EmulationButtons() const {
    bool html = EqualsNoCase(emulation_, "HTML");
    std::string out;
    for (std::string_view value : {"Active", "HTML"}) {
      bool checked = (value == "HTML") == html;
      out += "<label class=\"radio\"><input type=\"radio\" name=\"EmulationKind\" value=\"";
      out += value;
      out += checked ? "\" checked> " : "\"> ";
      out += value;
      out += "</label>&nbsp;&nbsp;";
    }
    return out;
  }

  std::string CodePages() const {
    const std::vector<std::string>& list = CodePageList();
    size_t chosen = 0;
    for (size_t i = 0; i < list.size(); ++i)
      if (EqualsNoCase(list[i], codePage_)) {
        chosen = i;
        break;
      }
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) out += HtmlOption(list[i], list[i], i == chosen);
    return out;
  }

  // The tables folder's files; a stored name whose file is gone stays
  // choosable, marked missing.
  std::string CharTables() const {
    TXmlNode table = ConfigChild(profile_, "CharacterTable");
    std::string stored;
    if (GetConfigAttrBool(table, "UseExternalFile", false))
      stored = GetConfigAttr(table, "Name", "");
    std::vector<std::string> files = CharTableFiles();
    std::string out;
    bool listed = false;
    for (const std::string& name : files) {
      bool selected = !stored.empty() && name == stored;
      listed = listed || selected;
      out += HtmlOption(name, name, selected);
    }
    if (!stored.empty() && !listed) out = HtmlOption(stored, stored + " (missing)", true) + out;
    return out;
  }

  std::string PasswordState() const {
    auto stored = [&](const char* tag) {
      return !GetConfigAttr(ConfigChild(profile_, tag), "Password", "").empty();
    };
    boost::json::object block{{"display", stored("DisplayTerminal")}, {"socks", stored("Socks")}};
    return JsonBlock("pwstate", block);
  }

  TZebConfig& config_;
  TXmlNode profile_;
  std::string codePage_, model_, emulation_, screen_, printer_, keys5250_, keys3270_;
};

// --------------------------------------------------------------- storing

// The posted form of one store request, read by field name (ASCII case
// ignored; an absent field is empty text).
class TPostedProfile {
 public:
  explicit TPostedProfile(const TWebRequest& request) : fields_(request.ContentFields()) {}
  std::string operator[](std::string_view name) const { return std::string(fields_.Value(name)); }
  bool Is(std::string_view name, std::string_view value) const {
    return fields_.Value(name) == value;
  }

 private:
  const TFormFields& fields_;
};

// Character number at (from 1) of UTF-8 text; a malformed byte counts as
// one character.
std::string CharAt(std::string_view text, size_t at) {
  size_t i = 0;
  for (size_t n = 1; i < text.size(); ++n) {
    char32_t code = 0;
    size_t len = DecodeUtf8(text, i, code);
    if (len == 0) len = 1;
    if (n == at) return std::string(text.substr(i, len));
    i += len;
  }
  return {};
}

// The checks of a posted profile: one line per fault, each a line-break
// mark and "-" and the text. Labels are the page's.
class TProfileCheck {
 public:
  explicit TProfileCheck(const TPostedProfile& form) : form_(form) {}

  // Free text the store may keep: at most 255 bytes, no control character.
  bool Text(std::string_view field, std::string_view label) {
    std::string value = form_[field];
    if (value.size() > 255) {
      Line(std::string("The ") + std::string(label) + " is too long (at most 255 bytes)");
      return false;
    }
    if (!PostedTextOk(value)) {
      Line(std::string("The ") + std::string(label) + " contains a control character");
      return false;
    }
    return true;
  }

  // Text, then the name character rule ("-The <what> contains invalid
  // characters. ..." with the character found).
  bool Chars(std::string_view field, std::string_view label, std::string_view what) {
    if (!Text(field, label)) return false;
    std::string value = form_[field];
    int at = FindInvalidNameChar(value);
    if (at <= 0) return true;
    Line("The " + std::string(what) +
         " contains invalid characters. The invalid character detected is " +
         CharAt(value, static_cast<size_t>(at)));
    return false;
  }

  // A port: the name character rule, a number, then 1 to 65535; the value
  // or nothing.
  std::optional<int> Port(std::string_view field, std::string_view label, std::string_view what,
                          std::string_view lower) {
    if (!Chars(field, label, what)) return std::nullopt;
    std::optional<int32_t> port = ParseConfigInt(form_[field]);
    if (!port || *port == -1) {
      Line("The " + std::string(lower) + " must be numeric");
      return std::nullopt;
    }
    if (*port < 1 || *port > 65535) {
      Line("The " + std::string(lower) + " must be between 1 and 65535");
      return std::nullopt;
    }
    return *port;
  }

  // An enumerated field: its value must be one of the page's.
  void OneOf(std::string_view field, std::string_view label,
             const std::vector<std::string_view>& values) {
    std::string value = form_[field];
    if (!Contains(values, value)) NotOffered(label);
  }
  void NotOffered(std::string_view label) {
    Line("The " + std::string(label) + " is not one of the offered values");
  }

  void Line(const std::string& text) { lines_ += "\\n-" + text; }
  const std::string& Lines() const { return lines_; }

 private:
  const TPostedProfile& form_;
  std::string lines_;
};

// "AA:BB:..." or "AABB..." as 64 upper-case hexadecimal digits, or nothing.
std::optional<std::string> NormalPin(std::string_view text) {
  std::string pin;
  for (char c : text) {
    if (c == ':') continue;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
    pin += c;
  }
  if (pin.size() != 64) return std::nullopt;
  return UpperAscii(pin);
}

int WholeOr(std::string_view text, int otherwise) {
  std::optional<int32_t> n = ParseConfigInt(text);
  return n ? *n : otherwise;
}

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

class Teditcnxs : public TPageModule {
 public:
  explicit Teditcnxs(TWebAppModule& module) : module_(module) {
    producer.onHtmlTag = [this](std::string_view tag, const TTagParams&) {
      auto it = tags_.find(tag);
      return it == tags_.end() ? std::string() : it->second;
    };
  }

  void BeforeDispatchPage(TWebContext& ctx, bool& handled) override {
    tags_.clear();
    producer.htmlDoc.clear();
    if (ctx.request.Method() == "POST") {
      Store(ctx, handled);
    } else {
      Show(ctx);
    }
  }

 private:
  void Show(TWebContext& ctx) {
    TZebConfig& config = module_.Config(ctx.session);
    std::string cnxId(Trim(GetRequestParam(ctx.request, "CNXID", true)));
    std::string operation = GetRequestParam(ctx.request, "rqType", true);
    TXmlNode profile;
    std::string page;
    if (!cnxId.empty()) {
      // The sheet gets a document of its own: the profile (when it exists)
      // and the Response naming it; the session's document is not touched.
      TXMLConnection found = config.FindConnectionById(cnxId);
      TXMLConnections shown = NewConnections();
      if (found) {
        profile = found.Node();
        shown.Node().AppendCopyOf(profile);
        cnxId = profile.AttributeText("Id");
      }
      TXmlNode response = shown.Node().AppendElement("Response");
      response.AppendElement("RetCode").SetSingleText("0");
      TXmlNode edit = response.AppendElement("Data").AppendElement("EditConnection");
      edit.SetAttribute("Operation", operation);
      edit.SetAttribute("ConnName", cnxId);
      page = config.TransformNode(shown.Node(), kSheet);
    } else {
      page = module_.Home().Transform().TransformText(module_.Store().Text(kTemplate), kSheet);
    }
    tags_ = TEditorTags(config, profile, TemplateEmulation()).All();
    producer.htmlDoc = std::move(page);
  }

  std::string TemplateEmulation() const {
    XmlDocPtr base = module_.Home().BaseDocument(kTemplate);
    TXmlNode connection = ConfigChild(TXmlNode::RootOf(base), "Connection");
    return GetConfigAttr(ConfigChild(connection, "ConnPrefs"), "EmulationKind", "Active");
  }

  void Answer(TWebContext& ctx, std::string_view message, std::string_view target, bool& handled) {
    SendFrameAnswer(module_.Store(), ctx.response, message, target);
    handled = true;
  }

  void Store(TWebContext& ctx, bool& handled) {
    TZebConfig& config = module_.Config(ctx.session);
    TXmlNode root = config.GetConnections().Node();
    std::string cnxId(Trim(GetRequestParam(ctx.request, "CNXID", true)));
    std::string rqType = GetRequestParam(ctx.request, "rqType", true);
    std::string posted = GetRequestParam(ctx.request, "CnxName", true);
    TXmlNode stored;
    if (!cnxId.empty())
      if (TXMLConnection found = config.FindConnectionById(cnxId)) stored = found.Node();
    bool hadAny = static_cast<bool>(root.FindChild("Connection"));

    // The profile this editor showed was changed elsewhere since: a change
    // or removal is refused (a copy is a new profile and goes ahead).
    std::string version = GetRequestParam(ctx.request, "CnxVersion", true);
    bool changedElsewhere = stored && !version.empty() && version != ProfileVersion(stored);
    auto refuseChanged = [&] {
      ConfigLog(1, "The Connections document of " + config.User().folderKey +
                       " was not saved: the profile was changed in another window or session "
                       "since the editor showed it");
      Answer(ctx, kReloaded, kListPage, handled);
    };

    if (rqType == "Delete") {
      if (!stored) return Answer(ctx, kNoLongerExists, kListPage, handled);
      if (!config.MayChange(stored)) return Answer(ctx, kNotChangeable, {}, handled);
      if (changedElsewhere) return refuseChanged();
      TConfigEdit edit(config, root);
      edit.Remove(stored);
      std::string error;
      TConfigEdit::TResult result = edit.Commit(error);
      return AnswerStore(module_, ctx, result, error, kListPage, kListPage, handled);
    }

    TNameCheck name = CheckItemName(posted);
    if (!name.error.empty()) return Answer(ctx, name.error, {}, handled);

    TPostedProfile form(ctx.request);
    for (const char* field : {"Password", "Socks_Password"})
      if (form[field].starts_with("enc:"))
        return Answer(ctx, "The password cannot begin with enc:", {}, handled);

    bool change = !cnxId.empty() && rqType == "Modify";
    if (change) {
      if (!stored) return Answer(ctx, kNoLongerExists, kListPage, handled);
      if (!config.MayChange(stored)) return Answer(ctx, kNotChangeable, {}, handled);
      if (changedElsewhere) return refuseChanged();
    }

    std::string lines = Validate(form, stored);
    if (!lines.empty())
      return Answer(ctx, "Please correct the followin info: " + lines, {}, handled);

    for (auto [field, what] : {std::pair{"Socks_UserId", "Socks UserID"},
                               std::pair{"Socks_Password", "Socks Password"}}) {
      std::string value = form[field];
      if (int at = FindInvalidNameChar(value); at > 0)
        return Answer(ctx,
                      std::string("The ") + what +
                          " contains invalid characters. The invalid character detected is " +
                          CharAt(value, static_cast<size_t>(at)),
                      {}, handled);
    }

    // The duplicate test takes the trimmed name; the message quotes the
    // name as posted. A change may keep its own name in any letter case.
    if (FindDuplicateName(root, name.name, change ? stored : TXmlNode()))
      return Answer(ctx, DuplicateMessage(posted), {}, handled);

    // The new element, built and completed before the document is touched.
    TXMLConnections scratch = NewConnections();
    std::string id = change ? stored.AttributeText("Id") : NewGuidString();
    std::string owner = change ? stored.AttributeText("Owner") : std::string("User");
    if (owner.empty()) owner = "User";
    std::string url = change ? stored.AttributeText("Url") : std::string();
    if (url.empty()) config.GetFileUrl("Connections", owner, url);
    TXmlNode built = Build(scratch.Node(), form, id, name.name, owner, url);

    // Passwords: the page never sees the stored ones, so an empty posted
    // password keeps the stored (or, for a copy, the source's) sealed value;
    // the clear boxes empty it. The sign-on fields exist only for an
    // extended TN5250 profile.
    KeepSecrets(change || rqType == "Copy" ? stored : TXmlNode(), built, false);
    TXmlNode terminal = built.FindChild("DisplayTerminal");
    if (terminal && !SignOnKept(form)) {
      terminal.SetAttribute("UserId", "");
      terminal.SetAttribute("Password", "");
    }
    if (terminal && !form["ClearPassword"].empty()) terminal.SetAttribute("Password", "");
    if (!form["ClearSocksPassword"].empty()) built.FindChild("Socks").SetAttribute("Password", "");

    std::string oldName = change ? stored.AttributeText("Name") : std::string();
    TConfigEdit edit(config, root);
    if (change) edit.Remove(stored);
    edit.Append(built);
    std::string error;
    TConfigEdit::TResult result = edit.Commit(error);
    if (result == TConfigEdit::TResult::Saved && change && oldName != name.name)
      MoveMacros(oldName, name.name);
    if (result == TConfigEdit::TResult::Saved && !change && changedElsewhere)
      ConfigLog(1, "\"" + name.name + "\" was saved for " + config.User().folderKey +
                       " as a copy of \"" + stored.AttributeText("Name") +
                       "\", which was changed in another window or session since the editor "
                       "showed it");
    AnswerStore(module_, ctx, result, error, hadAny ? kListPage : kStartPage, kListPage, handled);
  }

  // The sign-on user and password are kept only for an extended TN5250
  // profile.
  static bool SignOnKept(const TPostedProfile& form) {
    return form.Is("Host_Extended", "true") && EqualsNoCase(form["Kind"], "TN5250");
  }

  // The lines of every fault of the posted fields, in field order; "" when
  // the profile may be stored.
  static std::string Validate(const TPostedProfile& form, const TXmlNode& stored) {
    TProfileCheck check(form);
    bool screen = EqualsNoCase(form["typScreen"], "on");
    bool printer = EqualsNoCase(form["typPrinter"], "on");
    bool socks = !EqualsNoCase(form["Socks_Version"], "svNoSocks");

    check.OneOf("Kind", "Host type", {"TN3270", "TN5250"});

    check.Chars("Host", "Host address", "host name");
    check.Port("Port", "Host port", "port number", "port number");
    if (check.Text("GatewayIP", "Gateway address") && !form["GatewayIP"].empty()) {
      std::optional<int32_t> port = ParseConfigInt(form["GatewayPort"]);
      if (port && (*port < 1 || *port > 65535))
        check.Line("The gateway port number must be between 1 and 65535");
    }
    std::string pin = form["SSLPin"];
    if (check.Text("SSLPin", "Certificate fingerprint (SHA-256)") && !pin.empty() &&
        !NormalPin(pin))
      check.Line("The certificate fingerprint must be 64 hexadecimal digits");

    if (screen) {
      check.Chars("LUName", "Device Name", "Device Name");
      check.Chars("UserId", "User ID", "UserID");
      check.Chars("Password", "Password", "User password");
      if (form.Is("Kind", "TN3270") || form.Is("Kind", "TN5250"))
        check.OneOf("TrmType", "Terminal model",
                    form.Is("Kind", "TN3270") ? kModels3270 : kModels5250);
      check.OneOf("EmulationKind", "Emulation", {"Active", "HTML"});
      check.Text("ScreenLayout", "Screen style");
      check.Text("KeyboardLayout", "Keyboard map");
    }
    if (printer) {
      check.Chars("PrinterLU", "Dev. Name", "Printer Device Name");
      check.Text("PrinterLayout", "Local Printer");
    }

    check.OneOf("Socks_Version", "Socks version", kSocksVersions);
    if (socks) {
      check.Chars("Socks_Host", "Socks host address", "Socks Host Name");
      check.Port("Socks_Port", "Socks port", "Socks Port Number", "socks port number");
    }
    check.Text("Socks_UserId", "Socks user ID");
    check.Text("Socks_Password", "Socks password");
    std::string auth = form["Socks_Authentication"];
    if (!auth.empty() && auth != "saNoAuthentication" && auth != "saUsernamePassword")
      check.NotOffered("Authentication by User Name and Password");

    const std::vector<std::string>& pages = CodePageList();
    if (std::find(pages.begin(), pages.end(), form["CodePage"]) == pages.end())
      check.NotOffered("Code page");
    if (EqualsNoCase(form["ChTableOrigin"], "external")) {
      std::string table = form["CharTableName"];
      std::vector<std::string> files = CharTableFiles();
      TXmlNode storedTable = ConfigChild(stored, "CharacterTable");
      bool kept = !table.empty() && GetConfigAttrBool(storedTable, "UseExternalFile", false) &&
                  GetConfigAttr(storedTable, "Name", "") == table;
      if (!kept && std::find(files.begin(), files.end(), table) == files.end())
        check.NotOffered("Character table file");
    }
    return check.Lines();
  }

  // The Connection element of the posted fields, in a scratch document.
  static TXmlNode Build(const TXmlNode& scratch, const TPostedProfile& form, const std::string& id,
                        const std::string& name, const std::string& owner, const std::string& url) {
    bool screenOn = EqualsNoCase(form["typScreen"], "on");
    bool printerOn = EqualsNoCase(form["typPrinter"], "on");
    std::string types = screenOn && printerOn ? "Screen Printer"
                        : screenOn            ? "Screen"
                        : printerOn           ? "Printer"
                                              : "";
    bool screen = types.find("Screen") != std::string::npos;
    bool printer = types.find("Printer") != std::string::npos;

    TXmlNode c = scratch.AppendElement("Connection");
    c.SetAttribute("Id", id);
    c.SetAttribute("Name", name);
    c.SetAttribute("Kind", form["Kind"]);
    c.SetAttribute("Types", types);
    c.SetAttribute("Owner", owner);
    c.SetAttribute("Url", url);

    TXmlNode host = c.AppendElement("Host");
    host.SetAttribute("Address", form["Host"]);
    host.SetIntAttribute("Port", WholeOr(form["Port"], -1));
    host.SetAttribute("KeepAlive", BoolText(form.Is("KeepAlive", "true")));
    host.SetAttribute("Dump", BoolText(form.Is("Dump", "true")));
    host.SetAttribute("Extended", BoolText(form.Is("Host_Extended", "true")));
    host.SetAttribute("SSL", BoolText(form.Is("SSL", "on")));
    std::string gateway = form["GatewayIP"];
    host.SetAttribute("GatewayIP", gateway);
    host.SetIntAttribute("GatewayPort", gateway.empty() ? 24 : WholeOr(form["GatewayPort"], 24));
    // Verification is the default: only turning it off is written.
    if (form["SSLVerify"].empty()) host.SetAttribute("SSLVerify", "false");
    if (std::optional<std::string> pin = NormalPin(form["SSLPin"]))
      host.SetAttribute("SSLPin", *pin);

    if (screen) {
      TXmlNode terminal = c.AppendElement("DisplayTerminal");
      terminal.SetAttribute("Type", form["TrmType"]);
      terminal.SetAttribute("Extended", BoolText(form.Is("Extended", "true")));
      terminal.SetAttribute("LUName", form["LUName"]);
      terminal.SetAttribute("Resolution", form["Resolution"]);
      terminal.SetAttribute("UserId", form["UserId"]);
      terminal.SetAttribute("Password", form["Password"]);
    }
    if (printer) {
      TXmlNode terminal = c.AppendElement("PrinterTerminal");
      terminal.SetAttribute("Type", form["PrinterType"]);
      terminal.SetAttribute("TNAssociated", BoolText(form.Is("Asociated", "true")));
      terminal.SetAttribute("LUName", form["PrinterLU"]);
      TXmlNode queue = terminal.AppendElement("MessageQueue");
      queue.SetAttribute("Name", form["Que_Name"]);
      queue.SetAttribute("Library", form["Que_Library"]);
      queue.SetAttribute("SCSLib", form["Que_SCSLib"]);
      TXmlNode settings = terminal.AppendElement("PrinterSettings");
      settings.SetAttribute("Model", form["Prs_Model"]);
      settings.SetAttribute("Paper", form["Prs_Paper"]);
      settings.SetAttribute("Envelope", form["Prs_Envelope"]);
    }

    TXmlNode socks = c.AppendElement("Socks");
    std::string version = form["Socks_Version"];
    socks.SetAttribute("Version", version);
    socks.SetAttribute("Host", form["Socks_Host"]);
    socks.SetIntAttribute("Port",
                          EqualsNoCase(version, "svNoSocks") ? 0 : WholeOr(form["Socks_Port"], -1));
    socks.SetAttribute("UserId", form["Socks_UserId"]);
    socks.SetAttribute("Password", form["Socks_Password"]);
    std::string auth = form["Socks_Authentication"];
    socks.SetAttribute("Authentication", auth.empty() ? "saNoAuthentication" : auth);

    TXmlNode table = c.AppendElement("CharacterTable");
    bool external = EqualsNoCase(form["ChTableOrigin"], "external");
    table.SetAttribute("CodePage", form["CodePage"]);
    table.SetAttribute("UseExternalFile", BoolText(external));
    table.SetAttribute("Name", external ? form["CharTableName"] : std::string());

    TXmlNode prefs = c.AppendElement("ConnPrefs");
    if (screen) {
      prefs.SetAttribute("EmulationKind", form["EmulationKind"]);
      prefs.SetAttribute("ScreenLayout", form["ScreenLayout"]);
      prefs.SetAttribute("KeyboardMap", form["KeyboardLayout"]);
    }
    int displays = screen ? std::clamp(WholeOr(form["AutoDisplaySession"], 0), 0, 999) : 0;
    prefs.SetIntAttribute("AutoDisplaySessions", displays);
    int printers = printer ? std::clamp(WholeOr(form["AutoPrinterSession"], 0), 0, 999) : 0;
    prefs.SetIntAttribute("AutoPrinterSession", printers);
    if (printer) prefs.SetAttribute("PrinterLayout", form["PrinterLayout"]);
    return c;
  }

  TWebAppModule& module_;
  std::map<std::string, std::string, std::less<>> tags_;
};

}  // namespace

void InstallEditCnxs(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.pages.Register("editcnxs", [m] { return std::make_unique<Teditcnxs>(*m); });
}

}  // namespace zeb
