// Host records fed to the 3270 data stream: the first byte chooses TN3270E
// mode, the model and a structured-field handler; then records follow, each
// with a two-byte length. Answers go to a send function that checks them.
// With flag 32 the stream's session log is at level 6, so every record and
// answer is dumped (into a folder that does not exist) with its non-display
// bytes masked.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzLog.h"
#include "engine/uZeb3270stream.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebSessionLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zeb::fuzz::LogNowhere();
  static const int sizes[4][2] = {{24, 80}, {32, 80}, {43, 80}, {27, 132}};
  const uint8_t flags = data[0];
  zeb::TZeb3270stream stream(sizes[(flags >> 1) & 3][0], 0, sizes[(flags >> 1) & 3][1]);
  stream.TN3270EMode = flags & 1;
  zeb::TZebSessionLog log;
  if (flags & 32) log.SetLevel(6);
  stream.Log = &log;
  size_t sent = 0;
  stream.SendProc = [&sent](const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) sent += d[i];
  };
  if (flags & 8)
    stream.StructuredFieldHandler = {
        nullptr, [](void*, std::span<const uint8_t> field, std::vector<uint8_t>& reply) {
          reply.assign(field.begin(), field.end());
        }};
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t len = (size_t{data[pos]} << 8 | data[pos + 1]) % 8192;
    pos += 2;
    const size_t n = len < size - pos ? len : size - pos;
    stream.AddData(data + pos, n);
    pos += n;
    try {
      stream.ProcessData();
    } catch (const std::exception&) {
    }
    if (flags & 16) {
      // Enter, or with flag 64 SYS REQ (a test request read without TN3270E)
      stream.Aid = flags & 64 ? 0xF0 : 0x7D;
      stream.SendInput();
    }
  }
  return 0;
}
