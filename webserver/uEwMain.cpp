#include "uEwMain.h"

#include <openssl/crypto.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/uZebPaths.h"
#include "platform/uZebSettings.h"
#include "platform/uZebStrand.h"
#include "uEwCache.h"
#include "uEwDispatcher.h"
#include "uEwFileLimit.h"
#include "uEwGate.h"
#include "uEwLaunch.h"
#include "uEwLog.h"
#include "uEwLogFile.h"
#include "uEwProtocol.h"
#include "uEwRandom.h"
#include "uEwServer.h"
#include "uEwSessions.h"
#include "uEwText.h"
#include "uEwWebApp.h"

#ifndef ZEB_INSTALL_PREFIX
#define ZEB_INSTALL_PREFIX "/usr/local"
#endif

namespace zeb {
namespace {

constexpr unsigned kDefaultPort = 8270;
constexpr std::string_view kSection = "Server";

constexpr const char* kUsage =
    "usage: zebsrv [--listen ADDR:PORT] [--config FILE] [--web-dir DIR] [--data-dir DIR]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Test aid (not for normal use):\n"
      "  --test-clock-scale N  run the idle clock of the browser sessions N times faster\n"
      "                        (1 to 3600), so that session time-outs pass in seconds\n",
      stdout);
  return 0;
}

// Splits ADDR:PORT ("127.0.0.1:8270", "[::1]:0", "localhost:8270").
bool SplitListen(std::string_view text, std::string& address, unsigned& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  auto number = ParseDecimal(text.substr(colon + 1));
  if (!number || *number > 65535) return false;
  port = static_cast<unsigned>(*number);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  address = std::string(host);
  return !address.empty();
}

std::string OsUser() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(getuid());
}

// The listening address, the limits and the worker threads from the
// command line and zebsrv.ini; false (said on stderr) for an address that
// is not served.
bool ReadServerSettings(const TServerOptions& options, const TZebIniFile& ini,
                        TServerSettings& settings, size_t& sessionLimit, unsigned& poolThreads) {
  settings.port = kDefaultPort;
  std::string listen =
      options.listen.empty() ? ini.ReadString(kSection, "Listen", "") : options.listen;
  if (!listen.empty() && !SplitListen(listen, settings.address, settings.port)) {
    std::fprintf(stderr, "zebsrv: listen address %s is not ADDR:PORT\n", listen.c_str());
    return false;
  }
  if (EqualsNoCase(settings.address, "localhost")) settings.address = "127.0.0.1";
  if (settings.address != "127.0.0.1" && settings.address != "::1") {
    std::fprintf(stderr,
                 "zebsrv: refusing to listen on %s: only the loopback addresses 127.0.0.1 and "
                 "[::1] are served\n",
                 settings.address.c_str());
    return false;
  }
  int maxBody = ini.ReadInteger(kSection, "MaxBody", 4 << 20);
  if (maxBody > 0) settings.maxBody = static_cast<uint64_t>(maxBody);
  // The limits on HTTP connections and browser sessions (a value below 1 keeps
  // the default).
  int maxConnections = ini.ReadInteger(kSection, "MaxConnections",
                                       static_cast<int>(TServerSettings{}.maxConnections));
  if (maxConnections > 0) settings.maxConnections = static_cast<size_t>(maxConnections);
  int maxSessions = ini.ReadInteger(kSection, "MaxSessions",
                                    static_cast<int>(TSessionService::kDefaultMaxSessions));
  sessionLimit =
      maxSessions > 0 ? static_cast<size_t>(maxSessions) : TSessionService::kDefaultMaxSessions;
  // The worker pool: one thread per core, at least two.
  int threads = ini.ReadInteger(kSection, "Threads", 0);
  poolThreads = threads > 0 ? static_cast<unsigned>(std::min(threads, 64))
                            : std::max(2u, std::thread::hardware_concurrency());
  return true;
}

// The embedded web files, with the development folder or the override
// folder over them; null (said on stderr) when the embedded files are
// damaged.
std::shared_ptr<TFileStore> OpenWebFiles(const TServerOptions& options, const TZebIniFile& ini,
                                         std::string_view blob) {
  std::shared_ptr<const TFileList> list;
  try {
    list = TFileList::FromBlob(blob);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zebsrv: the embedded web files are damaged: %s\n", e.what());
    return nullptr;
  }
  auto store = std::make_shared<TFileStore>(list);
  if (!options.webDir.empty()) {
    store->SetDevDir(options.webDir);
  } else {
    std::string root =
        ini.ReadString(kSection, "WebOverride", ZEB_INSTALL_PREFIX "/share/zebsrv/web");
    if (!store->SetOverrideRoot(root)) {
      std::error_code ec;
      if (std::filesystem::exists(root, ec))
        std::fprintf(stderr, "zebsrv: warning: web override folder %s ignored (see the log)\n",
                     root.c_str());
    }
  }
  return store;
}

}  // namespace

std::optional<int> ParseServerCommandLine(int argc, char** argv, TServerOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--listen" && (v = value())) {
      options.listen = v;
    } else if (arg == "--config" && (v = value())) {
      options.config = v;
    } else if (arg == "--web-dir" && (v = value())) {
      options.webDir = v;
    } else if (arg == "--data-dir" && (v = value())) {
      options.dataDir = v;
    } else if (arg == "--test-clock-scale" && (v = value())) {
      auto scale = ParseDecimal(v);
      if (!scale || *scale < 1 || *scale > 3600) return Usage();
      options.clockScale = static_cast<unsigned>(*scale);
    } else if (arg == "--help" || arg == "-h") {
      return Help();
    } else {
      return Usage();
    }
  }
  return std::nullopt;
}

int ZebServerMain(const TServerOptions& options, const TZebSettings& files, std::string_view blob,
                  const TWebModuleInstaller& installModule, const TServerInstaller& installServer) {
  // OpenSSL's clean-up at exit must come after the installed module's
  // engine threads have ended (each thread's OpenSSL state is freed as the
  // thread ends): initialise OpenSSL, which registers that clean-up, before
  // anything that may outlive this function is made. (Options 0 would do
  // nothing.)
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  const TZebIniFile& ini = files.server;

  TServerSettings settings;
  size_t sessionLimit = 0;
  unsigned poolThreads = 0;
  if (!ReadServerSettings(options, ini, settings, sessionLimit, poolThreads)) return 2;
  settings.user = OsUser();

  auto folder = TLaunchFolder::Locate();
  if (!folder) {
    std::fprintf(stderr,
                 "zebsrv: no runtime folder: set XDG_RUNTIME_DIR (the login token is kept "
                 "there)\n");
    return 1;
  }
  // Every connection, host session and file takes a descriptor: the soft
  // limit goes up to the hard one before any is opened (logged below).
  TFileLimit fileLimit = RaiseOpenFileLimit();
  TLaunchFolder launch(*folder);
  try {
    if (!launch.Lock()) {
      std::string line = launch.ReadLaunch();
      std::printf("zebsrv is already running for this user\n%s\n", line.c_str());
      if (line.find('\'') == std::string::npos) std::printf("chromium --app='%s'\n", line.c_str());
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zebsrv: %s\n", e.what());
    return 1;
  }

  std::filesystem::path logDir = StateHome() / "log";
  TLogFile serverLog, accessLog;
  if (!EnsureDir(logDir, 0700) || !serverLog.Open(logDir / "zebsrv.log") ||
      !accessLog.Open(logDir / "access.log")) {
    std::fprintf(stderr, "zebsrv: cannot open the log files in %s\n", logDir.c_str());
    return 1;
  }
  // An access line is written at most a second after its request, with the
  // others of that second: one write a batch, not one a request.
  accessLog.HoldLines(std::chrono::seconds(1));
  SetWebLogSink([&serverLog](std::string_view line) { serverLog.Write(line); });
  WebLog(DescribeFileLimit(fileLimit));
  WebLog("limits: MaxConnections=" + std::to_string(settings.maxConnections) +
         " MaxSessions=" + std::to_string(sessionLimit));
  if (fileLimit.soft != 0 && fileLimit.soft < settings.maxConnections + 64)
    WebLog("warning: MaxConnections=" + std::to_string(settings.maxConnections) +
           " needs more descriptors than the open-file limit " + std::to_string(fileLimit.soft) +
           " leaves; accepting will fail before the limit");
  // Copies of the launch file left by a process killed while writing it.
  if (size_t stale = launch.RemoveStaleCopies())
    WebLog("removed " + std::to_string(stale) + " stale temporary cop" +
           (stale == 1 ? "y" : "ies") + " of the launch file");

  auto store = OpenWebFiles(options, ini, blob);
  if (!store) return 1;

  // The process's one worker pool: the server's connections and browser
  // sessions, and the host sessions. Made before, so ended after, everything
  // that runs on it: the web application's end closes its host sessions on
  // their strands.
  TZebIoPool pool(poolThreads);
  TEwProtocolBase registry;
  auto globalStore =
      registry.AddBasic(std::make_shared<TEwCache>(std::string(kGlobalStoreName), store));
  auto moduleStore =
      registry.AddBasic(std::make_shared<TEwCache>(std::string(kModuleStoreName), store));
  auto sessions = std::make_shared<TSessionService>(sessionLimit);
  if (options.clockScale > 1) {
    sessions->SetClockScale(options.clockScale);
    // Expired sessions are looked for as often, in real time, but at least
    // once a second.
    settings.sweepInterval =
        std::max(std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(
                                              settings.sweepInterval / options.clockScale));
  }
  auto dispatcher = std::make_shared<TWebDispatcher>();
  installModule(*dispatcher, *sessions, *store, pool);
  auto application =
      registry.AddApplication(std::make_shared<TEwWebApplication>(dispatcher, sessions));

  const char* fixed = std::getenv("ZEBSRV_TOKEN");
  TAuthStore auth(fixed && *fixed ? std::string(fixed) : RandomHex(32));
  TEwServer server(settings, pool, registry, auth, sessions);
  server.SetAccessLog([&accessLog](std::string_view line) { accessLog.Write(line); });
  if (installServer) installServer(server);
  unsigned port;
  try {
    port = server.Listen();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zebsrv: cannot listen on %s port %u: %s\n", settings.address.c_str(),
                 settings.port, e.what());
    return 1;
  }
  std::string base = settings.address == "::1" ? "http://[::1]:" : "http://127.0.0.1:";
  base += std::to_string(port);
  auto loginLine = [base](const std::string& token) { return base + "/login?token=" + token; };
  try {
    launch.WriteLaunch(loginLine(auth.Token()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zebsrv: cannot write the launch file: %s\n", e.what());
    return 1;
  }
  server.OnTokenChanged([&launch, loginLine](const std::string& token) {
    try {
      launch.WriteLaunch(loginLine(token));
    } catch (const std::exception& e) {
      WebLog(std::string("cannot write the launch file: ") + e.what());
    }
  });
  // The third line opens the emulator in an app window, where the browser
  // leaves keys such as Ctrl+W to the page.
  std::printf("zebsrv listening on %s/\n%s\nchromium --app='%s'\n", base.c_str(),
              loginLine(auth.Token()).c_str(), loginLine(auth.Token()).c_str());
  std::fflush(stdout);
  WebLog("listening on " + base + "/");
  server.Run(true);
  WebLog("stopped");
  return 0;
}

}  // namespace zeb
