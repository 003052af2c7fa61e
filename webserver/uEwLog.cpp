#include "uEwLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace zeb {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}
WebLogSink& Sink() {
  static WebLogSink sink;
  return sink;
}

}  // namespace

void SetWebLogSink(WebLogSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

void WebLog(std::string_view line) {
  std::lock_guard lock(SinkMutex());
  if (Sink()) {
    Sink()(line);
  } else {
    std::string text(line);
    std::fprintf(stderr, "zebsrv: %s\n", text.c_str());
  }
}

}  // namespace zeb
