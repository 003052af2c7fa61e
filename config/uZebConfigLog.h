// Where the configuration model writes its log lines. The sink is the
// process's log (the engine's log at its LogLevel, and lines of level 1,
// failures and refusals, also the server's zebsrv.log); tests may replace it
// to look at what was written.
#pragma once

#include <functional>
#include <string_view>

namespace zeb {

using ConfigLogSink = std::function<void(int level, std::string_view text)>;

void ConfigLog(int level, std::string_view text);
// Replaces the sink; an empty function restores the default. Returns the old one.
ConfigLogSink SetConfigLogSink(ConfigLogSink sink);

}  // namespace zeb
