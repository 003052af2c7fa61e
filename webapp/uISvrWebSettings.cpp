#include "uISvrWebSettings.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/uZebSettings.h"

namespace zeb {

TWebAppSettings TWebAppSettings::From(const TZebSettings& files) {
  TWebAppSettings s;
  s.waitTimeoutMs =
      std::clamp(files.server.ReadInteger("Server", "HtmlEmuWaitTimeoutMs", 60000), 100, 600000);
  s.emptyScreenDelayMs =
      std::clamp(files.server.ReadInteger("Server", "HtmlEmuEmptyScreenDelayMs", 0), 0, 60000);
  s.config = TConfigSettings::FromIni(files.server);
  s.engine = TEngineSettings::From(files);
  s.trace = TTraceSettings::FromIni(files.server);
  s.printing = ReadPrintingSettings(files.server);
  // The page bound holds for every printer made from now on.
  SetDefaultMaxPrintPages(ReadMaxPrintPages(files.server));
  std::string limit = files.server.ReadString("Server", "MaxTransferBytes", "");
  uint64_t bytes = 0;
  auto [end, ec] = std::from_chars(limit.data(), limit.data() + limit.size(), bytes);
  if (!limit.empty() && ec == std::errc() && end == limit.data() + limit.size())
    s.maxTransferBytes = std::clamp<uint64_t>(bytes, uint64_t{1} << 20, uint64_t{1} << 40);
  return s;
}

}  // namespace zeb
