// Printer actions (being built).
#include <memory>

#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

void InstallPreviewActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  (void)module;
  for (const char* path : {"/preview.cgi"})
    dispatcher.AddAction(path + 1, path, [](TWebContext&, bool&) {
      throw EHttpError(501, "This page is not available yet");
    });
}

}  // namespace zeb
