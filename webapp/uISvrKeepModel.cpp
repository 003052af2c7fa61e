// /keepmodel.cgi: the emulator page keeps, at the user's word, the terminal
// model a host needs in the connection profile of a session (after the
// host wrote a screen larger than the profile's model). A POST with CnxId
// (the session's record) and Type (one of the 3270 terminal types); the
// profile's DisplayTerminal Type is changed in the user's Connections
// document, all or nothing. Answers 204; 400 for a type that is no 3270
// model, 403 for a profile the user may not change, 404 for an unknown
// session or profile, 409 when the document could not be saved.
//
// Runs on the browser session's strand, like the store.
#include <string>

#include "config/uZebConfig.h"
#include "config/uZebConfigEdit.h"
#include "engine/uZeb3270E.h"
#include "platform/uZebAscii.h"
#include "uISvrConnections.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

std::string Field(const TWebContext& ctx, const char* key) {
  std::string_view v = ctx.request.ContentFields().Value(key);
  if (v.empty()) v = ctx.request.QueryFields().Value(key);
  return std::string(v);
}

// The 3270 type of that name, exactly as the session names it.
bool Known3270Type(const std::string& name) {
  for (int i = tt3278m2; i <= tt3278m5E; ++i)
    if (name == TZeb3270E::TerminalTypeName(static_cast<TZeb3270TerminalType>(i))) return true;
  return false;
}

void KeepModel(TWebAppModule& module, TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST")) throw EHttpError(405, "Use POST");
  const std::string type = Field(ctx, "Type");
  if (!Known3270Type(type)) throw EHttpError(400, "Not a 3270 terminal type");
  auto record = module.Connections(ctx.session).FindById(StrictNumber(Field(ctx, "CnxId")));
  if (!record) throw EHttpError(404, "Invalid conection... ");
  TZebConfig& config = module.Config(ctx.session);
  TXMLConnection profile = config.FindConnectionById(record->ProfileId);
  if (!profile) throw EHttpError(404, "The connection no longer exists");
  TXmlNode node = profile.Node();
  if (!EqualsNoCase(node.AttributeText("Kind"), "TN3270"))
    throw EHttpError(400, "Not a 3270 connection");
  if (!config.MayChange(node)) throw EHttpError(403, "This connection cannot be changed");
  TConfigEdit edit(config, config.GetConnections().Node());
  TXmlNode terminal = node.FindChild("DisplayTerminal");
  if (terminal) {
    edit.Protect(terminal);
  } else {
    edit.Protect(node);
    terminal = node.AppendElement("DisplayTerminal");
  }
  terminal.SetAttribute("Type", type);
  std::string error;
  if (edit.Commit(error) != TConfigEdit::TResult::Saved)
    throw EHttpError(409, error.empty() ? "The connection was not saved" : error);
  ctx.response.status = 204;
  ctx.response.contentType = "text/plain";
  ctx.response.content.clear();
}

}  // namespace

void InstallKeepModel(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAction("keepmodel", "/keepmodel.cgi",
                       [m](TWebContext& ctx, bool&) { KeepModel(*m, ctx); });
}

}  // namespace zeb
