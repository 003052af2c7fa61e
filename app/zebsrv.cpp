// zebsrv: the per-user terminal emulation server.
//
// The settings files (zebsrv.ini from --config or its default place, and
// Telnet.ini) are read here, once, and handed down: the server's part to
// the web server, the web application's and the engine's to the web
// application, which gives the engine's part to every host session.
#include <string_view>

#include "app/uZebWebBlob.h"
#include "controls/uVxWidgetSocket.h"
#include "engine/uZebEngineSettings.h"
#include "engine/uZebGlbl.h"
#include "platform/uZebSettings.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwMain.h"

int main(int argc, char** argv) {
  zeb::TServerOptions options;
  if (auto code = zeb::ParseServerCommandLine(argc, argv, options)) return *code;
  const zeb::TZebSettings files = zeb::TZebSettings::Load(options.config);
  const zeb::TWebAppSettings settings = zeb::TWebAppSettings::From(files);
  // Installed once this process is the user's only instance.
  // pool: the process's one worker pool, sized by Threads= of zebsrv.ini.
  auto install = [&settings](zeb::TWebDispatcher& dispatcher, zeb::TSessionService& sessions,
                             const zeb::TFileStore& store, zeb::TZebIoPool& pool) {
    zeb::ApplyLogSettings(settings.engine);
    zeb::InstallWebApplication(dispatcher, sessions, store, settings, pool);
  };
  return zeb::ZebServerMain(options, files, zeb::EmbeddedWebData(), install,
                            [](zeb::TEwServer& server) { zeb::RegisterWidgetSocket(server); });
}
