// The web application: what every page and action of it shares, and its
// installation into the server's dispatcher.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/uZebStrand.h"
#include "uISvrWebSettings.h"

namespace zeb {

class TFileStore;
class TSessionService;
class TWebDispatcher;
class TWebSession;
class TWebResponse;
class TZebConfig;
class TZebConfigHome;
class TConnections;
class THtmlSessionCount;
class TPrintService;
struct TConnection;
struct TWebContext;

// The process-wide part of the web application: the file store, the
// configuration home and the worker pool the host sessions run on.
class TWebAppModule {
 public:
  // pool: the process's worker pool; it must outlive the module.
  TWebAppModule(const TFileStore& store, std::shared_ptr<TZebConfigHome> home,
                TWebAppSettings settings, TZebIoPool& pool);
  // Waits (bounded) for the host sessions still closing on the pool.
  ~TWebAppModule();

  const TFileStore& Store() const { return store_; }
  TZebConfigHome& Home() const { return *home_; }
  TZebIoPool& Pool() { return pool_; }
  // The HTML emulation's host sessions not closed yet.
  const std::shared_ptr<THtmlSessionCount>& HostSessions() const { return hostSessions_; }
  const TWebAppSettings& Settings() const { return settings_; }
  // The process's print service (its pool, destinations and [Printing]
  // settings), started on first use.
  TPrintService& PrintService();

  // The browser session's connection list and configuration store, made on
  // first use.
  TConnections& Connections(TWebSession& session);
  std::shared_ptr<TConnections> SharedConnections(TWebSession& session);
  TZebConfig& Config(TWebSession& session);
  // The same store, for holders on other strands (which post to the
  // session's strand to use it).
  std::shared_ptr<TZebConfig> SharedConfig(TWebSession& session);

  // The error page with text (escaped) and status.
  void SendError(TWebResponse& response, int status, std::string_view text) const;

 private:
  const TFileStore& store_;
  std::shared_ptr<TZebConfigHome> home_;
  TWebAppSettings settings_;
  std::shared_ptr<THtmlSessionCount> hostSessions_;
  TZebIoPool& pool_;
  std::once_flag printOnce_;
  std::unique_ptr<TPrintService> print_;
};

// A request number read strictly: 400 "not a valid number" otherwise.
int StrictNumber(std::string_view text);
// A number read leniently: 0 when the text is no whole number.
int LenientNumber(std::string_view text, int otherwise = 0);

// The status image "images/sid<n>.gif" as the answer.
void SendStatusImage(const TWebAppModule& module, TWebResponse& response, int n);

// Installs the actions and pages of the application, with the settings that
// zebsrv read at start; host sessions run on pool.
void InstallWebApplication(TWebDispatcher& dispatcher, TSessionService& sessions,
                           const TFileStore& store, const TWebAppSettings& settings,
                           TZebIoPool& pool);
// The same with a configuration home and module made by the caller (tests).
void InstallWebApplication(TWebDispatcher& dispatcher, TSessionService& sessions,
                           std::shared_ptr<TWebAppModule> module);

// The parts installed by their own units.
void InstallEmulatorActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallStartPage(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
// /keepmodel.cgi: a session's terminal model kept in its profile (uISvrKeepModel.cpp).
void InstallKeepModel(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
// The files a user moves between the browser and the server: keyboard-file
// import, macro export and import, file-transfer upload and download
// (uISvrUserFiles.cpp); and the session-trace pages (uISvrTraces.cpp).
void InstallUserFileActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallKbdImport(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallMacroFiles(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallTransferFiles(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
// The print of an emulator widget's screen (uISvrPrintScreen.cpp).
void InstallPrintScreen(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallTraceActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
// The printer page's actions: the document list, its documents' text,
// printing, the poll image, the destination list (uISvrPrinterPages.cpp).
void InstallPrinterActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
// The print preview's page and actions (uISvrPrinterPreview.cpp).
void InstallPreviewActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
// Adds the configuration actions of these paths ("/getkeyxml.cgi",
// "/popupkbmap.cgi", "/popupMacro.cgi", "/popupScr.cgi", "/updconstatus.cgi",
// "/updscr.cgi", "/updkbd.cgi"), in the order given.
void InstallConfigActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module,
                          std::initializer_list<std::string_view> paths);

// Opens connections of a profile (the start page's open operation); true when
// one was opened. interactive: answers the frame pages.
bool OpenConnection(TWebAppModule& module, TWebContext& ctx, std::string_view profileId,
                    std::string_view conType, bool interactive, bool& handled);

}  // namespace zeb
