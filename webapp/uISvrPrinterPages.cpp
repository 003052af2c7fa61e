// Printer actions (being built).
#include <memory>

#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

void InstallPrinterActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  (void)module;
  for (const char* path : {"/getprnxml.cgi", "/editdoclist.cgi", "/getdoctext.cgi",
                           "/getprinterid.cgi", "/print.cgi", "/showprnconfig.cgi"})
    dispatcher.AddAction(path + 1, path, [](TWebContext&, bool&) {
      throw EHttpError(501, "This page is not available yet");
    });
}

}  // namespace zeb
