// The TN3270E session against recorded hosts: function negotiation, data
// before the functions settle, BID, responses after the work and the
// numbering of outbound records, compared byte for byte with what the
// recording clients (and s3270) sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/TraceRecords.h"
#include "engine/uZeb3270E.h"

namespace zeb {
namespace {

using test::Hex;
using test::HexLower;
using Bytes = std::vector<uint8_t>;
using testing::Block;
using testing::TraceBlocks;
using testing::TracePath;

// Telnet units of client bytes, in hex: an option, a sub-negotiation, a
// command, or a record with its IAC EOR.
std::vector<std::string> Units(const Bytes& b) {
  std::vector<std::string> units;
  size_t i = 0;
  while (i < b.size()) {
    size_t end = i;
    if (b[i] == 0xFF && i + 1 < b.size() && b[i + 1] >= 0xFB) {
      end = i + 3;
    } else if (b[i] == 0xFF && i + 1 < b.size() && b[i + 1] == 0xFA) {
      while (end + 1 < b.size() && !(b[end] == 0xFF && b[end + 1] == 0xF0)) ++end;
      end += 2;
    } else if (b[i] == 0xFF && i + 1 < b.size() && b[i + 1] != 0xFF) {
      end = i + 2;
    } else {
      while (end + 1 < b.size() && !(b[end] == 0xFF && b[end + 1] == 0xEF))
        end += b[end] == 0xFF ? 2 : 1;
      end += 2;
    }
    end = std::min(end, b.size());
    units.push_back(HexLower(std::span(b.data() + i, end - i)));
    i = end;
  }
  return units;
}

// What an operator did (not an answer to the host): a record with a key's
// AID, or the telnet command of ATTN (IP) or SYSREQ (AO). No one types
// here, so they are not expected.
bool IsOperatorUnit(const std::string& u) {
  if (u == "fff4" || u == "fff5") return true;
  if (u.size() < 16 || u.rfind("ff", 0) == 0) return false;
  if (u.rfind("00", 0) != 0 && u.rfind("07", 0) != 0) return false;
  const std::string aidByte = u.substr(10, 2);
  return aidByte != "60" && aidByte != "61" && aidByte != "88";
}

// A data record (3270-DATA or SSCP-LU-DATA) the client sent.
bool IsDataRecord(const std::string& u) {
  return u.size() >= 10 && (u.rfind("00", 0) == 0 || u.rfind("07", 0) == 0);
}

// A session without a socket: host bytes go to its parser, everything it
// sends is collected as wire bytes.
struct Session {
  explicit Session(TZeb3270TerminalType type, uint8_t functions) {
    s.SetTerminalType(type);
    s.RequestedFunctions = functions;
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.insert(sent.end(), d, d + n); };
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
  }
  void Feed(const Bytes& b) { s.ReceiveBlock(b.data(), b.size()); }
  void Feed(const std::string& hex) { Feed(Hex(hex)); }
  std::string Take() {
    std::string out = HexLower(sent);
    sent.clear();
    return out;
  }
  std::string Row(int r) {
    const TZeb3270display& d = s.GetStream()->Display3270();
    std::string out;
    for (int c = 0; c < d.Columns(); ++c) {
      const uint8_t ch = d.Chars[(r - 1) * d.Columns() + c];
      out += ch < 2 ? ' ' : static_cast<char>(ch);
    }
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  bool Blank() {
    for (int r = 1; r <= s.GetStream()->Display3270().Rows(); ++r)
      if (!Row(r).empty()) return false;
    return true;
  }
  TZeb3270E s;
  Bytes sent;
};

constexpr uint8_t kRecorded = tnfn::kBindImage | tnfn::kResponses | tnfn::kSysreq;

// Every host block of the trace fed in order; after each, what we sent must
// equal, byte for byte, what the recording client sent before the host's
// next block (its operator's AID records aside). The negotiation answers,
// the BID answer, responses and negative responses are all in there, and so
// are the TN3270E headers (sequence numbers) of the answers to reads.
TEST(Tn3270eTraces, ClientAnswersEqualTheRecording) {
  struct Case {
    const char* trace;
    TZeb3270TerminalType type;
    uint8_t functions;  // what the recording client asked for
    // Data records compared by their header only (the query reply's fields
    // are another matter), or not at all (their sequence numbers count the
    // operator's records, which are not sent here).
    enum { kWhole, kHeaders, kNone } data;
  } cases[] = {
      // FUNCTIONS REQUEST 00 02 04 05, the host's BID answered 02 00 00 00 01 00
      {"s3270_Test_bid.trc", tt3278m4E, kRecorded | tnfn::kContentionResolution, Case::kWhole},
      // contention resolution not asked for, not agreed
      {"s3270_Test_no_bid.trc", tt3278m4E, kRecorded, Case::kWhole},
      // BID, then ALWAYS-RESPONSE writes answered after they were done
      {"s3270_Test_sscp-lu.trc", tt3278m2E, kRecorded | tnfn::kContentionResolution, Case::kNone},
      // the host never answers FUNCTIONS REQUEST: its records are discarded
      {"b3270_Test_ignore_eor.trc", tt3278m4E, kRecorded, Case::kWhole},
      // failed writes with ERROR-RESPONSE: OPERATION-CHECK
      {"b3270_Test_invalid_ra.trc", tt3278m4E, kRecorded, Case::kWhole},
      {"b3270_Test_invalid_eua.trc", tt3278m4E, kRecorded, Case::kWhole},
      // an order cut short: OPERATION-CHECK as recorded (s3270 4.1 sends none)
      {"b3270_Test_short_sa.trc", tt3278m4E, kRecorded, Case::kWhole},
      {"b3270_Test_short_ra_addr.trc", tt3278m4E, kRecorded, Case::kWhole},
      // the query reply is the first outbound record: sequence number 0
      {"b3270_Test_invalid_sba.trc", tt3278m4E, kRecorded, Case::kHeaders},
  };
  for (const Case& c : cases) {
    const std::string path = TracePath(c.trace);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data: " << path;
    Session t(c.type, c.functions);
    const std::vector<Block> blocks = TraceBlocks(path);
    size_t i = 0;
    int step = 0;
    while (i < blocks.size()) {
      for (; i < blocks.size() && blocks[i].host; ++i) t.Feed(blocks[i].bytes);
      std::vector<std::string> want, got;
      auto keep = [&](std::vector<std::string>& to, const std::string& u) {
        if (IsDataRecord(u) && c.data == Case::kNone) return;
        to.push_back(IsDataRecord(u) && c.data == Case::kHeaders ? u.substr(0, 10) : u);
      };
      for (; i < blocks.size() && !blocks[i].host; ++i)
        for (const std::string& u : Units(blocks[i].bytes))
          if (!IsOperatorUnit(u)) keep(want, u);
      for (const std::string& u : Units(t.sent)) keep(got, u);
      t.sent.clear();
      EXPECT_EQ(got, want) << c.trace << " step " << ++step;
    }
  }
}

// Item by item on the same two traces: what is agreed, and what the host's
// records did.
TEST(Tn3270eTraces, AgreedFunctionsAndDiscardedData) {
  {
    Session t(tt3278m4E, kRecorded);
    for (const Block& b : TraceBlocks(TracePath("b3270_Test_ignore_eor.trc")))
      if (b.host) t.Feed(b.bytes);
    EXPECT_TRUE(t.s.TN3270EMode());
    EXPECT_EQ(t.s.AgreedFunctions(), 0);
    // s3270 shows no screen either: the sign-on screen came before the
    // functions were settled.
    EXPECT_TRUE(t.Blank());
  }
  {
    Session t(tt3278m4E, kRecorded | tnfn::kContentionResolution);
    // Up to the write that follows the BID (SEND-DATA, KEYBOARD-RESTORE).
    for (const Block& b : TraceBlocks(TracePath("s3270_Test_bid.trc"))) {
      if (!b.host) continue;
      t.Feed(b.bytes);
      if (HexLower(b.bytes).rfind("0900020001", 0) == 0) {
        EXPECT_EQ(t.s.GetStream()->StatusText, "SYSTEM");
      }
      if (HexLower(b.bytes).rfind("0003010002", 0) == 0) break;
    }
    EXPECT_EQ(t.s.AgreedFunctions(), kRecorded | tnfn::kContentionResolution);
    EXPECT_EQ(t.s.GetStream()->StatusText, "");
    EXPECT_FALSE(t.Blank());
  }
}

// The host's FUNCTIONS IS names a function the client did not ask for (the
// BID trace's host against this terminal's own default request): the
// client asks again for the functions both named, runs nothing before the
// host agrees, and answers no BID of a function that was not agreed.
TEST(Tn3270eNegotiation, FunctionsIsBeyondTheRequestIsAskedAgain) {
  const std::string type = HexLower(std::string_view("IBM-3278-2-E"));
  Session t(tt3278m2E, TZeb3270E().RequestedFunctions);
  t.Feed("fffd28");
  t.Feed("fffa280802fff0");
  t.Feed("fffa280204" + type + "01" + HexLower(std::string_view("LU1")) + "fff0");
  EXPECT_EQ(t.Take(), "fffb28fffa280207" + type + "fff0fffa28030700020304fff0");
  t.Feed("fffa28030400020405fff0");  // the recorded host's answer
  EXPECT_EQ(t.Take(), "fffa280307000204fff0");
  EXPECT_EQ(t.s.AgreedFunctions(), 0);
  t.Feed("0900020001ffef");  // a BID before anything is agreed: discarded
  t.Feed("00000000007ec311c1d1c1ffef");
  EXPECT_EQ(t.Take(), "");
  EXPECT_TRUE(t.Blank());
  t.Feed("fffa280304000204fff0");
  EXPECT_EQ(t.s.AgreedFunctions(), tnfn::kBindImage | tnfn::kResponses | tnfn::kSysreq);
  t.Feed("0900020002ffef");  // agreed now, but without contention resolution
  EXPECT_EQ(t.Take(), "");
  t.Feed("00000000037ec3c1ffef");
  EXPECT_EQ(t.Row(1), "A");
  // A host that names the extra function again gets only the common ones.
  Session insist(tt3278m2E, kRecorded);
  insist.Feed("fffd28");
  insist.Feed("fffa28020449424d2d333237382d322d45fff0");
  insist.Feed("fffa28030400020405fff0");
  insist.Feed("fffa28030400020405fff0");
  EXPECT_EQ(insist.Take(), "fffb28fffa280307000204fff0fffa280307000204fff0");
  EXPECT_EQ(insist.s.AgreedFunctions(), kRecorded);
}

// A negotiated session (BIND-IMAGE, RESPONSES, SYSREQ) on a model 2.
void Negotiate(Session& t) {
  t.Feed("fffd28");
  t.Feed("fffa28020449424d2d333237382d322d45fff0");
  t.Feed("fffa280304000204fff0");
  t.Feed(
      "0300000000"
      "31010303b190308000008787000002800000000018500000030000"
      "ffef");
  t.Take();
}

// Responses as s3270 4.1 sends them for the same records: after the work,
// negative for a write that failed (OPERATION-CHECK) or a command that is
// not one (COMMAND-REJECT) under ERROR-RESPONSE and ALWAYS-RESPONSE, and
// before a read's answer.
TEST(Tn3270eResponses, AfterTheWorkAndNegativeOnFailure) {
  struct Case {
    const char* name;
    const char* record;  // header and 3270 data
    const char* sent;    // wire bytes
  } cases[] = {
      {"ALWAYS, Repeat to Address past the end", "00000200037ec31140403c5e40c1",
       "020001000302ffef"},
      {"ERROR, Repeat to Address past the end", "00000100047ec31140403c5e40c1", "020001000402ffef"},
      {"ALWAYS, a write that holds", "00000200057ec31140403c5d7fc2", "020000000500ffef"},
      {"ERROR, a write that holds", "00000100067ec31140403c5d7fc2", ""},
      {"ALWAYS, no command", "000002000744", "020001000700ffef"},
      {"ERROR, no command", "000001000844", "020001000800ffef"},
      {"ALWAYS, Read Modified: the response, then the answer (record 0)", "0000020009f6",
       "020000000900ffef"
       "0000000000"
       "604040ffef"},
  };
  for (const Case& c : cases) {
    Session t(tt3278m2E, kRecorded);
    Negotiate(t);
    // Whether the write was on the screen when the response left.
    std::string firstCellAtSend;
    t.s.GetStream()->SendProc = [&](const uint8_t* d, size_t n) {
      if (firstCellAtSend.empty()) firstCellAtSend = t.Row(1).substr(0, 1);
      t.s.SendRecord(d, n);
    };
    t.Feed(std::string(c.record) + "ffef");
    EXPECT_EQ(t.Take(), c.sent) << c.name;
    if (std::string(c.name).find("write that holds") != std::string::npos &&
        !firstCellAtSend.empty()) {
      EXPECT_EQ(firstCellAtSend, "B") << c.name;
    }
  }
}

// Outbound records number from 0, one more each, wrapping after 32767; a
// new TN3270E negotiation starts again at 0.
TEST(Tn3270eResponses, SequenceNumbersFromZero) {
  Session t(tt3278m2E, kRecorded);
  Negotiate(t);
  auto read = [&] {
    t.Feed("0000000010f6ffef");
    return t.Take().substr(0, 10);
  };
  EXPECT_EQ(read(), "0000000000");
  EXPECT_EQ(read(), "0000000001");
  t.s.GetStream()->SequenceNumber = 0x7FFF;
  EXPECT_EQ(read(), "0000007fff");
  EXPECT_EQ(read(), "0000000000");
  t.Feed("fffe28");  // DONT TN3270E, then a new negotiation
  t.Feed("fffd28");
  t.Feed("fffa280802fff0");
  t.Feed("fffa28020449424d2d333237382d322d45fff0");
  t.Feed("fffa28030700fff0");  // the host's own request, agreed at once
  t.Take();
  EXPECT_EQ(t.s.AgreedFunctions(), tnfn::kBindImage);
  EXPECT_EQ(read(), "0000000000");
}

// SYS REQ, as s3270 4.1 answers it on the same session: a basic TN3270
// session sends a test request read (SOH % / STX and the modified fields)
// and keeps its screen and its session, and the next Enter goes out as an
// Enter; with the TN3270E SYSREQ function agreed IAC AO goes out and the
// screen turns to the SSCP-LU side; without it nothing happens.
TEST(Tn3270eSysReq, AsTheSessionKindAllows) {
  const std::string screen = "f5c3 11c150 1d40 13 c1c2";  // one input field at row 2
  struct Case {
    const char* name;
    const char* functions;  // FUNCTIONS IS, or "" for basic TN3270
    bool sent;
    const char* bytes;  // after typing XY
    TSessionState state;
    const char* row2;  // after the key
    const char* next;  // Enter after the host's restore ("": not tried)
  } cases[] = {
      {"basic TN3270", "", true, "016c610211c1d1e7e8ffef", ssLuLu, " XY", "7dc1d311c1d1e7e8ffef"},
      {"TN3270E with SYSREQ", "000204", true, "fff5", ssSscpLu, "", ""},
      {"TN3270E without SYSREQ", "0002", false, "", ssLuLu, " AB", ""},
  };
  for (const Case& c : cases) {
    Session t(tt3278m2E, kRecorded);
    const std::string functions = c.functions;
    std::string header;
    if (functions.empty()) {
      t.Feed("fffd00fffb00fffd19fffb19");
    } else {
      t.Feed("fffd28");
      t.Feed("fffa28020449424d2d333237382d322d45fff0");
      t.Feed("fffa280304" + functions + "fff0");
      header = "0000000000";
    }
    std::string record = header + screen + "ffef";
    std::erase(record, ' ');
    t.Feed(record);
    t.s.PublishStatus();
    t.Take();
    t.s.SendKeys("XY");
    EXPECT_EQ(t.s.SendAidKey("SYSREQ"), c.sent) << c.name;
    EXPECT_EQ(t.Take(), c.bytes) << c.name;
    EXPECT_EQ(t.s.GetSessionState(), c.state) << c.name;
    t.s.BuildFields();
    EXPECT_EQ(t.Row(2), c.row2) << c.name;
    if (*c.next) {
      // Until the host restores the keyboard its reads see SYS REQ: Read
      // Modified is the test request again, Read Buffer carries AID 0xF0.
      t.Feed(header + "f6ffef");
      EXPECT_EQ(t.Take(), c.bytes) << c.name;
      t.Feed(header + "f2ffef");
      EXPECT_EQ(t.Take().substr(0, 6), "f0c1d3") << c.name;
      t.Feed(header + "f1c2ffef");
      t.s.PublishStatus();
      t.Take();
      EXPECT_TRUE(t.s.SendAidKey("ENTER")) << c.name;
      EXPECT_EQ(t.Take(), c.next) << c.name;
    }
  }
}

}  // namespace
}  // namespace zeb
