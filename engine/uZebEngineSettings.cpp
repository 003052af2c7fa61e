#include "uZebEngineSettings.h"

#include <algorithm>
#include <climits>

#include "engine/uZebGlbl.h"
#include "platform/uZebSettings.h"

namespace zeb {

TEngineSettings TEngineSettings::From(const TZebSettings& files) {
  TEngineSettings s;
  const TZebIniFile& ini = files.module;
  const std::string section = SectionName(kModuleFileName);
  s.logDir = ini.ReadString(section, "LogDir", "");
  s.logLevel = ini.ReadInteger(section, "LogLevel", s.logLevel);
  const int seconds = ini.ReadInteger(section, "ConnectTimeout", s.connectTimeoutMs / 1000);
  s.connectTimeoutMs = 1000 * std::clamp(seconds, INT_MIN / 1000, INT_MAX / 1000);
  s.loopBlocks = ini.ReadInteger(section, "LoopBlocks", s.loopBlocks);
  s.loopWindowMs = ini.ReadInteger(section, "LoopWindowMs", s.loopWindowMs);
  s.trustCAFile = files.server.ReadString("Server", "TrustCAFile", "");
  return s;
}

}  // namespace zeb
