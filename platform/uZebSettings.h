// The settings files of zebsrv and its tools, read once at start by the
// program and handed down from there: zebsrv.ini (the server's settings,
// section [Server]) and Telnet.ini (the engine's module settings, section
// named after the module). Every subsystem takes its own values out of this
// object (TServerSettings, TConfigSettings, TWebAppSettings, TEngineSettings);
// no other unit opens a settings file.
#pragma once

#include <filesystem>

#include "platform/uZebIniFile.h"

namespace zeb {

struct TZebSettings {
  // The zebsrv.ini that was read (the --config file or the default place).
  std::filesystem::path serverFile;
  TZebIniFile server;  // zebsrv.ini
  TZebIniFile module;  // Telnet.ini

  // $XDG_CONFIG_HOME/zebsrv/zebsrv.ini
  static std::filesystem::path DefaultServerFile();
  // $XDG_CONFIG_HOME/zebsrv/Telnet.ini (it has no setting of its own)
  static std::filesystem::path ModuleFile();

  // Reads both files: zebsrv.ini from serverFile, or from DefaultServerFile()
  // when that is empty, and Telnet.ini from ModuleFile(). A missing or
  // unreadable file reads as an empty one, so every setting has its default.
  static TZebSettings Load(const std::filesystem::path& serverFile = {});
};

}  // namespace zeb
