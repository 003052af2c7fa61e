// The macro manager's files: GET /macroexport.cgi?CnxId=N&Name=X answers the
// stored macro X of the connection's macros as the attachment "X.zbm";
// POST /macroimport.cgi?CnxId=N&Name=X takes a macro file (at most 1 MiB) as
// its body and stores it, re-written, as the macro X. Both find the browser
// session's connection record by CnxId and its session form, and run on the
// form's strand. The name resolves only inside the macro store.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "controls/uVxMacroTool.h"
#include "controls/uVxPoolImpl.h"
#include "platform/uZebStrandAsio.h"
#include "uISvrConnections.h"
#include "uISvrUserFiles.h"
#include "uISvrWebApp.h"
#include "view/uZebMacroEd.h"
#include "webserver/uEwAwait.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

TAwait<TMacroTool::TExport> ExportHere(std::shared_ptr<THalvernForm> form, std::string name) {
  auto* tool = form->Ended() ? nullptr : form->Tool<TMacroTool>();
  if (!tool) co_return TMacroTool::TExport{false, "No such connection", {}};
  co_return tool->ExportBytes(name);
}

TAwait<std::string> ImportHere(std::shared_ptr<THalvernForm> form, std::string name,
                               const std::string& body) {
  auto* tool = form->Ended() ? nullptr : form->Tool<TMacroTool>();
  if (!tool) co_return std::string(TZebMacroEditor::kImportError);
  co_return tool->ImportBytes(
      name, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

TAwait<void> Export(TWebAppModule& module, TWebContext& ctx) {
  std::string name(ctx.request.QueryFields().Value("Name"));
  if (name.empty()) throw EHttpError(400, std::string(TZebMacroEditor::kNoSelection));
  auto form = UserFileForm(module, ctx);
  TMacroTool::TExport out = co_await OnFormStrand(form, ExportHere(form, name));
  if (!out.ok) throw EHttpError(404, out.error);
  ctx.response.contentType = "application/octet-stream";
  ctx.response.content.assign(out.bytes.begin(), out.bytes.end());
  // The server keeps only [A-Za-z0-9._-] of the name in the header.
  ctx.response.attachmentName = name + ".zbm";
}

TAwait<void> Import(TWebAppModule& module, TWebContext& ctx) {
  if (ctx.request.Method() != "POST") throw EHttpError(405, "Macro files are imported with POST");
  std::string name(ctx.request.QueryFields().Value("Name"));
  auto form = UserFileForm(module, ctx);
  const std::string& body = ctx.request.Content();
  std::string error;
  if (body.size() > TZebMacroEditor::kMaxImportBytes)
    error = std::string(TZebMacroEditor::kImportError);
  else
    error = co_await OnFormStrand(form, ImportHere(form, name, body));
  ctx.response.contentType = "text/plain; charset=utf-8";
  ctx.response.status = error.empty() ? 200 : 400;
  ctx.response.content = error.empty() ? "OK" : error;
}

}  // namespace

void InstallMacroFiles(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAsyncAction("macroexport", "/macroexport.cgi",
                            [m](TWebContext& ctx, bool&) { return Export(*m, ctx); });
  dispatcher.AddAsyncAction("macroimport", "/macroimport.cgi",
                            [m](TWebContext& ctx, bool&) { return Import(*m, ctx); });
}

}  // namespace zeb
