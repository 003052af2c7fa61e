#include "uZebTelnetParser.h"

#include <cstring>

namespace zeb {

using namespace telnet;

void TZebTelnetParser::Reset() {
  state_ = State::Data;
  verb_ = 0;
  sbOverflow_ = false;
  sb_.clear();
}

void TZebTelnetParser::Feed(const uint8_t* data, size_t count) {
  const uint8_t* p = data;
  const uint8_t* const end = data + count;
  while (p < end) {
    switch (state_) {
      case State::Data: {
        const void* iac = std::memchr(p, kIAC, static_cast<size_t>(end - p));
        const uint8_t* stop = iac ? static_cast<const uint8_t*>(iac) : end;
        if (stop > p) sink_.TelnetData(p, static_cast<size_t>(stop - p));
        p = stop;
        if (p < end) {
          state_ = State::Iac;
          ++p;
        }
        break;
      }
      case State::Iac: {
        const uint8_t b = *p++;
        state_ = State::Data;
        switch (b) {
          case kIAC:
            sink_.TelnetData(p - 1, 1);
            break;
          case kEOR:
            sink_.TelnetEndOfRecord();
            break;
          case kDM:
            sink_.TelnetDataMark();
            break;
          case kSB:
            state_ = State::Sb;
            sb_.clear();
            sbOverflow_ = false;
            break;
          case kWILL:
          case kWONT:
          case kDO:
          case kDONT:
            verb_ = b;
            state_ = State::Verb;
            break;
          default:  // SE, NOP, BRK, IP, AO, AYT, EC, EL, GA and the rest
            break;
        }
        break;
      }
      case State::Verb:
        state_ = State::Data;
        sink_.TelnetOption(verb_, *p++);
        verb_ = 0;
        break;
      case State::Sb: {
        const uint8_t b = *p++;
        if (b == kIAC) {
          state_ = State::SbIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(b);
        } else {
          sbOverflow_ = true;
        }
        break;
      }
      case State::SbIac: {
        const uint8_t b = *p++;
        if (b == kIAC) {
          state_ = State::Sb;
          if (sb_.size() < kMaxSubnegotiation)
            sb_.push_back(kIAC);
          else
            sbOverflow_ = true;
        } else if (b == kSE) {
          state_ = State::Data;
          if (sbOverflow_) {
            sink_.TelnetSubnegotiationTooLong(sb_[0]);
          } else if (!sb_.empty()) {
            sb_.push_back(kIAC);
            sink_.TelnetSubnegotiation(sb_.data(), sb_.size());
          }
          sb_.clear();
          sbOverflow_ = false;
        } else {
          // IAC and a command inside a subnegotiation: the subnegotiation is
          // broken off and the command is taken as it stands.
          sb_.clear();
          sbOverflow_ = false;
          state_ = State::Iac;
          --p;
        }
        break;
      }
    }
  }
}

}  // namespace zeb
