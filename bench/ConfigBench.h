// Set-up shared by the benchmarks of the configuration pages and the item
// editors: a configuration folder of the process's user on tmpfs (/dev/shm
// when there is one) with the web files of the source tree, the web
// application on it, called in-process, and the reporter that keeps the
// figures for the ratios printed after a run.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/uZebConfig.h"
#include "config/uZebConfigHome.h"
#include "platform/uZebStrand.h"
#include "tests/config/TestWebStore.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace zeb::bench {

inline const std::filesystem::path kSourceDir =
    std::filesystem::path(__FILE__).parent_path().parent_path();

inline std::filesystem::path FastTemp() {
  std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

// One group file of the user: its FileType in the globals, its file name
// and its text.
struct TGroupFile {
  std::string fileType;
  std::string name;
  std::string text;
};

// A fresh configuration folder (removed at the end) whose globals name the
// given group files as the user's, with those files written, and the
// configuration home started on it.
class TConfigFolder {
 public:
  TConfigFolder(const std::string& prefix, const std::vector<TGroupFile>& groups) {
    std::string tmpl = (FastTemp() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    root = base / "config";
    userDir = root / TUserIdentity::FromProcess(true).folderKey;
    std::filesystem::create_directories(userDir);
    std::string globals = "<Globals>";
    for (const TGroupFile& g : groups) {
      globals +=
          "<ConfigFile FileType=\"" + g.fileType + "\" Url=\"" + g.name + "\" Owner=\"User\"/>";
      testing::WriteFile(userDir / g.name, g.text);
    }
    testing::WriteFile(
        root / "globals.xml",
        globals + "<ConnPrefs ShowSplash=\"false\" SessionTimeout=\"30\"/></Globals>");
    files = testing::WebStoreFrom(kSourceDir / "web");
    home = TZebConfigHome::Start({root, base / "secret.key"}, files);
  }
  ~TConfigFolder() { std::filesystem::remove_all(base); }
  TConfigFolder(const TConfigFolder&) = delete;
  TConfigFolder& operator=(const TConfigFolder&) = delete;

  // A store of the user (an administrator) over the folder.
  std::unique_ptr<TZebConfig> Store() const {
    return std::make_unique<TZebConfig>(home, TUserIdentity::FromProcess(true));
  }

  std::filesystem::path base, root, userDir;
  std::shared_ptr<const TFileStore> files;
  std::shared_ptr<TZebConfigHome> home;
};

// The web application over a folder, with its own sessions; Run dispatches
// one request as the server would, without a socket.
struct TInProcessApp {
  explicit TInProcessApp(const TConfigFolder& folder) : pool(2) {
    TWebAppSettings settings;
    settings.config.configPath = folder.root;
    module = std::make_shared<TWebAppModule>(*folder.files, folder.home, settings, pool);
    dispatcher = std::make_shared<TWebDispatcher>();
    sessions = std::make_shared<TSessionService>();
    InstallWebApplication(*dispatcher, *sessions, module);
    app = std::make_shared<TEwWebApplication>(dispatcher, sessions);
  }
  std::shared_ptr<TWebSession> NewSession() {
    bool isNew = false;
    return sessions->Acquire("", &isNew);
  }
  TAnswer Run(TWebSession& session, std::string method, std::string target, std::string body = {}) {
    TRequestHead head;
    head.method = std::move(method);
    head.target = std::move(target);
    head.body = std::move(body);
    if (!head.body.empty())
      head.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    TBindStrings vars;
    BuildBindStrings(head, "bench", vars);
    return app->Dispatch(session, vars);
  }

  TZebIoPool pool;
  std::shared_ptr<TWebAppModule> module;
  std::shared_ptr<TWebDispatcher> dispatcher;
  std::shared_ptr<TSessionService> sessions;
  std::shared_ptr<TEwWebApplication> app;
};

// The console reporter that also keeps each benchmark's mean real time per
// iteration, in ms.
class TFigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        figures_[run.benchmark_name()] =
            run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  // The figure of a benchmark, -1 when it did not run.
  double Ms(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? -1.0 : it->second;
  }

 private:
  std::map<std::string, double> figures_;
};

}  // namespace zeb::bench
