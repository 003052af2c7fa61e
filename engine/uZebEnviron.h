// The NEW-ENVIRON IS answer of the TN5250 sessions (RFC 1572, with the
// variables of RFC 4777): variables and user variables, each name and value
// escaped as the option requires, so that no byte of a value can start a
// new variable or end the subnegotiation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/uZebSessionLog.h"

namespace zeb {

namespace newenv {
// Commands after the option code.
constexpr uint8_t kIs = 0, kSend = 1, kInfo = 2;
// Item types inside a command.
constexpr uint8_t kVar = 0, kValue = 1, kEsc = 2, kUserVar = 3;
}  // namespace newenv

// Appends text with ESC before each byte 00-03 and every 255 doubled.
void AppendEnvironText(std::vector<uint8_t>& out, std::string_view text);

// A 5250 device name (DEVNAME): 1 to 10 of A-Z 0-9 # $ @ _, or empty for
// none.
bool Valid5250DeviceName(std::string_view name);

// IAC SB NEW-ENVIRON IS, the variables added, IAC SE.
class TEnvironAnswer {
 public:
  TEnvironAnswer();
  // type: newenv::kVar or newenv::kUserVar; the value goes as it is (empty
  // gives VALUE with nothing after it).
  void Add(uint8_t type, std::string_view name, std::string_view value);
  // Closes the answer (once) and gives its bytes.
  const std::vector<uint8_t>& Finish();
  // Where the escaped values lie in the bytes (for a masked log dump).
  const std::vector<TByteRange>& Values() const { return values_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<TByteRange> values_;
  bool finished_ = false;
};

}  // namespace zeb
