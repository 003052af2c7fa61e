// The web application's settings, taken out of the settings files that
// zebsrv read at start: its own of zebsrv.ini, the configuration model's and
// the engine's for the host sessions it opens.
#pragma once

#include <cstdint>

#include "config/uZebConfigSettings.h"
#include "engine/uZebEngineSettings.h"
#include "engine/uZebTrace.h"
#include "printing/uZebPrintService.h"

namespace zeb {

struct TZebSettings;

struct TWebAppSettings {
  // HtmlEmuWaitTimeoutMs of zebsrv.ini: milliseconds a post waits for the
  // host's next screen (100 to 600000, default 60000).
  int waitTimeoutMs = 60000;
  // HtmlEmuEmptyScreenDelayMs of zebsrv.ini: milliseconds a key string's
  // "@W" waits on for each next screen while the screen is blank (0 to
  // 60000, default 0: it does not).
  int emptyScreenDelayMs = 0;
  // ConfigPath, Admin and AllowHostDump of zebsrv.ini.
  TConfigSettings config;
  // Telnet.ini's transport settings and zebsrv.ini's TrustCAFile, for every
  // host session.
  TEngineSettings engine;
  // [Trace] of zebsrv.ini: the session traces.
  TTraceSettings trace;
  // MaxTransferBytes of zebsrv.ini: the most bytes one file transfer moves
  // (1 MiB to 1 TiB, default 1 GiB).
  uint64_t maxTransferBytes = uint64_t{1} << 30;
  // [Printing] of zebsrv.ini: the printer sessions' end of job and document
  // cap, and the destinations' paper and folder.
  TPrintingSettings printing;

  static TWebAppSettings From(const TZebSettings& files);
};

}  // namespace zeb
