// The configuration actions that pages and the emulator call by address: the
// screen style and keyboard map XML (a user whose documents lack the one
// asked for, or who has no such document at all, gets the built-in one of
// the web files: the emulator always has a style and a map), the reports of a connection's state,
// screen style and keyboard map, and the three popup menus of the toolbar.
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/uZebConfig.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebXmlParse.h"
#include "platform/uZebAscii.h"
#include "uISvrConnections.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

std::string Query(const TWebContext& ctx, const char* key) {
  return std::string(ctx.request.QueryFields().Value(key));
}

// The record named by the query key: 400 for a text that is no whole number,
// 404 when the session has no such connection.
std::shared_ptr<TConnection> RecordOf(TWebAppModule& module, TWebContext& ctx, const char* key) {
  std::string text = Query(ctx, key);
  auto record = module.Connections(ctx.session).FindById(StrictNumber(text));
  if (!record) throw EHttpError(404, "Invalid conection... ");
  return record;
}

void SendXml(TWebContext& ctx, const TXmlNode& node) {
  ctx.response.content = NodeToXmlText(node);
  ctx.response.contentType = "text/xml";
}

void SendPage(TWebContext& ctx, std::string page) {
  ctx.response.content = std::move(page);
  ctx.response.contentType = "text/html";
}

void EmptyAnswer(TWebContext& ctx) {
  ctx.response.contentType = "text/html";
  ctx.response.content.clear();
}

// The connection's record when the query names one (CnxId), else none.
std::shared_ptr<TConnection> QueryRecord(TWebAppModule& module, TWebContext& ctx) {
  std::string cnx = Query(ctx, "CnxId");
  if (cnx.empty()) return nullptr;
  auto record = module.Connections(ctx.session).FindById(StrictNumber(cnx));
  if (!record) throw EHttpError(404, "Invalid conection... ");
  return record;
}

// "getscrxml.cgi": the screen style ScrId (the user's default when there is
// none of that Id); with CnxId, the connection now uses ScrId.
void GetScrXml(TWebAppModule& module, TWebContext& ctx) {
  std::string scrId = Query(ctx, "ScrId");
  if (auto record = QueryRecord(module, ctx)) record->ScrId = scrId;
  TXMLScreenLayout layout = module.Config(ctx.session).FindScreenLayoutById(scrId, true);
  // The built-in styles are in the store also when the configuration names
  // no file for them, so only an unreadable built-in document leaves none.
  if (!layout) throw EHttpError(404, "Screen layout not found");
  SendXml(ctx, layout.Node());
}

// "getkeyxml.cgi": the keyboard map KbdId (the user's default of the kind
// when there is none of that Id); the kind is the query's Kind, else the
// connection's.
void GetKeyXml(TWebAppModule& module, TWebContext& ctx) {
  std::string kind = Query(ctx, "Kind");
  if (kind.empty())
    if (auto record = QueryRecord(module, ctx)) kind = record->Kind;
  std::string id = Query(ctx, "KbdId");
  TXMLKeyboardMap map = module.Config(ctx.session).FindKeyboardMapById(id, kind, true);
  if (!map) throw EHttpError(404, "Keyboard map not found");
  SendXml(ctx, map.Node());
}

void UpdConStatus(TWebAppModule& module, TWebContext& ctx) {
  std::string active = Query(ctx, "Active");
  std::string id = Query(ctx, "Id");
  StrictNumber(id);
  auto value = ParseConfigBool(active);
  if (!value) throw EConversionError("'" + active + "' is not a valid boolean value");
  RecordOf(module, ctx, "Id")->IsConnected = *value;
  EmptyAnswer(ctx);
}

void UpdScr(TWebAppModule& module, TWebContext& ctx) {
  RecordOf(module, ctx, "CnxId")->ScrId = Query(ctx, "ScrId");
  EmptyAnswer(ctx);
}

void UpdKbd(TWebAppModule& module, TWebContext& ctx) {
  RecordOf(module, ctx, "CnxId")->KbdId = Query(ctx, "KbdId");
  EmptyAnswer(ctx);
}

void PopupKbMap(TWebAppModule& module, TWebContext& ctx) {
  auto record = RecordOf(module, ctx, "CnxId");
  TZebConfig& config = module.Config(ctx.session);
  config.CurrentKeyboardMap = record->KbdId;
  // A session whose connection was deleted while it runs: the kind it was
  // opened with.
  TXMLConnection profile = config.FindConnectionById(record->ProfileId);
  const std::string kind = profile ? GetConfigAttr(profile.Node(), "Kind", "") : record->Kind;
  TXMLKeyboardMaps maps = config.GetKeyboardMapsOfKind(kind);
  SendPage(ctx, config.TransformNode(maps.Node(), "popupkeyb.xsl"));
}

void PopupScr(TWebAppModule& module, TWebContext& ctx) {
  auto record = RecordOf(module, ctx, "CnxId");
  TZebConfig& config = module.Config(ctx.session);
  config.CurrentScreenLayout = record->ScrId;
  SendPage(ctx, config.TransformNode(config.GetScreenLayouts().Node(), "popupscrn.xsl"));
}

// The posted macro list is read with the safe parser (no DTD, no entities,
// no network, bounded size) and rebuilt from its names before the sheet sees
// it; anything else is a bad request.
void PopupMacro(TWebAppModule& module, TWebContext& ctx) {
  std::string_view posted = ctx.request.ContentFields().Value("postdata");
  if (posted.empty()) throw EHttpError(400, "No macro list was posted");
  if (posted.size() > kMaxPostedMacrosBytes) throw EHttpError(400, "The macro list is too long");
  TXMLMacros macros;
  try {
    macros = MacrosPopupFromXml(posted);
  } catch (const EXmlError& e) {
    throw EHttpError(400, std::string("The macro list is not readable: ") + e.Reason());
  } catch (const EInterfaceError&) {
    throw EHttpError(400, "The macro list must be a Macros document");
  }
  TZebConfig& config = module.Config(ctx.session);
  SendPage(ctx, config.TransformNode(macros.Node(), "popupmacro.xsl"));
}

struct ConfigAction {
  const char* name;
  const char* path;
  void (*run)(TWebAppModule&, TWebContext&);
};

constexpr ConfigAction kActions[] = {
    {"getscrxml", "/getscrxml.cgi", GetScrXml},
    {"getkeyxml", "/getkeyxml.cgi", GetKeyXml},
    {"popupkbmap", "/popupkbmap.cgi", PopupKbMap},
    {"popupMacro", "/popupMacro.cgi", PopupMacro},
    {"popupScr", "/popupScr.cgi", PopupScr},
    {"updconstatus", "/updconstatus.cgi", UpdConStatus},
    {"updscr", "/updscr.cgi", UpdScr},
    {"updkbd", "/updkbd.cgi", UpdKbd},
};

}  // namespace

void InstallConfigActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module,
                          std::initializer_list<std::string_view> paths) {
  TWebAppModule* m = module.get();
  for (std::string_view path : paths) {
    const ConfigAction* found = nullptr;
    for (const ConfigAction& a : kActions)
      if (EqualsNoCase(path, a.path)) found = &a;
    if (!found) throw std::logic_error("no configuration action " + std::string(path));
    auto run = found->run;
    dispatcher.AddAction(found->name, found->path,
                         [m, run](TWebContext& ctx, bool&) { run(*m, ctx); });
  }
}

}  // namespace zeb
