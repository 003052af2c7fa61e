#include "uZebConfigLog.h"

#include <mutex>

#include "engine/uZebIntfLogg.h"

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
  if (sink)
    sink(level, text);
  else
    LogWrite(level, text);
}

ConfigLogSink SetConfigLogSink(ConfigLogSink sink) {
  std::lock_guard lock(gMutex);
  std::swap(gSink, sink);
  return sink;
}

}  // namespace zeb
