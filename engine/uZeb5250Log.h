// TZeb5250Log: the log of one 5250 session. A session follows the
// process-wide log level until it is given a level of its own (its Debug
// property or the DBG= item); from then on its lines and dumps are written
// at its own level into the same dated files, and no other session's level
// changes.
//
// Dumps take byte ranges that are shown as '*' (input typed into
// non-display fields, NEW-ENVIRON values); the bytes sent are not changed.
//
// Threads: used on the session's strand only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/uZebStream.h"
#include "engine/uZebTables.h"

namespace zeb {

class CFechaLogg;

class TZeb5250Log {
 public:
  TZeb5250Log() = default;
  ~TZeb5250Log();
  TZeb5250Log(const TZeb5250Log&) = delete;
  TZeb5250Log& operator=(const TZeb5250Log&) = delete;

  // The level in force: the session's own, or the process-wide one.
  int Level() const;
  bool OwnLevel() const { return own_ >= 0; }
  // Gives the session a level of its own; 0 silences it.
  void SetLevel(int level);
  // Makes the session follow the process-wide level again.
  void FollowProcessLevel();

  bool On(int level) const { return level > 0 && level <= Level(); }
  void Write(int level, std::string_view text);
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A dump through the EBCDIC table; masked bytes show as EBCDIC '*'.
  void DumpEbcdic(int level, std::string_view title, std::span<const uint8_t> data,
                  std::span<const TByteRange> masked, const TCodeTable& ebcdicToAnsi);
  // A dump of telnet bytes as they are; masked bytes show as '*'.
  void Dump(int level, std::string_view title, std::span<const uint8_t> data,
            std::span<const TByteRange> masked);
  // True when the process-wide logs would not already carry this dump (the
  // record stream writes its own dump of sent records there).
  bool NeedsOwnDump(int level) const;

 private:
  void Open();

  int own_ = -1;
  std::shared_ptr<CFechaLogg> text_, dump_;
};

// A copy of data with the masked ranges replaced by fill.
std::string MaskedCopy(std::span<const uint8_t> data, std::span<const TByteRange> masked,
                       uint8_t fill);

}  // namespace zeb
