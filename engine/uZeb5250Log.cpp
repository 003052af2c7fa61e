#include "uZeb5250Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/uZebGlbl.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebLogg.h"
#include "platform/uZebPaths.h"

namespace zeb {

std::string MaskedCopy(std::span<const uint8_t> data, std::span<const TByteRange> masked,
                       uint8_t fill) {
  std::string out(data.begin(), data.end());
  for (const TByteRange& r : masked)
    for (size_t i = r.offset; i < out.size() && i - r.offset < r.count; ++i)
      out[i] = static_cast<char>(fill);
  return out;
}

TZeb5250Log::~TZeb5250Log() = default;

int TZeb5250Log::Level() const {
  return own_ >= 0 ? own_ : LogLevel();
}

void TZeb5250Log::SetLevel(int level) {
  own_ = level < 0 ? 0 : level;
  text_.reset();
  dump_.reset();
  if (own_ > 0) Open();
}

void TZeb5250Log::FollowProcessLevel() {
  own_ = -1;
  text_.reset();
  dump_.reset();
}

void TZeb5250Log::Open() {
  std::string dir, prefix;
  {
    TEngineGlobals& g = EngineGlobals();
    std::lock_guard lock(g.logMutex);
    dir = g.logDir;
    prefix = g.logPrefix;
  }
  try {
    if (dir == DefaultLogDir().string()) EnsureDir(dir, 0700);
    text_ = std::make_shared<CFechaLogg>(own_, "SYS", prefix, dir);
    dump_ = std::make_shared<CFechaLogg>(own_, "DMP", prefix, dir);
  } catch (...) {
    text_.reset();
    dump_.reset();
  }
}

void TZeb5250Log::Write(int level, std::string_view text) {
  if (!On(level)) return;
  if (own_ < 0)
    LogWrite(level, text);
  else if (text_)
    text_->Log(level, text);
}

void TZeb5250Log::Printf(int level, const char* format, ...) {
  if (!On(level)) return;
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return;
  Write(level, std::string_view(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1));
}

bool TZeb5250Log::NeedsOwnDump(int level) const {
  return On(level) && !(own_ < 0 || LogOn(level));
}

void TZeb5250Log::DumpEbcdic(int level, std::string_view title, std::span<const uint8_t> data,
                             std::span<const TByteRange> masked, const TCodeTable& ebcdicToAnsi) {
  if (!On(level)) return;
  const std::string shown = MaskedCopy(data, masked, 0x5C);
  const auto* bytes = reinterpret_cast<const uint8_t*>(shown.data());
  if (own_ < 0)
    LogDumpEbcdic(level, title, bytes, shown.size(), ebcdicToAnsi);
  else if (dump_)
    dump_->Dump(level, title, {bytes, shown.size()}, &ebcdicToAnsi);
}

void TZeb5250Log::Dump(int level, std::string_view title, std::span<const uint8_t> data,
                       std::span<const TByteRange> masked) {
  if (!On(level)) return;
  const std::string shown = MaskedCopy(data, masked, '*');
  const auto* bytes = reinterpret_cast<const uint8_t*>(shown.data());
  if (own_ < 0)
    LogDump(level, title, bytes, shown.size());
  else if (dump_)
    dump_->Dump(level, title, {bytes, shown.size()});
}

}  // namespace zeb
