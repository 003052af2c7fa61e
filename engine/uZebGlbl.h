// Process-wide state of the engine, kept in one object per user. In the
// per-user server the user is the process, so there is one instance; every
// piece of state that the sessions of a user share lives here.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zeb {

class CFechaLogg;
struct TEngineSettings;

// The file name the module settings and log names are derived from.
inline constexpr std::string_view kModuleFileName = "vxweb.dll";

struct TEngineGlobals {
  TEngineGlobals();

  // The log level; 0 or less writes no logs. Read without a lock.
  std::atomic<int> logLevel{0};

  // Guards the fields below. A writer copies a logger reference under it and
  // writes after releasing it, so a logger that is replaced stays alive until
  // its last writer is done.
  std::mutex logMutex;
  std::string logDir;                   // the log folder
  std::string logPrefix;                // section name + "_"
  std::shared_ptr<CFechaLogg> textLog;  // "SYS" lines
  std::shared_ptr<CFechaLogg> dumpLog;  // "DMP" frames
};

// The instance of this process. It is never destroyed, so threads that still
// log while the process exits find it intact.
TEngineGlobals& EngineGlobals() noexcept;

// The settings section of a module file: the name without its first two
// characters and without its last four (the extension with its dot), in
// upper case. "vxweb.dll" gives "WEB".
std::string SectionName(std::string_view moduleFileName);

// $XDG_STATE_HOME/zebsrv/log, the log folder at start; created 0700 when
// logging starts there.
std::filesystem::path DefaultLogDir();

// Start-up of the engine's logs: the folder (LogDir of Telnet.ini; empty
// gives DefaultLogDir()) and the level (LogLevel), then logging starts with
// them.
void ApplyLogSettings(const TEngineSettings& settings);

}  // namespace zeb
