// The web application's settings, taken out of the settings files that
// zebsrv read at start: its own of zebsrv.ini, the configuration model's and
// the engine's for the host sessions it opens.
#pragma once

#include "config/uZebConfigSettings.h"
#include "engine/uZebEngineSettings.h"

namespace zeb {

struct TZebSettings;

struct TWebAppSettings {
  // HtmlEmuWaitTimeoutMs of zebsrv.ini: milliseconds a post waits for the
  // host's next screen (100 to 600000, default 60000).
  int waitTimeoutMs = 60000;
  // ConfigPath, Admin and AllowHostDump of zebsrv.ini.
  TConfigSettings config;
  // Telnet.ini's transport settings and zebsrv.ini's TrustCAFile, for every
  // host session.
  TEngineSettings engine;

  static TWebAppSettings From(const TZebSettings& files);
};

}  // namespace zeb
