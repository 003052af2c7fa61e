// TZebSessionLog: the log of one host session. A session follows the
// process-wide log level until it is given a level of its own (its Debug
// property or the DBG= item of its connection string); from then on its
// lines and dumps are written at its own level into the same dated files,
// and neither the process level nor any other session's level changes.
//
// Dumps take byte ranges that are shown as '*' (input typed into
// non-display fields, a host's prefill of them, NEW-ENVIRON values); the
// bytes sent or interpreted are not changed.
//
// Threads: used on the session's strand only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebIntfLogg.h"

namespace zeb {

class CFechaLogg;

// Bytes [offset, offset + count) of a buffer.
struct TByteRange {
  size_t offset = 0;
  size_t count = 0;
};

// Appends [offset, offset + count) to ranges, joined to the last range when
// the two touch.
void AddByteRange(std::vector<TByteRange>& ranges, size_t offset, size_t count);

class TZebSessionLog {
 public:
  TZebSessionLog() = default;
  ~TZebSessionLog();
  TZebSessionLog(const TZebSessionLog&) = delete;
  TZebSessionLog& operator=(const TZebSessionLog&) = delete;

  // The level in force: the session's own, or the process-wide one.
  int Level() const { return own_ >= 0 ? own_ : LogLevel(); }
  bool OwnLevel() const { return own_ >= 0; }
  // Gives the session a level of its own; 0 silences it.
  void SetLevel(int level);
  // Makes the session follow the process-wide level again.
  void FollowProcessLevel();

  // True when a message of this level would be written.
  bool On(int level) const { return own_ < 0 ? LogOn(level) : level > 0 && level <= own_; }
  void Write(int level, std::string_view text);
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A dump through the EBCDIC table; masked bytes show as EBCDIC '*'.
  void DumpEbcdic(int level, std::string_view title, std::span<const uint8_t> data,
                  std::span<const TByteRange> masked, const std::array<uint8_t, 256>& ebcdicToAnsi);
  // A dump of telnet bytes as they are; masked bytes show as '*'.
  void Dump(int level, std::string_view title, std::span<const uint8_t> data,
            std::span<const TByteRange> masked = {});

 private:
  void Open();

  int own_ = -1;
  std::shared_ptr<CFechaLogg> text_, dump_;
};

// A copy of data with the masked ranges replaced by fill.
std::string MaskedCopy(std::span<const uint8_t> data, std::span<const TByteRange> masked,
                       uint8_t fill);

}  // namespace zeb
