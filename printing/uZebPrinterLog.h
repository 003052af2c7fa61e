// The printer output's log lines (jobs, destinations not found, failures):
// to the engine's log and to the server's own log, which is always written.
#pragma once

#include <string_view>

#include "engine/uZebIntfLogg.h"
#include "webserver/uEwLog.h"

namespace zeb {

inline void PrinterLog(int level, std::string_view line) {
  LogWrite(level, line);
  WebLog(line);
}

}  // namespace zeb
