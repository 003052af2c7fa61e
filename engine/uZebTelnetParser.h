// The telnet byte stream (RFC 854) taken apart: data bytes, commands, option
// requests and subnegotiations, fed in blocks of any size and split anywhere.
//
// Data bytes are handed on in runs that point into the fed block (IAC IAC
// becomes one 255). A subnegotiation is collected undoubled up to IAC SE and
// handed on as its payload (option byte first) followed by one 255, the
// terminator the handlers scan for. A subnegotiation longer than
// kMaxSubnegotiation is ignored whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb {

namespace telnet {
inline constexpr uint8_t kSE = 240, kNOP = 241, kDM = 242, kBRK = 243, kIP = 244, kAO = 245,
                         kAYT = 246, kEC = 247, kEL = 248, kGA = 249, kSB = 250, kWILL = 251,
                         kWONT = 252, kDO = 253, kDONT = 254, kIAC = 255, kEOR = 239;
inline constexpr uint8_t kOptBinary = 0, kOptSGA = 3, kOptTimingMark = 6, kOptSendLocation = 23,
                         kOptTerminalType = 24, kOptEOR = 25, kOptNewEnviron = 39, kOptTN3270E = 40,
                         kOptGateway = 0x80;
}  // namespace telnet

class ITelnetSink {
 public:
  virtual ~ITelnetSink() = default;
  // A run of data bytes.
  virtual void TelnetData(const uint8_t* data, size_t count) = 0;
  // IAC EOR.
  virtual void TelnetEndOfRecord() = 0;
  // IAC DM.
  virtual void TelnetDataMark() = 0;
  // IAC WILL/WONT/DO/DONT option.
  virtual void TelnetOption(uint8_t verb, uint8_t option) = 0;
  // A whole subnegotiation: payload (option byte first) and a trailing 255;
  // count includes the 255.
  virtual void TelnetSubnegotiation(const uint8_t* data, size_t count) = 0;
  // A subnegotiation that did not fit and was dropped.
  virtual void TelnetSubnegotiationTooLong(uint8_t option) = 0;
};

class TZebTelnetParser {
 public:
  static constexpr size_t kMaxSubnegotiation = 1024;

  explicit TZebTelnetParser(ITelnetSink& sink) : sink_(sink) {}

  // Parses a block; runs of data are handed on before each command.
  void Feed(const uint8_t* data, size_t count);
  // Forgets any partly received command or subnegotiation.
  void Reset();

 private:
  enum class State : uint8_t { Data, Iac, Verb, Sb, SbIac };

  ITelnetSink& sink_;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool sbOverflow_ = false;
  // The subnegotiation being collected (at most kMaxSubnegotiation bytes);
  // it grows as it fills, since most are a few bytes long.
  std::vector<uint8_t> sb_;
};

}  // namespace zeb
