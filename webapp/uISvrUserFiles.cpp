// The files a user moves between the browser and the server. Each kind of
// file has its own unit: keyboard files (uISvrKbdImport.cpp), macros
// (uISvrMacroFiles.cpp) and the file transfer's pieces (uISvrTransferFiles.cpp).
// A file reaches the server only as a request body and leaves it only as an
// answer: no request value names a place on the server.
#include "webapp/uISvrWebApp.h"

namespace zeb {

void InstallUserFileActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  InstallKbdImport(dispatcher, module);
  InstallMacroFiles(dispatcher, module);
  InstallTransferFiles(dispatcher, module);
}

}  // namespace zeb
