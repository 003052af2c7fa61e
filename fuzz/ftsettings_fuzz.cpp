// Fuzzes the transfer settings record reader. A record read Ok holds only
// values in range; written again and read back it gives the same settings.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FuzzLog.h"
#include "view/uZebIndfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zeb;
  zeb::fuzz::LogNowhere();
  TIndFileSettings s;
  const TIndFileSettings before = s;
  const TSettingsRead r = ReadSettings(std::span<const uint8_t>(data, size), s);
  if (r != TSettingsRead::Ok) {
    if (SettingsRecord(s) != SettingsRecord(before)) std::abort();  // unchanged
    return 0;
  }
  if (s.BufSize < 1024 || s.BufSize > 8192 || s.HostKind > hCics || s.Recfm > rfUndefined ||
      s.Units > uAvBlock || s.Direction > ftReceive || s.TimeOut < 1)
    std::abort();
  const auto record = SettingsRecord(s);
  TIndFileSettings again;
  if (ReadSettings(record, again) != TSettingsRead::Ok) std::abort();
  if (SettingsRecord(again) != record) std::abort();
  (void)BuildCommand(s);
  return 0;
}
