// The configuration model's settings of zebsrv.ini: where the configuration
// folder is and what the user may do with it.
#pragma once

#include <filesystem>

namespace zeb {

class TZebIniFile;

struct TConfigSettings {
  // ConfigPath of zebsrv.ini; empty: $XDG_DATA_HOME/zebsrv/config.
  std::filesystem::path configPath;
  // Empty: $XDG_DATA_HOME/zebsrv/secret.key.
  std::filesystem::path secretKeyFile;
  // Admin of zebsrv.ini: whether the user may change machine-wide and
  // all-users settings (true by default: the server serves its own user).
  bool admin = true;
  // AllowHostDump of zebsrv.ini: whether a profile's Host Dump may turn on
  // the full data dumps of its session (off by default).
  bool allowHostDump = false;
  // SharedConfigPath of zebsrv.ini: the machine-wide folder of the shared
  // profile files, read by every user, written by those who may.
  std::filesystem::path sharedConfigPath = kDefaultSharedConfigPath;

  static constexpr const char* kDefaultSharedConfigPath = "/etc/zebsrv/config/All Users";

  // ConfigPath, Admin, AllowHostDump and SharedConfigPath of the [Server]
  // section.
  static TConfigSettings FromIni(const TZebIniFile& ini);
};

}  // namespace zeb
