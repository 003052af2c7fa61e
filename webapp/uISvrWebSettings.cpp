#include "uISvrWebSettings.h"

#include <algorithm>

#include "platform/uZebSettings.h"

namespace zeb {

TWebAppSettings TWebAppSettings::From(const TZebSettings& files) {
  TWebAppSettings s;
  s.waitTimeoutMs =
      std::clamp(files.server.ReadInteger("Server", "HtmlEmuWaitTimeoutMs", 60000), 100, 600000);
  s.config = TConfigSettings::FromIni(files.server);
  s.engine = TEngineSettings::From(files);
  return s;
}

}  // namespace zeb
