// Hand-written 5250 host records for the engine tests, each laid out after
// the published formats: the record header of RFC 1205 section 3, the
// commands and orders of the 5250 Functions Reference (SA21-9247 /
// SC30-3533), the start-up response record of RFC 4777. Text is CP037.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteHelpers.h"
#include "engine/uZeb5250Stream.h"

namespace zeb::test {

// RFC 1205 header: length (2, counting the whole record), record type
// 12A0, reserved 0000, variable header length 04, flags (2), opcode.
inline std::vector<uint8_t> Record5250(uint8_t opcode, const std::vector<uint8_t>& data,
                                       uint8_t flags1 = 0) {
  const size_t n = data.size() + 10;
  std::vector<uint8_t> out = {static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n),
                              0x12,
                              0xA0,
                              0x00,
                              0x00,
                              0x04,
                              flags1,
                              0x00,
                              opcode};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The sign-on screen as one Put/Get (opcode 03) record:
//   04 40            Clear Unit
//   04 11 00 08      Write To Display, CC1 00, CC2 08 (unlock the keyboard)
//   01 07 ...        Start of Header, 7 bytes: flags, reserved, resequence,
//                    error row 24, command-key switches 00 00 00
//   11 01 23 20 ...  SBA row 1 column 35, attribute 20, "Sign On"
//   11 06 10 20 ...  SBA row 6 column 16, attribute 20, "User"
//   11 06 34 1D 4000 24 000A
//                    SBA row 6 column 52, Start of Field: FFW 4000, attribute
//                    24 (underscore), length 10: data at R6C53..R6C62
//   11 07 10 20 ...  SBA row 7 column 16, attribute 20, "Password"
//   11 07 34 1D 4000 27 000A
//                    the same at row 7 with attribute 27 (non-display)
//   13 06 35         Insert Cursor row 6 column 53
//   04 52 00 00      Read MDT Fields, CC1 00, CC2 00
inline std::vector<uint8_t> SignOnData() {
  return Hex(
      "04 40"
      "04 11 00 08"
      "01 07 00 00 00 18 00 00 00"
      "11 01 23 20 E2 89 87 95 40 D6 95"
      "11 06 10 20 E4 A2 85 99"
      "11 06 34 1D 40 00 24 00 0A"
      "11 07 10 20 D7 81 A2 A2 A6 96 99 84"
      "11 07 34 1D 40 00 27 00 0A"
      "13 06 35"
      "04 52 00 00");
}

inline std::vector<uint8_t> SignOnRecord() {
  return Record5250(0x03, SignOnData());
}

// The rows of the sign-on screen that hold text (1-based row, text from
// column 1); every other row is blank.
inline std::vector<std::pair<int, std::string>> SignOnGolden() {
  return {{1, std::string(35, ' ') + "Sign On"},
          {6, std::string(16, ' ') + "User"},
          {7, std::string(16, ' ') + "Password"}};
}

// The text of a screen row: attribute cells and nulls as blanks, trailing
// blanks removed.
inline std::string RowText(const TZebdisplay& d, int row) {
  std::string s;
  for (int c = 0; c < d.Columns(); ++c) {
    const uint8_t ch = d.Chars[static_cast<size_t>((row - 1) * d.Columns() + c)];
    s += ch < 2 ? ' ' : static_cast<char>(ch);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::string ScreenMismatch(const TZebdisplay& d,
                                  const std::vector<std::pair<int, std::string>>& golden) {
  std::string out;
  for (int r = 1; r <= d.Rows(); ++r) {
    std::string want;
    for (const auto& [row, text] : golden)
      if (row == r) want = text;
    const std::string got = RowText(d, r);
    if (got != want) out += "row " + std::to_string(r) + ": '" + got + "' want '" + want + "'\n";
  }
  return out;
}

// Records the stream sends, 0xFF undoubled.
struct TSentRecords {
  std::vector<std::vector<uint8_t>> records;
  void Hook(TZebStream& stream) {
    stream.SendProc = [this](const uint8_t* data, size_t count) {
      std::vector<uint8_t> r;
      for (size_t i = 0; i < count; ++i) {
        r.push_back(data[i]);
        if (data[i] == 0xFF && i + 1 < count && data[i + 1] == 0xFF) ++i;
      }
      records.push_back(std::move(r));
    };
  }
  std::string Last() const { return records.empty() ? "" : ToHex(records.back()); }
};

inline void Feed(TZebStream& stream, const std::vector<uint8_t>& record) {
  stream.AddData(record.data(), record.size());
  stream.ProcessData();
}

}  // namespace zeb::test

namespace zeb::test {

// The bytes of every row of the dump frames in a dump log text.
inline std::vector<uint8_t> DumpedBytes(const std::string& text) {
  std::vector<uint8_t> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // "OOOOOOOO | HH HH ... | chars"
    if (line.size() < 11 || line.compare(8, 2, " |") != 0 ||
        line.find_first_not_of("0123456789ABCDEF") != 8)
      continue;
    for (size_t i = 0; i < 16; ++i) {
      const size_t at = 11 + i * 3;
      if (at + 1 >= line.size() || line[at] == ' ') break;
      out.push_back(static_cast<uint8_t>(std::stoi(line.substr(at, 2), nullptr, 16)));
    }
  }
  return out;
}

inline bool Contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace zeb::test
