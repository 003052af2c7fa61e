#include "uZebConfigLog.h"

#include <cstdio>
#include <mutex>
#include <string>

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
  // Control characters could forge lines of their own.
  std::string line;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      line += esc;
    } else {
      line += c;
    }
  }
  std::fprintf(stderr, "zebsrv config [%d]: %s\n", level, line.c_str());
}

ConfigLogSink SetConfigLogSink(ConfigLogSink sink) {
  std::lock_guard lock(gMutex);
  std::swap(gSink, sink);
  return sink;
}

}  // namespace zeb
