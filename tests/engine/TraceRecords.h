// Test helper: the host records of a peer trace (lines "< 0xOFF hex"),
// taken apart by the telnet parser, with the TN3270E state the host's
// negotiation implies at each record.
#pragma once

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/uZebTelnetParser.h"

namespace zeb::testing {

struct HostRecord {
  std::vector<uint8_t> bytes;  // IAC IAC undoubled, without IAC EOR
  bool tn3270e = false;
};

inline std::vector<HostRecord> ReadHostRecords(const std::string& path) {
  struct Sink : ITelnetSink {
    std::vector<HostRecord> records;
    std::vector<uint8_t> current;
    bool tn3270e = false;
    void TelnetData(const uint8_t* d, size_t n) override {
      current.insert(current.end(), d, d + n);
    }
    void TelnetEndOfRecord() override {
      records.push_back({current, tn3270e});
      current.clear();
    }
    void TelnetDataMark() override {}
    void TelnetOption(uint8_t verb, uint8_t option) override {
      if (option == telnet::kOptTN3270E && (verb == telnet::kWONT || verb == telnet::kDONT))
        tn3270e = false;
    }
    void TelnetSubnegotiation(const uint8_t* d, size_t) override {
      if (d[0] == telnet::kOptTN3270E) tn3270e = true;
    }
    void TelnetSubnegotiationTooLong(uint8_t) override {}
  } sink;
  TZebTelnetParser parser(sink);
  std::ifstream in(path);
  std::string line;
  const std::regex host(R"(^< 0x[0-9a-fA-F]+\s+([0-9a-fA-F]+)\s*$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, host)) continue;
    const std::vector<uint8_t> bytes = test::Hex(m[1].str());
    parser.Feed(bytes.data(), bytes.size());
  }
  return sink.records;
}

}  // namespace zeb::testing
