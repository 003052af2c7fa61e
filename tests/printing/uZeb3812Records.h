// 5250 printer records for tests, fuzz seeds and benchmarks, laid out after
// RFC 1205 (record header) and RFC 4777 (start-up response, print records):
// length (2, the whole record), record type 12 A0, flags word (90 00 for a
// start-up response, 01 00 for a print record), variable header length,
// flags, flags, opcode, data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace zeb::test {

// Print record flags (byte 7): the record's place in its document.
constexpr uint8_t kFirst = 0x10, kMiddle = 0x00, kLast = 0x08, kSingle = 0x18;
// Opcodes (byte 9).
constexpr uint8_t kOpPrint = 0x01, kOpClear = 0x02;

inline std::vector<uint8_t> PrintRecord(uint8_t flags, const std::vector<uint8_t>& data,
                                        uint8_t opcode = kOpPrint, uint8_t headerLength = 0x04) {
  const size_t n = data.size() + 10;
  std::vector<uint8_t> r(n);
  const uint8_t header[10] = {static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n),
                              0x12,
                              0xA0,
                              0x01,
                              0x00,
                              headerLength,
                              flags,
                              0x00,
                              opcode};
  std::copy(std::begin(header), std::end(header), r.begin());
  std::copy(data.begin(), data.end(), r.begin() + 10);
  return r;
}

// A start-up response with a four-character code (EBCDIC digits and
// letters), as IBM i sends it: header length 05, flags 60, the code at
// bytes 16-19, then the device name.
inline std::vector<uint8_t> StartupResponse(std::string_view code) {
  auto ebcdic = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
    if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
    return 0x40;
  };
  std::vector<uint8_t> r = {0x00, 0x00, 0x12, 0xA0, 0x90, 0x00, 0x05, 0x60,
                            0x06, 0x00, 0x20, 0xC0, 0x00, 0x3D, 0x00, 0x00};
  for (char c : code) r.push_back(ebcdic(c));
  for (char c : std::string_view("PRT01     ")) r.push_back(ebcdic(c));
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

// A record as it goes on the wire: 0xFF doubled, IAC EOR after it.
inline std::vector<uint8_t> Wire(const std::vector<uint8_t>& record) {
  std::vector<uint8_t> out;
  out.reserve(record.size() + 2);
  for (uint8_t b : record) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0xFF);
  }
  out.push_back(0xFF);
  out.push_back(0xEF);
  return out;
}

}  // namespace zeb::test
