// The global settings page "cfgglobals" (Tcfgglobals): the user's default
// preferences (screen style, local printer layout, 3270 and 5250 keyboard
// maps, emulation kind, web session time-out), shown through
// "cfgglobals.xsl" with the lists of choices filled in by tags, and saved
// into the user's globals.xml.
//
// A save is refused when a value is not one the page offers (the time-out:
// a whole number of minutes from 1 to 1440), when the preferences changed in
// another window or session after the page was shown (the form carries a
// mark of what it showed) or when the store refuses it. A refused save shows
// the page again with the user's choices as typed and, under Save, why
// (a change elsewhere is logged and also said in a message); a save says
// there that it saved.
//
// An administrator also gets the "administration" part: the user's files
// and the shared files of connections, screen styles, printer layouts and
// keyboard maps with their items, and "make shared" / "make private", which
// move an item between the user's file and the shared one (the store does
// it all or nothing; a refusal, such as a shared folder that another
// process keeps locked, is said in a message and on the tab). This server
// has no telnet gateway, and the list of files comes from the machine's
// globals.xml, so those requests are answered with a message and change
// nothing.
#include <any>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/uZebConfig.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebConfigLog.h"
#include "config/uZebPageHelpers.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uISvrConfigPages.h"
#include "uISvrFrameNav.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr char kPage[] = "cfgglobals";
constexpr int kDefaultTimeout = 30;
constexpr int kMinTimeout = 1;
constexpr int kMaxTimeout = 1440;

// SessionTimeOut as posted: a whole number of minutes from 1 to 1440, else
// nothing (the save is refused and the page says why).
std::optional<int> PostedTimeout(std::string_view text) {
  text = Trim(text, " ");
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < kMinTimeout || value > kMaxTimeout) return std::nullopt;
  return value;
}

// The six preferences of a "Save" or "SaveAll" post.
struct TPosted {
  std::string screenLayout, printerLayout, keyboard3270, keyboard5250, emulationKind;
  int timeout = kDefaultTimeout;
  std::string timeoutText;  // as typed, shown again after a refusal
};

constexpr char kTimeoutRefused[] =
    "-The Session Timeout must be a whole number of minutes from 1 to 1440";
constexpr char kSaved[] = "Your settings were saved.";
// The session value that carries a refused move to the page shown next.
constexpr char kMoveRefusal[] = "cfgglobals.MoveRefusal";

constexpr char kNotSaved[] =
    "Your settings were not saved: they were changed in another window or session after this "
    "page was shown. Your choices are shown again; press Save to save them over that change.";

// A mark of the preferences as a page shows them: the form posts back the
// mark of what it showed, and a change made meanwhile elsewhere makes the
// marks differ.
std::string PrefsVersion(const TXmlNode& prefs) {
  return ShownVersionMark(prefs);
}

bool HasItem(const TXmlNode& root, const char* tag, std::string_view id) {
  for (const TXmlNode& item : root.ElementChildren())
    if (item.NameIs(tag) && EqualsNoCase(item.AttributeText("Id"), id)) return true;
  return false;
}

// The line under the Save button: a refusal (its lines, "\\n" between
// them) as an alert, a save as a status.
std::string SaveNotice(std::string_view text, std::string_view kind,
                       std::string_view id = "saveNotice") {
  if (text.empty()) return {};
  std::string html;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find("\\n", from);
    if (end == std::string_view::npos) end = text.size();
    if (!html.empty()) html += "<br>";
    html += HtmlText(text.substr(from, end - from));
    from = end + 2;
  }
  const bool refused = kind == "refused";
  return "<p id=\"" + std::string(id) + "\" class=\"savenotice " + std::string(kind) +
         "\" role=\"" + (refused ? "alert" : "status") + "\">" + html + "</p>";
}

class Tcfgglobals : public TPageModule {
 public:
  explicit Tcfgglobals(TWebAppModule& module) : module_(module) {}

  void BeforeDispatchPage(TWebContext& ctx, bool& handled) override {
    producer.htmlDoc.clear();
    producer.onHtmlTag = nullptr;
    module_.Config(ctx.session).RetryUnreadable();
    if (ctx.request.Method() == "POST") {
      Post(ctx, handled);
      if (handled) return;
    }
    Show(ctx);
  }

 private:
  void Answer(TWebContext& ctx, std::string_view message, std::string_view target, bool& handled) {
    SendFrameAnswer(module_.Store(), ctx.response, message, target);
    handled = true;
  }

  void Post(TWebContext& ctx, bool& handled) {
    TZebConfig& config = module_.Config(ctx.session);
    std::string rqType = GetRequestParam(ctx.request, "rqType", true);
    if (!config.CanWriteMachineSettings() && rqType != "Save")
      return Answer(ctx, "Access Denied.", {}, handled);
    if (rqType == "doSaveGW") return Answer(ctx, "This server has no telnet gateway.", {}, handled);
    if (rqType == "ShareItem" || rqType == "PrivItem")
      return Move(ctx, config, rqType == "ShareItem", handled);
    if (rqType == "DelItem" || rqType == "AddItem")
      return Answer(ctx,
                    "The configuration files are listed in the machine's globals.xml; they are not "
                    "changed here.",
                    {}, handled);
    TPosted posted;
    std::string problems = Read(ctx, config, posted);
    // The page again with the user's choices as typed and what to correct.
    if (!problems.empty()) return Kept(ctx, posted, "invalid", handled);
    if (rqType == "SaveAll") return SaveAll(ctx, config, posted, handled);
    Save(ctx, config, posted, handled);
  }

  // "make shared" / "make private": the item of idxType whose Id is idxFile
  // moves; the page then shows the administration part again (a refusal
  // also on it, kept for that page in the browser session).
  void Move(TWebContext& ctx, TZebConfig& config, bool toShared, bool& handled) {
    std::string type = GetRequestParam(ctx.request, "idxType", true);
    std::string id = GetRequestParam(ctx.request, "idxFile", true);
    if (!PostedTextOk(type) || !PostedTextOk(id))
      return Answer(ctx, "The request names no item.", {}, handled);
    std::string error = config.MoveItem(type, id, toShared);
    if (!error.empty()) {
      // Another session changed a file: the page shows it as it is now.
      if (error == kSaveConflict) config.ReloadGroup(type);
      for (std::string_view prefix : {"not moved: ", "not saved: "})
        if (error.starts_with(prefix)) error.erase(0, prefix.size());
      error = "The item was not moved: " + error;
      ctx.session.SetValue(kMoveRefusal, error);
      return Answer(ctx, error, std::string(kPage) + "?Tab=admin&Refused=1", handled);
    }
    Answer(ctx, {}, std::string(kPage) + "?Tab=admin", handled);
  }

  // Reads the posted preferences; returns the lines of what is not one of
  // the offered values ("" when all are). An absent or empty field is kept
  // empty: the store then falls back to the built-in items.
  std::string Read(TWebContext& ctx, TZebConfig& config, TPosted& posted) {
    auto field = [&](const char* name) { return GetRequestParam(ctx.request, name, true); };
    posted.screenLayout = field("ScreenLayout");
    posted.printerLayout = field("PrinterLayout");
    posted.keyboard3270 = field("KeyboardLayout3270");
    posted.keyboard5250 = field("KeyboardLayout5250");
    posted.emulationKind = field("EmulationKind");
    posted.timeoutText = field("SessionTimeOut");
    std::string problems;
    // A client that posts no time-out keeps the default.
    if (ctx.request.ContentFields().Has("SessionTimeOut") ||
        ctx.request.QueryFields().Has("SessionTimeOut")) {
      std::optional<int> timeout = PostedTimeout(posted.timeoutText);
      if (timeout)
        posted.timeout = *timeout;
      else
        problems += std::string(kTimeoutRefused) + "\\n";
    }
    auto offered = [&](const std::string& value, const char* label, auto&& exists) {
      if (value.empty() || (PostedTextOk(value) && exists(value))) return;
      problems += std::string("-The ") + label + " is not one of the offered values\\n";
    };
    offered(posted.screenLayout, "Screen style", [&](const std::string& id) {
      return HasItem(config.GetScreenLayouts().Node(), "ScreenLayout", id);
    });
    offered(posted.printerLayout, "Local printer", [&](const std::string& id) {
      return HasItem(config.GetPrinterLayouts().Node(), "PrinterLayout", id);
    });
    offered(posted.keyboard3270, "3270 Keyboard", [&](const std::string& id) {
      return HasItem(config.GetKeyboardMapsOfKind("TN3270").Node(), "KeyboardMap", id);
    });
    offered(posted.keyboard5250, "5250 Keyboard", [&](const std::string& id) {
      return HasItem(config.GetKeyboardMapsOfKind("TN5250").Node(), "KeyboardMap", id);
    });
    std::string& kind = posted.emulationKind;
    if (EqualsNoCase(kind, "Active")) kind = "Active";
    if (EqualsNoCase(kind, "HTML")) kind = "HTML";
    offered(kind, "Emulation kind",
            [](const std::string& k) { return k == "Active" || k == "HTML"; });
    if (problems.size() >= 2) problems.resize(problems.size() - 2);  // the last line mark
    return problems;
  }

  static void SetPrefs(const TXmlNode& prefs, const TPosted& posted) {
    prefs.SetAttribute("ScreenLayout", posted.screenLayout);
    prefs.SetAttribute("PrinterLayout", posted.printerLayout);
    prefs.SetAttribute("KeyboardMap3270", posted.keyboard3270);
    prefs.SetAttribute("KeyboardMap5250", posted.keyboard5250);
    prefs.SetAttribute("EmulationKind", posted.emulationKind);
    prefs.SetIntAttribute("SessionTimeout", posted.timeout);
  }

  // The user's defaults: the session's Globals changed and saved as one
  // edit, so a failed save leaves the preferences as they were.
  void Save(TWebContext& ctx, TZebConfig& config, const TPosted& posted, bool& handled) {
    TXmlNode globals = config.GetGlobals().Node();
    std::string shown = GetRequestParam(ctx.request, "PrefsVersion", true);
    if (!shown.empty() && shown != PrefsVersion(globals.FindChild("ConnPrefs"))) {
      ConfigLog(1, "The Globals document of " + config.User().folderKey +
                       " was not saved: changed in another window or session since the page "
                       "was shown");
      return Kept(ctx, posted, "conflict", handled);
    }
    TXmlNode prefs = globals.Child("ConnPrefs");
    std::string error;
    TConfigEdit::TResult result;
    {
      TConfigEdit edit(config, globals);
      edit.Protect(prefs);
      SetPrefs(prefs, posted);
      result = edit.Commit(error);
    }
    if (result == TConfigEdit::TResult::Saved) ctx.session.SetTimeoutMinutes(posted.timeout);
    // The store logged its refusal; the page keeps the user's choices.
    if (result == TConfigEdit::TResult::Conflict) return Kept(ctx, posted, "conflict", handled);
    // A save says so on the page.
    std::string saved = std::string(kPage) + "?Saved=1";
    AnswerStore(module_, ctx, result, error, saved, kPage, handled);
  }

  // A refused save: the page again with the posted choices as typed (and
  // the mark of what is stored now), saying why; why is "conflict" (the
  // preferences changed elsewhere: also said in a message, as Save stores
  // the choices over that change) or "invalid" (the page names what to
  // correct).
  void Kept(TWebContext& ctx, const TPosted& posted, std::string_view why, bool& handled) {
    std::string target = std::string(kPage) + "?Kept=" + std::string(why);
    auto add = [&](const char* name, const std::string& value) {
      target += std::string("&") + name + "=" + UrlComponent(value);
    };
    add("ScreenLayout", posted.screenLayout);
    add("PrinterLayout", posted.printerLayout);
    add("KeyboardLayout3270", posted.keyboard3270);
    add("KeyboardLayout5250", posted.keyboard5250);
    add("EmulationKind", posted.emulationKind);
    add("SessionTimeOut", posted.timeoutText);
    Answer(ctx, why == "conflict" ? kNotSaved : "", target, handled);
  }

  // The defaults of all users: a Globals document of its own; the session's
  // preferences stay as they are.
  void SaveAll(TWebContext& ctx, TZebConfig& config, const TPosted& posted, bool& handled) {
    TXMLGlobals all = NewGlobals();
    SetPrefs(all.Node().AppendElement("ConnPrefs"), posted);
    ctx.session.SetTimeoutMinutes(posted.timeout);
    std::string error = config.SaveForAllUsers(all.Node());
    if (!error.empty())
      return Answer(ctx, std::string(kCannotWrite) + "\\nError Received: " + error, {}, handled);
    Answer(ctx, {}, kPage, handled);
  }

  void Show(TWebContext& ctx) {
    TZebConfig& config = module_.Config(ctx.session);
    TXmlNode globals = config.GetGlobals().Node();
    std::string version = PrefsVersion(globals.FindChild("ConnPrefs"));
    // After a refused save: the user's choices as typed over a copy of the
    // stored preferences, and why they were not saved; after a save, that
    // it saved.
    std::string notice, noticeClass = "notice";
    const std::string_view keptWhy = ctx.request.QueryFields().Value("Kept");
    if (!keptWhy.empty()) {
      TPosted posted;
      std::string problems = Read(ctx, config, posted);
      globals = TXmlNode::RootOf(globals.CopyToNewDocument());
      TXmlNode prefs = globals.Child("ConnPrefs");
      SetPrefs(prefs, posted);
      prefs.SetAttribute("SessionTimeout", posted.timeoutText);
      noticeClass = "refused";
      if (!problems.empty())
        notice = "Your settings were not saved. Please correct:\\n" + problems;
      else
        notice = keptWhy == "conflict" ? kNotSaved : "";
    } else if (ctx.request.QueryFields().Value("Saved") == "1") {
      notice = kSaved;
    }
    // The refusal of the last move, once, on the page that follows it.
    std::string moveNotice;
    if (const std::any* refused = ctx.session.Value(kMoveRefusal)) {
      if (ctx.request.QueryFields().Value("Refused") == "1")
        if (const auto* text = std::any_cast<std::string>(refused)) moveNotice = *text;
      ctx.session.EraseValue(kMoveRefusal);
    }
    if (config.CanWriteMachineSettings()) {
      if (keptWhy.empty()) globals = TXmlNode::RootOf(globals.CopyToNewDocument());
      AddAdministration(ctx, config, globals);
    }
    producer.htmlDoc = config.TransformNode(globals, "cfgglobals.xsl");
    TXmlNode prefs = ConfigChild(globals, "ConnPrefs");
    TZebConfig* store = &config;
    producer.onHtmlTag = [store, prefs, version, notice, noticeClass, moveNotice](
                             std::string_view tag, const TTagParams&) -> std::string {
      auto pref = [&](const char* name) { return GetConfigAttr(prefs, name, ""); };
      if (EqualsNoCase(tag, "PrefsVersion"))
        return "<input type=\"hidden\" name=\"PrefsVersion\" value=\"" + HtmlAttr(version) + "\">";
      if (EqualsNoCase(tag, "SaveNotice")) return SaveNotice(notice, noticeClass);
      if (EqualsNoCase(tag, "MoveNotice")) return SaveNotice(moveNotice, "refused", "moveNotice");
      if (EqualsNoCase(tag, "ScreenLayout"))
        return ItemOptions(store->GetScreenLayouts().Node(), "ScreenLayout", pref("ScreenLayout"));
      if (EqualsNoCase(tag, "KeyboardLayout3270"))
        return ItemOptions(store->GetKeyboardMapsOfKind("TN3270").Node(), "KeyboardMap",
                           pref("KeyboardMap3270"));
      if (EqualsNoCase(tag, "KeyboardLayout5250"))
        return ItemOptions(store->GetKeyboardMapsOfKind("TN5250").Node(), "KeyboardMap",
                           pref("KeyboardMap5250"));
      if (EqualsNoCase(tag, "PrinterLayout")) {
        std::string options =
            ItemOptions(store->GetPrinterLayouts().Node(), "PrinterLayout", pref("PrinterLayout"));
        if (options.empty()) return "No Printer Layouts Defined";
        return "<select name=\"PrinterLayout\" id=\"PrinterLayout\">" + options + "</select>";
      }
      if (EqualsNoCase(tag, "EmulationKind")) {
        bool html = EqualsNoCase(pref("EmulationKind"), "HTML");
        auto radio = [](const char* value, bool checked) {
          return std::string("<label><input type=\"radio\" name=\"EmulationKind\" value=\"") +
                 value + "\"" + (checked ? " checked" : "") + ">" + value + "</label> ";
        };
        return radio("Active", !html) + radio("HTML", html);
      }
      return {};
    };
  }

  // The administration part of the page, on a copy of the Globals: the
  // files with their items in place of the ConfigFile entries, and whether
  // (else why not) the user may change the shared profiles.
  static void AddAdministration(TWebContext& ctx, TZebConfig& config, const TXmlNode& globals) {
    while (globals.FindChild("ConfigFile")) globals.DeleteChild("ConfigFile");
    config.AppendProfilesIndex(globals);
    TXmlNode response = globals.Child("Response");
    response.SetAttribute("SharedWrite", config.CanWriteShared() ? "true" : "false");
    response.SetAttribute("SharedProblem", config.SharedAccessProblem());
    if (ctx.request.QueryFields().Value("Tab") == "admin")
      response.Child("Data").Child("EditConnection").SetAttribute("Operation", "EditFiles");
  }

  TWebAppModule& module_;
};

}  // namespace

void InstallCfgGlobals(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.pages.Register(kPage, [m] { return std::make_unique<Tcfgglobals>(*m); });
}

}  // namespace zeb
