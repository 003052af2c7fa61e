#include "uZebGlbl.h"

#include "platform/uZebIniFile.h"
#include "platform/uZebPaths.h"
#include "uZebIntfLogg.h"
#include "uZebLogg.h"

namespace zeb {

TEngineGlobals::TEngineGlobals()
    : logDir(DefaultLogDir().string()), logPrefix(SectionName(kModuleFileName) + "_") {}

TEngineGlobals& EngineGlobals() noexcept {
  static TEngineGlobals* const globals = new TEngineGlobals();
  return *globals;
}

std::string SectionName(std::string_view moduleFileName) {
  std::string_view core = moduleFileName.substr(std::min<size_t>(2, moduleFileName.size()));
  core.remove_suffix(std::min<size_t>(4, core.size()));
  std::string section(core);
  for (char& c : section)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return section;
}

std::filesystem::path ModuleIniPath() {
  return ConfigHome() / "Telnet.ini";
}

std::filesystem::path DefaultLogDir() {
  return StateHome() / "log";
}

void LoadModuleSettings(const std::filesystem::path& iniPath) {
  const TZebIniFile ini = TZebIniFile::Load(iniPath);
  const std::string section = SectionName(kModuleFileName);
  std::string folder = ini.ReadString(section, "LogDir", "");
  if (folder.empty()) folder = DefaultLogDir().string();
  const int level = ini.ReadInteger(section, "LogLevel", 0);
  LogSetDir(std::move(folder));
  LogSetLevel(level);
}

}  // namespace zeb
