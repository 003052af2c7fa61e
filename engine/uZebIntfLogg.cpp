#include "uZebIntfLogg.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "platform/uZebPaths.h"
#include "uZebLogg.h"

namespace zeb {
namespace {

std::shared_ptr<CFechaLogg> TextLogger() {
  TEngineGlobals& g = EngineGlobals();
  std::lock_guard lock(g.logMutex);
  return g.textLog;
}

std::shared_ptr<CFechaLogg> DumpLogger() {
  TEngineGlobals& g = EngineGlobals();
  std::lock_guard lock(g.logMutex);
  return g.dumpLog;
}

// Stores the folder and the level that are given and replaces both loggers,
// all under the log lock. The old loggers close their files when their last writer lets go of
// them.
void RecreateLoggers(TEngineGlobals& g, std::string* folder, const int* newLevel) {
  std::shared_ptr<CFechaLogg> oldText, oldDump;
  std::lock_guard lock(g.logMutex);
  if (folder) g.logDir = std::move(*folder);
  if (newLevel) g.logLevel.store(*newLevel, std::memory_order_relaxed);
  const int level = g.logLevel.load(std::memory_order_relaxed);
  oldText = std::move(g.textLog);
  oldDump = std::move(g.dumpLog);
  if (level <= 0) return;
  try {
    if (g.logDir == DefaultLogDir().string()) EnsureDir(g.logDir, 0700);
    g.textLog = std::make_shared<CFechaLogg>(level, "SYS", g.logPrefix, g.logDir);
    g.dumpLog = std::make_shared<CFechaLogg>(level, "DMP", g.logPrefix, g.logDir);
  } catch (...) {
    g.textLog.reset();
    g.dumpLog.reset();
  }
}

}  // namespace

void LogSetLevel(int level) {
  RecreateLoggers(EngineGlobals(), nullptr, &level);
}

void LogSetDir(std::string folder) {
  RecreateLoggers(EngineGlobals(), &folder, nullptr);
}

int LogLevel() {
  return EngineGlobals().logLevel.load(std::memory_order_relaxed);
}

std::string LogDir() {
  TEngineGlobals& g = EngineGlobals();
  std::lock_guard lock(g.logMutex);
  return g.logDir;
}

void LogWrite(int level, std::string_view text) {
  if (!LogOn(level)) return;
  if (auto logger = TextLogger()) logger->Log(level, text);
}

void LogPrintf(int level, const char* format, ...) {
  if (!LogOn(level)) return;
  va_list args;
  va_start(args, format);
  LogFormatV([level](std::string_view text) { LogWrite(level, text); }, format, args);
  va_end(args);
}

void LogDump(int level, std::string_view title, const uint8_t* data, size_t count) {
  if (!LogOn(level)) return;
  if (auto logger = DumpLogger()) logger->Dump(level, title, {data, data ? count : 0});
}

void LogDumpEbcdic(int level, std::string_view title, const uint8_t* data, size_t count,
                   const std::array<uint8_t, 256>& ebcdicToAnsi) {
  if (!LogOn(level)) return;
  if (auto logger = DumpLogger())
    logger->Dump(level, title, {data, data ? count : 0}, &ebcdicToAnsi);
}

}  // namespace zeb
