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

}  // namespace zeb::fuzz
