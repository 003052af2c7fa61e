// Per-session log levels and the masking of non-display field data in the
// dumps of 3270 and 5250 sessions.
#include "engine/uZebSessionLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Tn5250Fixtures.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZebIntfLogg.h"

namespace zeb {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Concat;
using test::Contains;
using test::DumpedBytes;
using test::Hex;

const Bytes kSecret = Hex("E2 C5 C3 D9 C5 E3");  // "SECRET"
const Bytes kTyped = Hex("E3 E8 D7 C5 C4 F9");   // "TYPED9"
const Bytes kLabel = Hex("D7 C1 E2 E2");         // "PASS"

// A session without a socket: its writes are collected, host bytes go
// straight to its telnet parser.
template <class T>
struct Session {
  Session() {
    s.RawSink = [this](const uint8_t* d, size_t n) { wire.insert(wire.end(), d, d + n); };
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
  }
  void Feed(const Bytes& bytes) { s.ReceiveBlock(bytes.data(), bytes.size()); }
  // Binary mode, then one record with its 0xFF doubled and IAC EOR.
  void Record(const Bytes& record) {
    Feed(Hex("FF FD 00 FF FB 00"));
    Bytes out;
    for (uint8_t b : record) {
      out.push_back(b);
      if (b == 0xFF) out.push_back(0xFF);
    }
    Feed(Concat(out, Hex("FF EF")));
  }
  T s;
  Bytes wire;
};

Bytes Sba(int cell) {
  std::vector<uint8_t> out = {0x11};
  TZeb3270stream::PutAddress(out, cell);
  return out;
}

// Erase/Write: the label "PASS" at row 2, an unprotected non-display field
// from row 2 column 11 holding the given prefill, a protected field after
// it, the cursor in the hidden field.
Bytes PasswordScreen(const Bytes& prefill) {
  return Concat(Concat(Concat(Hex("F5 C3"), Sba(80)), Concat(Hex("1D 60"), kLabel)),
                Concat(Concat(Concat(Sba(90), Hex("1D 4C")), prefill),
                       Concat(Concat(Sba(110), Hex("1D 60")), Concat(Sba(91), Hex("13")))));
}

TEST(SessionLog, OnlyTheSessionWithItsOwnLevelWritesDumps) {
  struct Case {
    int processLevel;
    bool debugA;  // true: A gets level 9; false: A gets level 0
    bool aDumps, bDumps;
  } cases[] = {
      {0, true, true, false},   // A on, B follows the silent process
      {6, false, false, true},  // A silenced, B follows the process at 6
  };
  for (const Case& c : cases) {
    zebtest::LogCapture log(c.processLevel);
    Session<TZeb3270E> a, b;
    a.s.SetDebug(c.debugA);
    EXPECT_EQ(a.s.GetDebug(), c.debugA);
    EXPECT_EQ(a.s.Log().OwnLevel(), true);
    EXPECT_EQ(b.s.Log().OwnLevel(), false);
    EXPECT_EQ(LogLevel(), c.processLevel) << "the process level is not touched";
    const Bytes alpha = Hex("C1 D3 D7 C8 C1"), bravo = Hex("C2 D9 C1 E5 D6");
    a.Record(Concat(Hex("F5 C3"), alpha));
    b.Record(Concat(Hex("F5 C3"), bravo));
    const Bytes dumped = DumpedBytes(log.Text(".DMP"));
    EXPECT_EQ(Contains(dumped, alpha), c.aDumps) << c.processLevel;
    EXPECT_EQ(Contains(dumped, bravo), c.bDumps) << c.processLevel;
    // Status lines of the display go to its session's log too.
    EXPECT_NE(log.Text(".SYS").find("OldStatus"), std::string::npos) << c.processLevel;
  }
}

// The host's prefill of a non-display field never shows in a dump or a log
// line, wherever in the record the field's attribute comes; the visible
// label does.
TEST(SessionLog, HostPrefillOfNonDisplayFieldsIsMasked3270) {
  const Bytes afterData =  // the prefill first, the field's attribute later
      Concat(Concat(Concat(Hex("F5 C3"), Sba(80)), Concat(Hex("1D 60"), kLabel)),
             Concat(Concat(Concat(Sba(91), kSecret), Concat(Sba(90), Hex("1D 4C"))),
                    Concat(Sba(110), Hex("1D 60"))));
  const Bytes screen = PasswordScreen(kSecret);
  // Write Structured Field, Outbound 3270DS carrying the same write.
  Bytes wsf = Hex("F3 00 00 40 00");
  wsf.insert(wsf.end(), screen.begin(), screen.end());
  wsf[1] = static_cast<uint8_t>((wsf.size() - 1) >> 8);
  wsf[2] = static_cast<uint8_t>(wsf.size() - 1);
  const struct {
    const char* name;
    Bytes record;
  } cases[] = {{"attribute first", screen}, {"attribute last", afterData}, {"in a WSF", wsf}};
  for (const auto& c : cases) {
    zebtest::LogCapture log(0);
    Session<TZeb3270E> t;
    t.s.SetDebug(true);
    t.Record(c.record);
    bool held = false;
    for (TZebField* f : t.s.Fields()) held = held || f->Data() == "SECRET";
    EXPECT_TRUE(held) << c.name << ": the screen holds the prefill";
    const std::string dumps = log.Text(".DMP");
    const Bytes dumped = DumpedBytes(dumps);
    ASSERT_NE(dumps.find("DATA STREAM RECEIVED"), std::string::npos) << c.name;
    EXPECT_TRUE(Contains(dumped, kLabel)) << c.name;
    EXPECT_FALSE(Contains(dumped, kSecret)) << c.name;
    EXPECT_TRUE(Contains(dumped, Hex("5C 5C 5C 5C 5C 5C"))) << c.name;
    EXPECT_EQ((log.Text(".SYS") + dumps).find("SECRET"), std::string::npos) << c.name;
    EXPECT_NE(log.Text(".SYS").find("Data:********"), std::string::npos) << c.name;
  }
}

// What the user types into a non-display field goes to the host in clear
// and shows masked in the dump; so does the field in the answer to a host's
// Read Buffer, which is dumped after the record that asked for it.
TEST(SessionLog, TypedTextAndReadBufferAreMasked3270) {
  zebtest::LogCapture log(0);
  Session<TZeb3270E> t;
  t.s.SetDebug(true);
  t.Record(PasswordScreen({}));
  t.s.SendKeys("TYPED9@E");
  EXPECT_TRUE(Contains(t.wire, kTyped)) << "the host gets the text";
  const size_t before = log.Text(".DMP").size();
  t.Record(Hex("F2"));  // Read Buffer
  // The field's attribute goes back with the MDT the typing set.
  EXPECT_TRUE(Contains(t.wire, Concat(Hex("1D 4D"), kTyped)));
  const std::string dumps = log.Text(".DMP");
  EXPECT_FALSE(Contains(DumpedBytes(dumps), kTyped));
  EXPECT_EQ(dumps.find("TYPED9"), std::string::npos);
  EXPECT_EQ(log.Text(".SYS").find("TYPED9"), std::string::npos);
  const std::string last = dumps.substr(before);
  const size_t received = last.find("DATA STREAM RECEIVED");
  const size_t sent = last.find("DATA STREAM SENT");
  ASSERT_NE(received, std::string::npos);
  ASSERT_NE(sent, std::string::npos);
  EXPECT_LT(received, sent) << "cause before answer";
}

// A telnet block that carries negotiation and a data record together is
// dumped as negotiation only; the record is dumped masked by the stream.
TEST(SessionLog, NegotiationDumpLeavesOutFollowingRecords) {
  zebtest::LogCapture log(0);
  Session<TZeb3270E> t;
  t.s.SetDebug(true);
  t.Feed(Hex("FF FD 00 FF FB 00"));
  Bytes block = Hex("FF FB 19");
  const Bytes screen = PasswordScreen(kSecret);
  block.insert(block.end(), screen.begin(), screen.end());
  t.Feed(Concat(block, Hex("FF EF")));
  const std::string dumps = log.Text(".DMP");
  EXPECT_NE(dumps.find("TN STREAM RECEIVED (ASCII): 3 BYTES"), std::string::npos) << dumps;
  EXPECT_FALSE(Contains(DumpedBytes(dumps), kSecret));
}

TEST(SessionLog, HostPrefillOfNonDisplayFieldsIsMasked5250) {
  zebtest::LogCapture log(0);
  Session<TZeb5250> t;
  t.s.SetDebug(true);
  // The sign-on screen with "SECRET" written into its password field.
  Bytes data = test::SignOnData();
  const Bytes field = Hex("11 07 34 1D 40 00 27 00 0A");
  auto at = std::search(data.begin(), data.end(), field.begin(), field.end());
  ASSERT_NE(at, data.end());
  data.insert(at + static_cast<long>(field.size()), kSecret.begin(), kSecret.end());
  t.Record(test::Record5250(3, data));
  bool held = false;
  for (TZebField* f : t.s.Fields()) held = held || f->Data().find("SECRET") == 0;
  EXPECT_TRUE(held) << "the screen holds the prefill";
  const std::string dumps = log.Text(".DMP");
  ASSERT_NE(dumps.find("DATA STREAM RECEIVED"), std::string::npos);
  EXPECT_FALSE(Contains(DumpedBytes(dumps), kSecret));
  EXPECT_TRUE(Contains(DumpedBytes(dumps), Hex("D7 81 A2 A2 A6 96 99 84"))) << "the label shows";
  EXPECT_EQ((log.Text(".SYS") + dumps).find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace zeb
