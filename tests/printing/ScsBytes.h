// SCS test data written as text: characters become their CP037 EBCDIC
// bytes, "<15 2B C1>" stands for raw bytes; and the text an interpreter
// gives, with each CR LF written as "\n".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebTables.h"

namespace zeb::test {

struct TCp037 {
  TCodeTable ansiToEbcdic{}, ebcdicToAnsi{};
  TCp037() { LoadCodePage("CP037", ansiToEbcdic, ebcdicToAnsi); }
};

inline const TCp037& Cp037() {
  static const TCp037 tables;
  return tables;
}

inline std::vector<uint8_t> Scs(std::string_view text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      out.push_back(Cp037().ansiToEbcdic[static_cast<uint8_t>(text[i])]);
      continue;
    }
    const size_t end = text.find('>', i);
    if (end == std::string_view::npos) throw std::invalid_argument("unclosed <");
    for (size_t j = i + 1; j < end; ++j) {
      if (text[j] == ' ') continue;
      out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(j, 2)), nullptr, 16)));
      ++j;
    }
    i = end;
  }
  return out;
}

// "A\nB" -> "A\r\nB"
inline std::string Lines(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace zeb::test
