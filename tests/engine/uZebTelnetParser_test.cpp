#include "engine/uZebTelnetParser.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "engine/TraceRecords.h"
#include "platform/uZebText.h"

namespace zeb {
namespace {

// Records what the parser hands on as one readable line per event; data runs
// are merged so that the split of a block does not show.
class Recorder : public ITelnetSink {
 public:
  std::vector<std::string> events;

  void TelnetData(const uint8_t* data, size_t count) override {
    if (events.empty() || events.back().rfind("data ", 0) != 0) events.push_back("data ");
    events.back() += test::HexLower(std::span(data, count));
  }
  void TelnetEndOfRecord() override { events.push_back("eor"); }
  void TelnetDataMark() override { events.push_back("dm"); }
  void TelnetOption(uint8_t verb, uint8_t option) override {
    events.push_back("opt " + Hex(verb) + Hex(option));
  }
  void TelnetSubnegotiation(const uint8_t* data, size_t count) override {
    events.push_back("sb " + test::HexLower(std::span(data, count)));
  }
  void TelnetSubnegotiationTooLong(uint8_t option) override {
    events.push_back("sb-too-long " + Hex(option));
  }

  static std::string Hex(uint8_t b) { return test::HexLower(std::span(&b, 1)); }
};

struct Case {
  const char* name;
  std::string wire;
  std::vector<std::string> want;
};

// Every case is fed whole, split at every byte boundary, and byte by byte;
// the events must not depend on the split.
TEST(TelnetParser, EventsDoNotDependOnHowTheBlockIsSplit) {
  const std::vector<Case> cases = {
      {"iac iac is one data byte", "c1ffffc2", {"data c1ffc2"}},
      {"iac eor ends a record", "c1c2ffefc3", {"data c1c2", "eor", "data c3"}},
      {"iac dm", "c1fff2", {"data c1", "dm"}},
      {"option verbs",
       "fffd28fffb18fffc00fffe19",
       {"opt fd28", "opt fb18", "opt fc00", "opt fe19"}},
      {"terminal type send", "fffa1801fff0", {"sb 1801ff"}},
      {"se without iac stays payload", "fffa28f0f0fff0", {"sb 28f0f0ff"}},
      {"iac iac inside sb is one 255", "fffa28ffff01fff0", {"sb 28ff01ff"}},
      {"ignored commands", "c1fff1fff4fff5c2", {"data c1c2"}},
      {"empty sb is dropped", "fffafff0c1", {"data c1"}},
      {"command breaks off an sb", "fffa2801fffd18", {"opt fd18"}},
      {"gateway request", "fffa8001fff0", {"sb 8001ff"}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> wire = test::Hex(c.wire);
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
      Recorder r;
      TZebTelnetParser parser(r);
      parser.Feed(wire.data(), cut);
      parser.Feed(wire.data() + cut, wire.size() - cut);
      EXPECT_EQ(r.events, c.want) << c.name << ", split at " << cut;
    }
    Recorder r;
    TZebTelnetParser parser(r);
    for (uint8_t b : wire) parser.Feed(&b, 1);
    EXPECT_EQ(r.events, c.want) << c.name << ", byte by byte";
  }
}

TEST(TelnetParser, LongSubnegotiationIsIgnoredWholeAndParsingGoesOn) {
  Recorder r;
  TZebTelnetParser parser(r);
  std::vector<uint8_t> wire = {255, 250, 24, 0};
  wire.insert(wire.end(), 2000, 'A');
  for (uint8_t b : {255, 240, 0xc1, 255, 250, 24, 1, 255, 240}) wire.push_back(b);
  parser.Feed(wire.data(), wire.size());
  EXPECT_EQ(r.events, (std::vector<std::string>{"sb-too-long 18", "data c1", "sb 1801ff"}));

  // Exactly the limit still fits.
  Recorder fit;
  TZebTelnetParser p2(fit);
  std::vector<uint8_t> full = {255, 250};
  full.insert(full.end(), TZebTelnetParser::kMaxSubnegotiation, 0x18);
  full.push_back(255);
  full.push_back(240);
  p2.Feed(full.data(), full.size());
  ASSERT_EQ(fit.events.size(), 1u);
  EXPECT_EQ(fit.events[0].size(), 3 + 2 * (TZebTelnetParser::kMaxSubnegotiation + 1));
}

TEST(TelnetParser, ResetForgetsAPartialCommand) {
  Recorder r;
  TZebTelnetParser parser(r);
  const auto a = test::Hex("fffa1801");
  parser.Feed(a.data(), a.size());
  parser.Reset();
  const auto b = test::Hex("c1ffef");
  parser.Feed(b.data(), b.size());
  EXPECT_EQ(r.events, (std::vector<std::string>{"data c1", "eor"}));
}

}  // namespace
}  // namespace zeb
