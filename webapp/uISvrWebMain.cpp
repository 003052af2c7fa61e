// The web application's main module: the table of actions, the root action
// (first request, automatic start, session time-out, home page), the error
// and exception pages, and the per-session values.
#include <any>
#include <cstdio>
#include <stdexcept>
#include "platform/uZebAscii.h"

#include "config/uZebConfig.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebConfigHome.h"
#include "config/uZebPageHelpers.h"
#include "config/uZebUserIdentity.h"
#include "uISvrConfigPages.h"
#include "uISvrConnections.h"
#include "uISvrFrameNav.h"
#include "uISvrHtmlEmu.h"
#include "uISvrPrinterObject.h"
#include "uISvrWebApp.h"
#include "view/uZebAbout.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwMime.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr const char* kFirstRequest = "IsFirstRequest";
constexpr const char* kConnectionsValue = "Connections";
constexpr const char* kConfigValue = "ZebConfig";

bool NoCaseEquals(std::string_view a, std::string_view b) {
  return EqualsNoCase(a, b);
}

void SendStaticFile(TWebAppModule& module, TWebContext& ctx, const std::string& path) {
  std::string name = StripModuleName(path);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  const TFileEntry* entry = module.Store().Find(name);
  if (!entry) throw EHttpError(404, "Operation aborted");
  ctx.response.content = module.Store().Text(name);
  ctx.response.contentType = std::string(MimeTypeOf(name));
}

void RootAction(TWebAppModule& module, TWebContext& ctx, bool& handled) {
  TZebConfig& config = module.Config(ctx.session);
  std::exception_ptr failed;
  try {
    config.BuildGroups();
  } catch (...) {
    failed = std::current_exception();
  }
  TXMLGlobals globals = config.GetGlobals();
  bool hasFiles = globals && globals.Node().FindChild("ConfigFile");
  bool opened = false;
  auto* first = ctx.session.Value(kFirstRequest);
  bool isFirst = !first || std::any_cast<bool>(*first);
  ctx.session.SetValue(kFirstRequest, false);
  if (!hasFiles) {
    ctx.response.status = 500;
    ctx.response.contentType = "text/html";
    // A machine file that is there but could not be read says why.
    std::string why = config.ReadProblems("Globals");
    ctx.response.content =
        why.empty()
            ? "<html>Globals.xml file was not found. Please reinstall the application.</html>"
            : "<html>" + HtmlText(why) + "</html>";
    return;
  }
  if (failed) std::rethrow_exception(failed);
  if (isFirst && ctx.request.QueryFields().Value("op").empty()) {
    if (!HasOwnPrinterLayouts(config)) CreateDefaultPrinterLayouts(module, config);
    TXMLConnections connections = config.GetConnections();
    for (const TXmlNode& item : connections.Node().ElementChildren()) {
      if (!item.NameIs("Connection")) continue;
      TXmlNode prefs = ConfigChild(item, "ConnPrefs");
      std::string id = item.AttributeText("Id");
      bool dummy = false;
      int screens = GetConfigAttrInt(prefs, "AutoDisplaySessions", 0);
      for (int i = 0; i < screens && i < 16; ++i)
        opened |= OpenConnection(module, ctx, id, "Screen", false, dummy);
      int printers = GetConfigAttrInt(prefs, "AutoPrinterSession", 0);
      for (int i = 0; i < printers && i < 16; ++i)
        opened |= OpenConnection(module, ctx, id, "Printer", false, dummy);
    }
  }
  ctx.session.SetTimeoutMinutes(config.SessionTimeoutMinutes());
  if (opened) {
    ctx.response.content = SameOriginRefreshPage("emulation.cgi");
    ctx.response.contentType = "text/html";
    return;
  }
  std::string path = ctx.request.PathInfo();
  if (path == "/") {
    TXmlNode prefs = ConfigChild(globals.Node(), "ConnPrefs");
    if (GetConfigAttrBool(prefs, "ShowSplash", false)) {
      ctx.response.SendRedirect("default.htm");
      return;
    }
    path = "/index.htm";
  }
  if (IsApplicationType(MimeTypeOf(path))) {
    ctx.response.contentType = "text/html";
    handled = false;
    return;
  }
  SendStaticFile(module, ctx, path);
}

void EmptyAnswer(TWebContext& ctx, bool&) {
  ctx.response.status = 200;
  ctx.response.contentType = "text/html";
  ctx.response.content.clear();
}

// The page files that browsers of old kept beside their program: no Linux
// browser has them, so the answer is 404, and the log says why.
void AxemuPage(TWebContext&, bool&) {
  WebLog("/axemu.cgi: no emulator page file is kept beside the browser here; answered 404");
  throw EHttpError(404, "Not found");
}

// The administration entry: "New" leads to the emulator page of old
// installations (none here), "Resume" names the connection asked for, and
// anything else lists the session's connections (no passwords) as XML
// naming zebadmusr.xsl, or as the page that sheet makes.
void AdmUsr(TWebAppModule& module, TWebContext& ctx) {
  const std::string op(ctx.request.QueryFields().Value("Op"));
  if (op == "New") return ctx.response.SendRedirect("Emu.htm");
  if (op == "Resume") {
    ctx.response.content =
        "<b>Voy a conexion " + HtmlText(ctx.request.QueryFields().Value("Cnxid")) + "</b>";
    return;
  }
  TZebConfig& config = module.Config(ctx.session);
  const TXmlNode connections = config.GetConnections().Node();
  // A browser that asks for a page gets the sheet applied here (browsers
  // are dropping XSLT of their own); other callers get the XML.
  constexpr size_t kAccept = 8;
  static_assert(TWebRequest::kCgiVariableNames[kAccept] == "HTTP_ACCEPT");
  if (ctx.request.GetStringVariable(kAccept).find("text/html") != std::string::npos) {
    ctx.response.content = config.TransformNode(connections, "zebadmusr.xsl");
    ctx.response.contentType = "text/html";
    return;
  }
  ctx.response.content = NodeToXmlWithStylesheet(connections, "zebadmusr.xsl");
  ctx.response.contentType = "text/xml";
}

// Removes every Password attribute below node.
void StripPasswords(const TXmlNode& node) {
  node.RemoveAttribute("Password");
  for (const TXmlNode& child : node.ElementChildren()) StripPasswords(child);
}

void GetCnxXml(TWebAppModule& module, TWebContext& ctx) {
  std::string id(ctx.request.QueryFields().Value("CnxId"));
  TXMLConnection profile = module.Config(ctx.session).FindConnectionById(id);
  if (!profile) throw EHttpError(404, "Connection not found: " + id);
  TXmlNode copy = TXmlNode::RootOf(profile.Node().CopyToNewDocument());
  StripPasswords(copy);
  ctx.response.content = NodeToXmlText(copy);
  ctx.response.contentType = "text/xml";
}

// The splash page with why the "don't show again" choice was not saved and
// that choice kept in its box.
std::string SplashNotSaved(std::string page, const std::string& error, bool hide) {
  const std::string box = "name=\"dontshow\" value=\"ON\"";
  if (hide)
    if (size_t at = page.find(box); at != std::string::npos)
      page.insert(at + box.size(), " checked");
  const std::string notice =
      "<p class=\"savenotice refused\" role=\"alert\">Your choice was not saved: " +
      HtmlText(error) + ". Press Continue to try again.</p>\n";
  const size_t form = page.find("<form");
  page.insert(form == std::string::npos ? 0 : form, notice);
  return page;
}

void DefaultCgi(TWebAppModule& module, TWebContext& ctx) {
  std::string target(ctx.request.ContentFields().Value("targetpage"));
  if (target != "index") throw EHttpError(400, "Unknown target page");
  TZebConfig& config = module.Config(ctx.session);
  TXMLGlobals globals = config.GetGlobals();
  std::string dontshow(ctx.request.ContentFields().Value("dontshow"));
  TXmlNode prefs = globals.Node().Child("ConnPrefs");
  const bool hide = !dontshow.empty() && NoCaseEquals(dontshow, "ON");
  SetBoolAttribute(prefs, "ShowSplash", !hide);
  ctx.response.contentType = "text/html";
  // A refused save (logged by the store) is said on the splash page, the
  // choice as the user made it; Continue tries again, against the file as it
  // is now when another session had changed it.
  if (std::string error = config.Save(globals.Node()); !error.empty()) {
    if (error == kSaveConflict) config.ReloadGroup("Globals");
    ctx.response.content = SplashNotSaved(module.Store().Text("default.htm"), error, hide);
    return;
  }
  ctx.response.content = SameOriginRefreshPage("index.htm");
}

void About(TWebAppModule& module, TWebContext& ctx) {
  TPageProducer producer;
  producer.htmlDoc = module.Store().Text("about.htm");
  producer.onHtmlTag = [](std::string_view tag, const TTagParams&) -> std::string {
    if (NoCaseEquals(tag, "VERSION")) return HtmlText(ProductVersionText());
    return NoCaseEquals(tag, "SPAN") ? "zebsrv" : "";
  };
  ctx.response.content = producer.Content();
  ctx.response.contentType = "text/html";
}

void CnxStatus(TWebAppModule& module, TWebContext& ctx) {
  TConnections& list = module.Connections(ctx.session);
  int active = 0;
  for (int i = 0; i < list.GetCount(); ++i) active += list.GetItem(i)->Active ? 1 : 0;
  SendStatusImage(module, ctx.response, active % 10);
}

}  // namespace

// ---------------------------------------------------------------------------

TWebAppModule::TWebAppModule(const TFileStore& store, std::shared_ptr<TZebConfigHome> home,
                             TWebAppSettings settings, TZebIoPool& pool)
    : store_(store),
      home_(std::move(home)),
      settings_(settings),
      hostSessions_(std::make_shared<THtmlSessionCount>()),
      pool_(pool) {}

TPrintService& TWebAppModule::PrintService() {
  std::call_once(printOnce_,
                 [this] { print_ = std::make_unique<TPrintService>(settings_.printing); });
  return *print_;
}

TWebAppModule::~TWebAppModule() {
  // The browser sessions' ends have queued the closes of their host
  // sessions on the strands; let them run (the pool outlives the module), so
  // that the hosts see an orderly close and nothing of the engine outlives
  // its threads.
  hostSessions_->WaitNone(std::chrono::seconds(2));
}

TConnections& TWebAppModule::Connections(TWebSession& session) {
  return *SharedConnections(session);
}

std::shared_ptr<TConnections> TWebAppModule::SharedConnections(TWebSession& session) {
  return SessionValueOf<TConnections>(session, kConnectionsValue);
}

TZebConfig& TWebAppModule::Config(TWebSession& session) {
  return *SharedConfig(session);
}

std::shared_ptr<TZebConfig> TWebAppModule::SharedConfig(TWebSession& session) {
  return SessionValueOf<TZebConfig>(session, kConfigValue, [this] {
    return std::make_shared<TZebConfig>(home_, TUserIdentity::FromProcess(settings_.config.admin));
  });
}

void TWebAppModule::SendError(TWebResponse& response, int status, std::string_view text) const {
  TPageProducer producer;
  producer.htmlDoc = store_.Text("error.htm");
  std::string escaped = HtmlText(text);
  producer.onHtmlTag = [&](std::string_view tag, const TTagParams&) -> std::string {
    return NoCaseEquals(tag, "span") ? escaped : "";
  };
  response.status = status;
  response.content = producer.Content();
  response.contentType = "text/html";
}

int StrictNumber(std::string_view text) {
  if (auto n = ParseConfigInt(text)) return *n;
  throw EHttpError(400, "'" + std::string(text) + "' is not a valid integer value");
}

int LenientNumber(std::string_view text, int otherwise) {
  return ParseConfigInt(text).value_or(otherwise);
}

void SendStatusImage(const TWebAppModule& module, TWebResponse& response, int n) {
  std::string name = "images/sid" + std::to_string(n) + ".gif";
  if (!module.Store().Find(name)) throw EHttpError(404, "Operation aborted");
  response.content = module.Store().Text(name);
  response.contentType = "image/gif";
}

void InstallWebApplication(TWebDispatcher& dispatcher, TSessionService& sessions,
                           const TFileStore& store, const TWebAppSettings& settings,
                           TZebIoPool& pool) {
  // The store lives as long as the server; the configuration home only
  // borrows it.
  std::shared_ptr<const TFileStore> files(&store, [](const TFileStore*) {});
  auto home = TZebConfigHome::Start(settings.config, files);
  // The module lives as long as the browser sessions (their end event holds
  // it), which close their host sessions on the pool's threads; the pool
  // ends after it.
  auto module = std::make_shared<TWebAppModule>(store, std::move(home), settings, pool);
  // The destinations and fonts load on the print pool from the start.
  module->PrintService();
  InstallWebApplication(dispatcher, sessions, module);
}

void InstallWebApplication(TWebDispatcher& dispatcher, TSessionService& sessions,
                           std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  auto with = [m](void (*fn)(TWebAppModule&, TWebContext&)) {
    return [m, fn](TWebContext& ctx, bool&) { fn(*m, ctx); };
  };
  dispatcher.AddAction(
      "root", "/", [m](TWebContext& ctx, bool& handled) { RootAction(*m, ctx, handled); }, true);
  dispatcher.AddAction("AppAction", "/App.cgi", EmptyAnswer);
  // The administration entry and the page files beside the program are not
  // part of this server.
  dispatcher.AddAction("AdmUsr", "/AdmUsr.cgi", with(AdmUsr));
  dispatcher.AddAction("axemu", "/axemu.cgi", AxemuPage);
  dispatcher.AddAction("HTMLEmu", "/htmlemu.cgi", EmptyAnswer);
  dispatcher.AddAction("getcnxxml", "/getcnxxml.cgi", with(GetCnxXml));
  InstallConfigActions(dispatcher, module, {"/getscrxml.cgi", "/getkeyxml.cgi"});
  InstallPrinterActions(dispatcher, module);
  InstallEmulatorActions(dispatcher, module);
  InstallConfigActions(dispatcher, module, {"/popupkbmap.cgi", "/popupMacro.cgi", "/popupScr.cgi"});
  InstallPreviewActions(dispatcher, module);
  dispatcher.AddAction("GetCnxStatus", "/getcnxstatus.cgi", with(CnxStatus));
  dispatcher.AddAction("default", "/default.cgi", with(DefaultCgi));
  InstallConfigActions(dispatcher, module, {"/updconstatus.cgi", "/updscr.cgi", "/updkbd.cgi"});
  dispatcher.AddAction("about", "/about.cgi", with(About));
  dispatcher.AddAction("RefreshAxEmu", "/RefreshAxEmu.cgi",
                       [m](TWebContext& ctx, bool&) { SendStatusImage(*m, ctx.response, 2); });
  InstallStartPage(dispatcher, module);
  InstallKeepModel(dispatcher, module);
  InstallUserFileActions(dispatcher, module);
  InstallTraceActions(dispatcher, module);
  InstallConfigPages(dispatcher, module);
  InstallFormResolver(module);

  dispatcher.onException = [](TWebContext& ctx, const std::exception& e, bool& handled) {
    int status = 500;
    if (auto* http = dynamic_cast<const EHttpError*>(&e))
      status = http->Status();
    else if (auto* emu = dynamic_cast<const EHtmlEmuError*>(&e))
      status = emu->Status();
    else if (dynamic_cast<const EConversionError*>(&e) ||
             dynamic_cast<const std::invalid_argument*>(&e))
      status = 400;
    ctx.response.status = status;
    ctx.response.contentType = "text/html";
    ctx.response.content = "<html><body><b>" + HtmlText(e.what()) + "</b></body></html>";
    handled = true;
  };
  sessions.onStartSession = [](TWebSession& session) { session.SetValue(kFirstRequest, true); };
  // The session service's sessions go before its end event, so the module
  // outlives every connection record, whose end queues the close of its host
  // session on the module's threads.
  sessions.onEndSession = [module](TWebSession& session) {
    // The connections end first, on their own strands (without waiting).
    session.EraseValue(kConnectionsValue);
  };
}

}  // namespace zeb
