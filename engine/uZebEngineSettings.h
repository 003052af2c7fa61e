// The engine's settings: the log level and folder and the transport limits
// of Telnet.ini's module section, and the TLS trust of zebsrv.ini. The
// program takes them out of the settings files it read at start
// (TZebSettings) and hands them down: to the logs (ApplyLogSettings) and to
// every host session it makes (TZebTelnet::ApplySettings).
#pragma once

#include <string>

namespace zeb {

struct TZebSettings;

struct TEngineSettings {
  // Telnet.ini, the module's section (SectionName(kModuleFileName)):
  std::string logDir;            // LogDir; empty: DefaultLogDir()
  int logLevel = 0;              // LogLevel; 0 or less writes no logs
  int connectTimeoutMs = 20000;  // ConnectTimeout, given in seconds
  int loopBlocks = 50;           // LoopBlocks: runaway guard, blocks ...
  int loopWindowMs = 2000;       // LoopWindowMs: ... within this window
  // zebsrv.ini, [Server]:
  std::string trustCAFile;  // TrustCAFile: extra trusted CA certificates for TLS

  // The values of both files; a key that is missing or malformed keeps its
  // default.
  static TEngineSettings From(const TZebSettings& files);
};

}  // namespace zeb
