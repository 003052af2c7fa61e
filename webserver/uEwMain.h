// The start-up of a zebsrv-style server: command line, settings file,
// one instance per user, launch token, logs, the embedded file store, the
// producers and the listener.
#pragma once

#include <functional>
#include <string_view>

namespace zeb {

class FileStore;
class TSessionService;
class TWebDispatcher;
class TEwServer;

// Puts the web application's actions and pages into the dispatcher.
using TWebModuleInstaller = std::function<void(TWebDispatcher& dispatcher,
                                               TSessionService& sessions, const FileStore& store)>;

// Registers the WebSocket endpoints.
using TServerInstaller = std::function<void(TEwServer& server)>;

// Runs the server until SIGINT or SIGTERM. blob: the embedded web files.
// Returns the process exit code (2 for a refused listen address).
int ZebServerMain(int argc, char** argv, std::string_view blob,
                  const TWebModuleInstaller& installModule,
                  const TServerInstaller& installServer = {});

}  // namespace zeb
