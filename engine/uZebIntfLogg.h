// The engine's two logs: a text log of time-stamped lines (folder/WEB_ddmmyy.SYS)
// and a dump log of framed hexadecimal dumps (folder/WEB_ddmmyy.DMP).
//
// Levels: 1 errors and warnings, 4 session events, 5 status text changes,
// 6 dumps of data sent and received. A message is written when the log level
// is at least its level; at level 0 nothing is formatted or written. Every
// function here is safe from any thread and never throws.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "uZebGlbl.h"

namespace zeb {

// Sets the log level and creates both loggers again in the log folder; 0 or
// less closes them and stops logging.
void LogSetLevel(int level);
// Sets the log folder and moves the loggers there at once. A folder that does
// not exist is not created; logging then writes nothing.
void LogSetDir(std::string folder);
int LogLevel();
std::string LogDir();

// True when a message of this level would be written.
inline bool LogOn(int level) {
  const int current = EngineGlobals().logLevel.load(std::memory_order_relaxed);
  return current > 0 && level <= current;
}

// Formats a printf-style text and hands it to write(std::string_view); a
// text that fits 512 bytes is formatted without an allocation.
template <class Write>
void LogFormatV(Write&& write, const char* format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(n)));
  } else if (n >= 0) {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    large.resize(static_cast<size_t>(n));
    write(std::string_view(large));
  }
  va_end(again);
}

// One line in the text log. Bytes below 0x20 and 0x7F are written as \xNN.
void LogWrite(int level, std::string_view text);
// LogWrite of a printf-style text, formatted only when the level is on.
void LogPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A dump of count bytes in the dump log, the character column showing the
// bytes as they are.
void LogDump(int level, std::string_view title, const uint8_t* data, size_t count);
// The same with the character column translated by the session's table.
void LogDumpEbcdic(int level, std::string_view title, const uint8_t* data, size_t count,
                   const std::array<uint8_t, 256>& ebcdicToAnsi);

}  // namespace zeb
