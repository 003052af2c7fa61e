// The files a user moves between the browser and the server. Each kind of
// file has its own unit: keyboard files (uISvrKbdImport.cpp), macros
// (uISvrMacroFiles.cpp) and the file transfer's pieces (uISvrTransferFiles.cpp).
// A file reaches the server only as a request body and leaves it only as an
// answer: no request value names a place on the server.
#include "webapp/uISvrUserFiles.h"

#include "controls/uVxPoolImpl.h"
#include "webapp/uISvrConnections.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

std::shared_ptr<THalvernForm> UserFileForm(TWebAppModule& module, TWebContext& ctx) {
  auto id = TNimbForms::ParseId(ctx.request.QueryFields().Value("CnxId"));
  auto record = id ? module.Connections(ctx.session).FindById(*id) : nullptr;
  if (!record || !record->Form) throw EHttpError(404, "No such connection");
  return record->Form;
}

void InstallUserFileActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  InstallKbdImport(dispatcher, module);
  InstallMacroFiles(dispatcher, module);
  InstallTransferFiles(dispatcher, module);
  InstallPrintScreen(dispatcher, module);
}

}  // namespace zeb
