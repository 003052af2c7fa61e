#include "uZebEnviron.h"

#include "engine/uZebTelnetParser.h"

namespace zeb {

void AppendEnvironText(std::vector<uint8_t>& out, std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= newenv::kUserVar) out.push_back(newenv::kEsc);
    out.push_back(b);
    if (b == telnet::kIAC) out.push_back(telnet::kIAC);
  }
}

bool Valid5250DeviceName(std::string_view name) {
  if (name.size() > 10) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '$' ||
                    c == '@' || c == '_';
    if (!ok) return false;
  }
  return true;
}

TEnvironAnswer::TEnvironAnswer()
    : bytes_{telnet::kIAC, telnet::kSB, telnet::kOptNewEnviron, newenv::kIs} {}

void TEnvironAnswer::Add(uint8_t type, std::string_view name, std::string_view value) {
  bytes_.push_back(type);
  AppendEnvironText(bytes_, name);
  bytes_.push_back(newenv::kValue);
  const size_t from = bytes_.size();
  AppendEnvironText(bytes_, value);
  values_.push_back({from, bytes_.size() - from});
}

const std::vector<uint8_t>& TEnvironAnswer::Finish() {
  if (!finished_) {
    bytes_.push_back(telnet::kIAC);
    bytes_.push_back(telnet::kSE);
    finished_ = true;
  }
  return bytes_;
}

}  // namespace zeb
