// Where the web server writes its diagnostic lines. The server points this
// at its log file; before that, lines go to standard error.
#pragma once

#include <functional>
#include <string_view>

namespace zeb {

using WebLogSink = std::function<void(std::string_view line)>;

void SetWebLogSink(WebLogSink sink);
void WebLog(std::string_view line);

}  // namespace zeb
