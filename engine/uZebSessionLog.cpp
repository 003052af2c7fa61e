#include "uZebSessionLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/uZebGlbl.h"
#include "engine/uZebLogg.h"
#include "platform/uZebPaths.h"

namespace zeb {

void AddByteRange(std::vector<TByteRange>& ranges, size_t offset, size_t count) {
  if (count == 0) return;
  if (!ranges.empty() && ranges.back().offset + ranges.back().count == offset)
    ranges.back().count += count;
  else
    ranges.push_back({offset, count});
}

std::string MaskedCopy(std::span<const uint8_t> data, std::span<const TByteRange> masked,
                       uint8_t fill) {
  std::string out(data.begin(), data.end());
  for (const TByteRange& r : masked)
    for (size_t i = r.offset; i < out.size() && i - r.offset < r.count; ++i)
      out[i] = static_cast<char>(fill);
  return out;
}

TZebSessionLog::~TZebSessionLog() = default;

void TZebSessionLog::SetLevel(int level) {
  own_ = level < 0 ? 0 : level;
  text_.reset();
  dump_.reset();
  if (own_ > 0) Open();
}

void TZebSessionLog::FollowProcessLevel() {
  own_ = -1;
  text_.reset();
  dump_.reset();
}

void TZebSessionLog::Open() {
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

void TZebSessionLog::Write(int level, std::string_view text) {
  if (!On(level)) return;
  if (own_ < 0)
    LogWrite(level, text);
  else if (text_)
    text_->Log(level, text);
}

void TZebSessionLog::Printf(int level, const char* format, ...) {
  if (!On(level)) return;
  va_list args;
  va_start(args, format);
  LogFormatV([this, level](std::string_view text) { Write(level, text); }, format, args);
  va_end(args);
}

void TZebSessionLog::DumpEbcdic(int level, std::string_view title, std::span<const uint8_t> data,
                                std::span<const TByteRange> masked,
                                const std::array<uint8_t, 256>& ebcdicToAnsi) {
  if (!On(level)) return;
  const std::string shown = MaskedCopy(data, masked, 0x5C);
  const auto* bytes = reinterpret_cast<const uint8_t*>(shown.data());
  if (own_ < 0)
    LogDumpEbcdic(level, title, bytes, shown.size(), ebcdicToAnsi);
  else if (dump_)
    dump_->Dump(level, title, {bytes, shown.size()}, &ebcdicToAnsi);
}

void TZebSessionLog::Dump(int level, std::string_view title, std::span<const uint8_t> data,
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
