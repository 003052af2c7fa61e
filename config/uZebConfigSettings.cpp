#include "uZebConfigSettings.h"

#include "platform/uZebIniFile.h"
#include "uZebXmlNode.h"

namespace zeb {

TConfigSettings TConfigSettings::FromIni(const TZebIniFile& ini) {
  TConfigSettings settings;
  settings.configPath = ini.ReadString("Server", "ConfigPath", "");
  settings.admin = ParseXmlBool(ini.ReadString("Server", "Admin", "true")).value_or(true);
  settings.allowHostDump =
      ParseXmlBool(ini.ReadString("Server", "AllowHostDump", "false")).value_or(false);
  std::string shared = ini.ReadString("Server", "SharedConfigPath", "");
  if (!shared.empty()) settings.sharedConfigPath = shared;
  return settings;
}

}  // namespace zeb
