// A 3270 session for fuzz targets that drive it without a socket: it counts
// as connected, and Feed hands it one host record as the link would (0xFF
// doubled, IAC EOR after it).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/uZeb3270E.h"

namespace zeb::fuzz {

struct TFuzzSession3270 : TZeb3270E {
  bool IsConnected() const override { return true; }
  using TZeb3270E::HookStream;
};

inline void Feed(TFuzzSession3270& s, const std::vector<uint8_t>& record) {
  std::vector<uint8_t> b;
  b.reserve(record.size() + 8);
  for (uint8_t c : record) {
    b.push_back(c);
    if (c == 0xFF) b.push_back(0xFF);
  }
  b.push_back(0xFF);
  b.push_back(0xEF);
  s.ReceiveBlock(b.data(), b.size());
  if (s.UnlockWhenDrained) s.PublishUnlockWhenDrained();
}

// Hooks the stream, agrees plain TN3270 (terminal type, binary, end of
// record) and writes a screen with one input field holding the cursor, as a
// host prompt does.
inline void StartAtPrompt(TFuzzSession3270& s) {
  s.HookStream();
  const uint8_t neg[] = {0xFF, 0xFD, 0x18, 0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0, 0xFF, 0xFB,
                         0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x19, 0xFF, 0xFD, 0x19};
  s.ReceiveBlock(neg, sizeof neg);
  Feed(s, {0xF5, 0xC2, 0x11, 0x5B, 0x5F, 0x1D, 0x40, 0x13, 0x11, 0x5D, 0x7F, 0x1D, 0x60});
}

}  // namespace zeb::fuzz
