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

struct Block {
  bool host;
  std::vector<uint8_t> bytes;
};

// A trace's blocks in order: host ("<") and client (">"); a block is one run
// of lines whose offsets start at 0.
inline std::vector<Block> TraceBlocks(const std::string& path) {
  std::vector<Block> blocks;
  std::ifstream in(path);
  std::string line;
  const std::regex re(R"(^([<>]) 0x([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s*$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, re)) continue;
    const bool host = m[1].str() == "<";
    const std::vector<uint8_t> bytes = test::Hex(m[3].str());
    if (std::stoul(m[2].str(), nullptr, 16) == 0 || blocks.empty() || blocks.back().host != host)
      blocks.push_back({host, {}});
    blocks.back().bytes.insert(blocks.back().bytes.end(), bytes.begin(), bytes.end());
  }
  return blocks;
}

#ifdef ZEB_PEER_DATA_DIR
// A recorded trace of the peer data by file name.
inline std::string TracePath(const char* name) {
  return std::string(ZEB_PEER_DATA_DIR) + "/x3270-traces/" + name;
}
#endif

}  // namespace zeb::testing
