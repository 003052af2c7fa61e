#include "uZebSettings.h"

#include "uZebPaths.h"

namespace zeb {

std::filesystem::path TZebSettings::DefaultServerFile() {
  return ConfigHome() / "zebsrv.ini";
}

std::filesystem::path TZebSettings::ModuleFile() {
  return ConfigHome() / "Telnet.ini";
}

TZebSettings TZebSettings::Load(const std::filesystem::path& serverFile) {
  TZebSettings settings;
  settings.serverFile = serverFile.empty() ? DefaultServerFile() : serverFile;
  settings.server = TZebIniFile::Load(settings.serverFile);
  settings.module = TZebIniFile::Load(ModuleFile());
  return settings;
}

}  // namespace zeb
