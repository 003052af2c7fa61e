// The start-up of a zebsrv-style server: command line, the server's
// settings (from the settings files its program read), one instance per
// user, launch token, logs, the embedded file store, the producers and the
// listener.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

class TFileStore;
class TSessionService;
class TWebDispatcher;
class TEwServer;
class TZebIoPool;
struct TZebSettings;

// The command line of a zebsrv-style server.
struct TServerOptions {
  std::string listen;             // --listen ADDR:PORT (wins over Listen= of the settings)
  std::filesystem::path config;   // --config FILE; empty: the default zebsrv.ini
  std::filesystem::path webDir;   // --web-dir DIR
  std::filesystem::path dataDir;  // --data-dir DIR
  unsigned clockScale = 1;        // --test-clock-scale N
};

// Reads the command line into options. Returns the exit code when the
// program ends here (usage: 2, --help: 0), nothing when it goes on.
std::optional<int> ParseServerCommandLine(int argc, char** argv, TServerOptions& options);

// Puts the web application's actions and pages into the dispatcher. pool:
// the process's worker threads (the server's too), which outlive the
// module.
using TWebModuleInstaller =
    std::function<void(TWebDispatcher& dispatcher, TSessionService& sessions,
                       const TFileStore& store, TZebIoPool& pool)>;

// Registers the WebSocket endpoints.
using TServerInstaller = std::function<void(TEwServer& server)>;

// Runs the server until SIGINT or SIGTERM. settings: the settings files the
// program read at start (from options.config); Listen, MaxBody, WebOverride
// and Threads (the size of the process's one worker pool) of [Server] are
// taken from them, and MaxConnections and MaxSessions. blob: the embedded web files.
// Returns the process exit code (2 for a refused listen address).
int ZebServerMain(const TServerOptions& options, const TZebSettings& settings,
                  std::string_view blob, const TWebModuleInstaller& installModule,
                  const TServerInstaller& installServer = {});

}  // namespace zeb
