#include "uZebConfigLog.h"

#include <mutex>

#include "engine/uZebIntfLogg.h"
#include "webserver/uEwLog.h"

namespace zeb {
namespace {

std::mutex gMutex;
ConfigLogSink gSink;

}  // namespace

void ConfigLog(int level, std::string_view text) {
  ConfigLogSink sink;
  {
    std::lock_guard lock(gMutex);
    sink = gSink;
  }
  if (sink) {
    sink(level, text);
    return;
  }
  LogWrite(level, text);
  // Failures and refusals also go to the server's own log, which is always
  // written (the engine's log is off unless LogLevel asks for it).
  if (level <= 1) WebLog(text);
}

ConfigLogSink SetConfigLogSink(ConfigLogSink sink) {
  std::lock_guard lock(gMutex);
  std::swap(gSink, sink);
  return sink;
}

}  // namespace zeb
