#include "engine/uZeb3270stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/TraceRecords.h"

namespace zeb {
namespace {

using test::Hex;
using test::HexLower;
using Bytes = std::vector<uint8_t>;

// A stream with its send function captured.
struct Fixture {
  explicit Fixture(int rows = 24, int cols = 80, bool tn3270e = false) : s(rows, 0, cols) {
    s.TN3270EMode = tn3270e;
    s.SendProc = [this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); };
  }
  void Feed(const Bytes& record) {
    s.AddData(record.data(), record.size());
    s.ProcessData();
  }
  void Feed(const std::string& hex) { Feed(Hex(hex)); }
  TZeb3270display& d() { return s.Display3270(); }
  // Row r (1-based) as shown: nulls and attribute cells as blanks.
  std::string Row(int r) {
    std::string out;
    for (int c = 0; c < d().Columns(); ++c) {
      const uint8_t ch = d().Chars[(r - 1) * d().Columns() + c];
      out += ch < 2 ? ' ' : static_cast<char>(ch);
    }
    return out;
  }
  // The rows (1-based) that hold anything but blanks.
  std::vector<int> FilledRows() {
    std::vector<int> rows;
    for (int r = 1; r <= d().Rows(); ++r)
      if (Row(r).find_first_not_of(' ') != std::string::npos) rows.push_back(r);
    return rows;
  }
  TZeb3270stream s;
  std::vector<Bytes> sent;
};

TEST(Stream3270, BufferAddresses) {
  struct Case {
    const char* addr;
    int cell;
  } cases[] = {{"4040", 0}, {"0000", 0}, {"c150", 80}, {"077f", 1919}, {"5cf0", 1840}};
  for (const Case& c : cases) {
    Fixture f;
    f.Feed(std::string("f5c311") + c.addr + "c1");
    EXPECT_EQ(f.d().Chars[c.cell], 'A') << c.addr;
  }
}

TEST(Stream3270, RepeatToAddressWrapsAndFillsAllWhenStopEqualsStart) {
  struct Case {
    const char* record;
    std::vector<int> rows;
    char ch;
  } cases[] = {
      {"f5c3115cf03cc150e7", {1, 24}, 'X'},
      {"f5c311c1503cc150e8", {}, 'Y'},  // all 24 rows
      {"f5c311c1503c5cf0e8", {}, 'Y'},  // rows 2-23
  };
  std::vector<int> all, middle;
  for (int r = 1; r <= 24; ++r) all.push_back(r);
  for (int r = 2; r <= 23; ++r) middle.push_back(r);
  cases[1].rows = all;
  cases[2].rows = middle;
  for (const Case& c : cases) {
    Fixture f;
    f.Feed(c.record);
    EXPECT_EQ(f.FilledRows(), c.rows) << c.record;
    for (int r : c.rows) EXPECT_EQ(f.Row(r), std::string(80, c.ch)) << c.record << " row " << r;
  }
}

// Only IC moves the cursor: Erase/Write puts it at address 0, a Write
// leaves it where it stood (the operator's place), an unprotected field
// does not draw it.
TEST(Stream3270, CursorPlacementAndKeyboardRestore) {
  struct Case {
    const char* record;
    int before;  // the cursor before the record
    int cursor;
    bool unlocked;
  } cases[] = {
      {"f5c3 11c150 1d40", 500, 0, true},
      {"f1c3 11c150 1d40", 500, 500, true},
      {"f1c3 11c150 1d40 11c1d4 13", 500, 84, true},
      {"f5c3 11c150 1d40 11c260 1d40 11c1d4 13 11c5f0", 7, 84, true},
      {"7ec3 11c150 1d40", 500, 0, true},
      // the first write unlocks the keyboard whatever its WCC (later
      // writes: KeyboardLockAcrossWrites)
      {"f100 11c150 1d60", 0, 0, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.d().SetCursor(c.before);
    std::string hex = c.record;
    std::erase(hex, ' ');
    f.Feed(hex);
    EXPECT_EQ(f.d().Cursor(), c.cursor) << c.record;
    EXPECT_EQ(f.s.StatusText.empty(), c.unlocked) << c.record;
  }
}

// The lock through a connection: "SYSTEM" from the connect until the host's
// first write, whatever its WCC; "SENDING" from an AID until a keyboard
// restore, which a write without restore does not end; a host's Read leaves
// the lock as it stands. Steps: a host record in hex, or "AID" for Enter.
TEST(Stream3270, KeyboardLockAcrossWrites) {
  const std::string screen = "f5c3 11c150 1d40 13";  // restore, one input field
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* status;  // the stream's status after the last step
  } cases[] = {
      {"after the connect", {}, "SYSTEM"},
      {"first Write, WCC 00", {"f100 11c150 c1"}, ""},
      {"first Erase/Write Alternate, WCC 85 (alarm, reset MDT)", {"7e85 11c150 1d40 13"}, ""},
      {"first write inside an Outbound 3270DS structured field",
       {"f3 0006 40 00 f1 c0 0005 01 ff 02"},
       ""},
      {"a BIND leaves the connect's lock to the first write", {"BIND"}, "SYSTEM"},
      {"a BIND, then the first write", {"BIND", "f100"}, ""},
      {"a later write without restore leaves the keyboard free", {screen, "f100 11c1d4 c1"}, ""},
      {"an AID locks", {screen, "AID"}, "SENDING"},
      {"a write without restore after an AID keeps the lock",
       {screen, "AID", "f100 11c1d4 c1", "f5c1 11c150 1d40"},
       "SENDING"},
      {"a keyboard restore ends it", {screen, "AID", "f100", "f1c2"}, ""},
      {"so does Erase All Unprotected", {screen, "AID", "6f"}, ""},
      {"a host's Read Modified leaves the keyboard free", {screen, "f6"}, ""},
      {"and the AID's lock in place", {screen, "AID", "f6"}, "SENDING"},
      {"a record without a command (text mode) unlocks", {"c8c9"}, ""},
  };
  const std::string bind = "0300000000 31010303b1903080000087870000028000000000 18502b507f 00";
  for (const Case& c : cases) {
    Fixture f(24, 80);
    f.s.Reset();
    for (std::string step : c.steps) {
      if (step == "AID") {
        f.s.Aid = aid::kEnter;
        f.s.SendInput();
        continue;
      }
      f.s.TN3270EMode = step == "BIND";
      if (step == "BIND") step = bind;
      std::erase(step, ' ');
      f.Feed(step);
      f.s.TN3270EMode = false;
    }
    EXPECT_EQ(f.s.StatusText, c.status) << c.name;
  }
  // The display shows the lock while the host writes; the settled status
  // reaches it when the transport publishes it after the quiet time.
  Fixture f;
  f.s.Reset();
  f.Feed("f5c3");
  f.d().SetStatus("");
  f.Feed("f10011c150c1");
  EXPECT_EQ(f.d().StatusText(), "SYSTEM");
  EXPECT_EQ(f.s.StatusText, "");
}

TEST(Stream3270, ReadModifiedAnswers) {
  // One unprotected field at 81..; "ab" typed, then nulls.
  const std::string screen = "f5c311c1501d4013";
  struct Case {
    uint8_t aid;
    const char* sent;
  } cases[] = {
      {aid::kEnter, "7dc1d311c1d18182"},
      {0xF1, "f1c1d311c1d18182"},
      {aid::kPA1, "6c"},
      {aid::kClear, "6d"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Feed(screen);
    f.d().WriteFieldText(81, 79, "ab");
    f.d().SetCursor(83);
    f.s.Aid = c.aid;
    f.s.SendInput();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(HexLower(f.sent[0]), c.sent);
    if (c.aid == aid::kClear) {
      EXPECT_EQ(f.d().Chars[81], 0);
      EXPECT_EQ(f.d().Cursor(), 0);
    }
  }
}

TEST(Stream3270, ModifiedFieldsInBufferOrderIncludingOneThatWraps) {
  // field at 0 (unprotected, MDT) and one at 1900 that wraps to the start
  Fixture g;
  g.Feed("f5c3");
  g.d().SetFieldAttribute(0, 0xC1);
  g.d().Chars[1] = 'A';
  g.d().SetFieldAttribute(1900, 0xC1);
  g.d().Chars[1901] = 'B';
  g.d().Chars[1919] = 'C';
  g.s.DataStreamMode = true;
  g.s.Aid = aid::kEnter;
  g.s.SendInput();
  ASSERT_EQ(g.sent.size(), 1u);
  // 7d, cursor 0, SBA 1 "A", SBA 1901 "B" "C"
  EXPECT_EQ(HexLower(g.sent[0]),
            "7d4040"
            "1140c1"
            "c1"
            "115d6d"
            "c2c3");
}

// SBA to a cell, as hex.
std::string Sba(int cell) {
  static constexpr char kSix[] =
      "40c1c2c3c4c5c6c7c8c94a4b4c4d4e4f50d1d2d3d4d5d6d7d8d95a5b5c5d5e5f"
      "6061e2e3e4e5e6e7e8e96a6b6c6d6e6ff0f1f2f3f4f5f6f7f8f97a7b7c7d7e7f";
  return "11" + std::string(kSix + 2 * ((cell >> 6) & 63), 2) +
         std::string(kSix + 2 * (cell & 63), 2);
}

// A write spreads the flags and extended attributes of the attributes it
// places over their fields only: the fields it leaves alone keep theirs,
// and an attribute it writes over is gone (its cells join the field before,
// flags and all).
TEST(Stream3270, AttributesSpreadOverTheirOwnFieldsOnly) {
  Fixture g;
  // protected "HELLO" at 0, unprotected (reverse, via SFE) "WORLD" at 40
  g.Feed("f5c3" + Sba(0) + "1d60c8c5d3d3d6" + Sba(40) +
         "2902c04041f2"
         "e6d6d9d3c4");
  g.Feed("f1c3" + Sba(20) + "1d4d" + Sba(60) + "1d60" + Sba(60) + "e9");
  struct Case {
    int cell;
    uint8_t flags, ext;
  } cases[] = {
      {1, 0x10, 0},   // "H": protected, as before
      {19, 0x10, 0},  // the protected field now ends before 20
      {21, 0x07, 0},  // non-display with MDT from 20 on
      {39, 0x07, 0},
      {41, 0x00, 0x80},  // "W" keeps its field's flags and reverse
      {50, 0x00, 0x80},
      // 'Z' over the attribute placed at 60: the cells after it belong to
      // the field at 40 again, with the extended attribute the attribute at
      // 60 gave them before it went.
      {60, 0x00, 0},
      {61, 0x00, 0},
      {79, 0x00, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.d().CellFlags[c.cell], c.flags) << c.cell;
    EXPECT_EQ(g.d().ExtAttrs[c.cell], c.ext) << c.cell;
  }
  EXPECT_EQ(g.d().Chars[60], 'Z');
  EXPECT_FALSE(g.d().IsAttribute(60));
}

// An SBA into a field whose attribute this write placed: the characters
// written there take the field's extended attributes, and the cells the
// write did not reach take them when the write ends; an SBA into the middle
// of an older run takes that run's.
TEST(Stream3270, SetBufferAddressIntoAnExtendedAttributeRun) {
  Fixture g;
  // SFE reverse + red at 0, a protected field at 20, then back to 5
  g.Feed("f5c3" + Sba(0) + "290241f242f2" + Sba(20) + "1d60" + Sba(5) + "e7");
  // reverse 0x80 | red (2) << 3
  for (int cell : {1, 4, 5, 6, 19}) EXPECT_EQ(g.d().ExtAttrs[cell], 0x90) << cell;
  EXPECT_EQ(g.d().ExtAttrs[21], 0);
  // A later write into the middle of the run, with the colour changed by SA.
  g.Feed("f1c3" + Sba(10) +
         "e8"
         "2842f1"
         "e9");
  EXPECT_EQ(g.d().ExtAttrs[10], 0x90);  // 'Y' takes the run's
  EXPECT_EQ(g.d().ExtAttrs[11], 0x88);  // 'Z' reverse and blue
  EXPECT_EQ(g.d().ExtAttrs[12], 0x90);  // the rest stays
}

// A field that runs past the last cell wraps to the first: its flags go on
// there, its extended attribute does not.
TEST(Stream3270, FieldThatWrapsPastTheLastCell) {
  Fixture g;
  // SFE green, unprotected, at 1900 "AB"; a protected field at 100
  g.Feed("f5c3" + Sba(1900) +
         "2902c04042f4"
         "c1c2" +
         Sba(100) + "1d60");
  for (int cell : {1901, 1902, 1903, 1919}) {
    EXPECT_EQ(g.d().ExtAttrs[cell], 0x20) << cell;  // green (4) << 3
    EXPECT_EQ(g.d().CellFlags[cell], 0x00) << cell;
  }
  for (int cell : {0, 50, 99}) {
    EXPECT_EQ(g.d().ExtAttrs[cell], 0) << cell;
    EXPECT_EQ(g.d().CellFlags[cell], 0x00) << cell;
  }
  EXPECT_EQ(g.d().CellFlags[101], 0x10);
  // A second write protects the wrapping field: every cell of it follows.
  g.Feed("f1c3" + Sba(1900) + "1d60");
  for (int cell : {1901, 1919, 0, 99}) EXPECT_EQ(g.d().CellFlags[cell], 0x10) << cell;
}

TEST(Stream3270, EraseUnprotectedToAddressZeroErasesToTheLastCell) {
  Fixture g;
  g.Feed("f5c33c4040c1");      // every cell 'A', unformatted
  g.Feed("f1c311c150124040");  // EUA from row 2 to address 0
  EXPECT_EQ(g.FilledRows(), (std::vector<int>{1}));
}

// The full reply (uZeb3270Query_test compares it with s3270's field by
// field); sizes as sent, the colour pair FF FF doubled.
TEST(Stream3270, QueryReplies) {
  struct Case {
    int rows;
    bool handler;
    const char* wsf;
    size_t length;
  } cases[] = {
      {24, false, "f3000501ff02", 170},
      {24, true, "f3000501ff02", 183},
      {24, false, "f3000601ff0380", 170},
      {43, false, "f3000501ff02", 170},
  };
  for (const Case& c : cases) {
    Fixture f(c.rows);
    if (c.handler)
      f.s.StructuredFieldHandler = {&f, [](void*, std::span<const uint8_t>, Bytes&) {}};
    f.Feed(c.wsf);
    ASSERT_EQ(f.sent.size(), 1u) << c.wsf;
    const Bytes& q = f.sent[0];
    EXPECT_EQ(q.size(), c.length) << c.wsf;
    // Usable Area, after the Summary: width and height of the model's size
    const size_t at = 1 + q[2];
    EXPECT_EQ(HexLower(Bytes(q.begin() + at, q.begin() + at + 10)),
              "00178181010000" + std::string("50") + "00" + (c.rows == 43 ? "2b" : "18"));
  }
  Fixture model2;
  model2.Feed("f3000501ff02");
  EXPECT_EQ(HexLower(model2.sent[0]),
            "88"
            "000d818080818485868788a1a6"
            "0017818101000050001801000a02e50002006f090c0780"
            "0008818400078000"
            "001b81858200090c000000000700100002b900250100f103c30136"
            "00268186001000f4f1f1f2f2f3f3f4f4f5f5f6f6f7f7f8f8f9f9fafafbfbfcfcfdfdfefeffffffff"
            "000f81870500f0f1f1f2f2f4f4f8f8"
            "00078188000102"
            "001381a1000000000000000007a98582a299a5"
            "001181a600000b01000050001800500018");
}

TEST(Stream3270, RaisedErrors) {
  struct Case {
    bool tn3270e;
    const char* record;
    const char* what;
  } cases[] = {
      {false, "f3000502ff02", "unsupported WFS ID: 2"},
      {true, "0a00000000", "Invalid data-type in TN3270E Header"},
      {false, "f30003", "WSF too small"},
      {false, "f3000401ff", "WSF-RP too small"},
      {false, "f3000501fe02", "WSF-RP invalid PID"},
      {false, "f3000501ffff", "WSF-RP not a query op"},
      {false, "f3000540fff5", "WSF-OBDS invalid PID"},
      {false, "f300054000f2", "WSF-OBDS unsupported"},
  };
  for (const Case& c : cases) {
    Fixture f(24, 80, c.tn3270e);
    try {
      f.Feed(c.record);
      ADD_FAILURE() << c.record << " raised nothing";
    } catch (const EZeb3270Error& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    EXPECT_EQ(f.s.GetRecordLength(), 0u) << c.record << ": the record must be reset";
  }
}

TEST(Stream3270, ResponsesToTheHost) {
  struct Case {
    const char* record;
    std::vector<std::string> sent;
  } cases[] = {
      // ALWAYS-RESPONSE: positive response once the write is done
      {"0000020007f5c3", {"020000000700"}},
      // ERROR-RESPONSE and an address out of range: OPERATION-CHECK
      {"0000010002f5c31160ff", {"020001000202"}},
      // ERROR-RESPONSE and an unknown command: COMMAND-REJECT, screen untouched
      {"00000100027ffe", {"020001000200"}},
      // no response asked: nothing
      {"0000000002f5c31160ff", {}},
  };
  for (const Case& c : cases) {
    Fixture f(24, 80, true);
    f.Feed(c.record);
    std::vector<std::string> got;
    for (const Bytes& b : f.sent) got.push_back(HexLower(b));
    EXPECT_EQ(got, c.sent) << c.record;
    EXPECT_TRUE(f.FilledRows().empty()) << c.record;
  }
}

TEST(Stream3270, BindPresentationSpaceSizes) {
  // BIND bytes 20..24: default rows, cols, alternate rows, cols, PS usage
  struct Case {
    const char* sizes;
    int defRows, defCols, altRows, altCols;
  } cases[] = {
      {"18502b507e", 24, 80, 24, 80},
      {"18502b507f", 24, 80, 43, 80},
      {"0000000001", 12, 40, 12, 40},
      {"0000000002", 24, 80, 24, 80},
      {"0000000003", 24, 80, 43, 80},
      {"18500000"
       "00",
       24, 80, 24, 80},
      {"3cc83cc87f", 24, 80, 43, 80},  // 60 x 200 refused
      {"1800180000", 24, 80, 43, 80},  // 0 columns refused
  };
  for (const Case& c : cases) {
    Fixture f(43, 80, true);
    f.Feed(std::string("0300000000"
                       "31010303b1903080000087870000028000000000") +
           c.sizes + "00");
    EXPECT_EQ(f.s.DefaultRows, c.defRows) << c.sizes;
    EXPECT_EQ(f.s.DefaultColumns, c.defCols) << c.sizes;
    EXPECT_EQ(f.s.AltRows, c.altRows) << c.sizes;
    EXPECT_EQ(f.s.AltColumns, c.altCols) << c.sizes;
    EXPECT_EQ(f.s.SessionState, ssLuLu);
  }
}

// The planes hold the screen shown, no more: they follow Erase/Write
// Alternate to the larger size and a BIND's sizes beyond the model's, and a
// write reaches the last cell of each, with its fields spread there.
TEST(Stream3270, PlanesFollowTheScreenSize) {
  Fixture f(43, 80, true);
  const auto planes = [&] { return f.d().Chars.size(); };
  f.Feed(
      "00000000"
      "00f5c3");  // Erase/Write: 24 x 80
  EXPECT_EQ(planes(), 24 * 80 + 1u);
  // Erase/Write Alternate: 43 x 80; a field at the last cell wraps to 0.
  f.Feed(
      "0000000000"
      "7ec3" +
      Sba(3438) + "1d60c1" + Sba(10) + "1d40");
  EXPECT_EQ(f.d().CellCount(), 3440);
  EXPECT_EQ(planes(), 3440 + 1u);
  EXPECT_EQ(f.d().Chars[3439], 'A');
  EXPECT_EQ(f.d().CellFlags[5], 0x10);  // protected, from the field at 3438
  EXPECT_EQ(f.d().CellFlags[11], 0x00);
  // A BIND for 27 x 132 on both sizes: past the model's 3440 cells.
  f.Feed(std::string("0300000000"
                     "31010303b1903080000087870000028000000000") +
         "1b841b847e00");
  f.Feed(
      "0000000000"
      "7ec3"
      "3c4040c1");  // RA to address 0: every cell 'A'
  EXPECT_EQ(f.d().CellCount(), 27 * 132);
  EXPECT_EQ(planes(), 27 * 132 + 1u);
  EXPECT_EQ(f.d().Chars[27 * 132 - 1], 'A');
}

TEST(Stream3270, ReadBufferOfAFullLargeScreen) {
  Fixture f(27, 132);
  f.Feed("7ec33c4040ff");
  f.Feed("f2");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].size(), 3 + 2 * 3564u);  // 0xFF doubled
}

// A host that writes a screen larger than the model's (an Erase/Write
// Alternate of a 43-row logon to a 24-row model): the write ends at the
// address past the buffer, what came before it stays, and the address is
// kept with the buffer's size until the next connect. The same write fits a
// 43-row model.
TEST(Stream3270, WritePastTheBufferIsKeptUntilTheNextConnect) {
  // EWA, WCC, SBA R2C1 "A", SBA R43C60, SF protected, "RU"
  const std::string logon = "0dc3 11c150 c1 11f55b 1d60 d9e4";
  Fixture small;
  small.Feed(logon);
  EXPECT_EQ(small.s.Overflow.address, 42 * 80 + 59);
  EXPECT_EQ(small.s.Overflow.rows, 24);
  EXPECT_EQ(small.s.Overflow.columns, 80);
  EXPECT_EQ(small.Row(2).substr(0, 2), "A ");
  small.Feed("f1c3 11c150 c2 11f55b");  // a later one does not replace the first
  EXPECT_EQ(small.Row(2).substr(0, 2), "B ");
  EXPECT_EQ(small.s.Overflow.address, 42 * 80 + 59);
  small.s.Reset();
  EXPECT_LT(small.s.Overflow.address, 0);

  Fixture large(43, 80);
  large.Feed(logon);
  EXPECT_LT(large.s.Overflow.address, 0);
  EXPECT_EQ(large.Row(43).substr(60, 2), "RU");
}

TEST(Stream3270, TextModeForRecordsWithoutCommand) {
  Fixture f(24, 80, true);
  f.Feed(
      "0700000000"
      "c8c9"
      "15"
      "d6d2");  // SSCP-LU data: "HI" NL "OK"
  EXPECT_EQ(f.Row(1).substr(0, 2), "HI");
  EXPECT_EQ(f.Row(2).substr(0, 2), "OK");
  EXPECT_EQ(f.s.SessionState, ssSscpLu);
  EXPECT_TRUE(f.s.StatusText.empty());
  EXPECT_EQ(f.d().Cursor(), 82);
}

// Bad host data of the peer's test collection: each record ends the write,
// asks for OPERATION-CHECK, and leaves the session running.
TEST(Stream3270, PeerFixturesOfBadData) {
  const std::string dir = std::string(ZEB_PEER_DATA_DIR) + "/x3270-traces/";
  const char* names[] = {"short_eua",     "short_ge",       "short_mf_attr",   "short_mf_count",
                         "short_ra_addr", "short_ra_char",  "short_sa",        "short_sba",
                         "short_sf",      "short_sfe_attr", "short_sfe_count", "invalid_sba",
                         "invalid_eua",   "invalid_ra"};
  for (const char* name : names) {
    const std::string path = dir + "b3270_Test_" + name + ".trc";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data at " << dir;
    Fixture f(43, 80, true);
    std::vector<std::string> got;
    for (const auto& rec : testing::ReadHostRecords(path)) {
      f.s.TN3270EMode = rec.tn3270e;
      f.sent.clear();
      f.Feed(rec.bytes);
      if (!rec.bytes.empty() && rec.bytes[0] == 0x00 && rec.bytes.size() > 6 &&
          rec.bytes[5] != 0xF3)
        for (const Bytes& b : f.sent) got.push_back(HexLower(b));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"020001000202"})) << name;
  }
  const std::string path = dir + "b3270_Test_invalid_command.trc";
  Fixture f(43, 80, true);
  for (const auto& rec : testing::ReadHostRecords(path)) {
    f.s.TN3270EMode = rec.tn3270e;
    f.sent.clear();
    f.Feed(rec.bytes);
  }
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(HexLower(f.sent[0]), "020001000200");
  EXPECT_TRUE(f.FilledRows().empty());
}

// Reads in the three reply modes give back every extended attribute the
// screen was written with (trailing nulls left off): the field's colours,
// background, highlighting and character set in SFE; each character's own
// (what SA gave it, kept across SBA and SF to the end of the write) as SA
// orders where they change; every character of the APL set after GE. These
// are s3270 4.1's answers to the same records but for that GE, which s3270
// leaves off a character that a character set attribute put in the set.
TEST(Stream3270, ReadsInEveryReplyMode) {
  const std::string screen =
      "f5c3 2907c040 41f2 42f4 45f1 43f1 c104 c201 c1c2 2842f2 c3 2845f3 c4 2843f1 c5 2841f8 c6 "
      "280000 c7 1d60 c8 0841 c9 2842f5 d1 1dc1 d2 d3";
  const std::string twoFields = "f5c3 1dc1 2842f5 d2 d3 1d60 1dc1 d4 1d60";
  // Values outside the sets: combined highlighting, a colour below 0xF0, a
  // character set not loaded, normal highlighting for a character.
  const std::string odd =
      "f5c3 2902c040 41f9 c1 2902c040 41fc c1 2902c040 4201 c1 2902c040 43f2 c1 2902c040 45f9 c1 "
      "2841fc c2 2841f0 c3 284201 c4 2843f2 c5 2841f3 c6";
  const std::string fieldMode = "f3 0005 09 00 00", extended = "f3 0005 09 00 01",
                    character = "f3 0009 09 00 02 41 42 43 45",
                    foregroundOnly = "f3 0006 09 00 02 42";
  struct Case {
    std::string screen, mode, read;
    const char* answer;
  } cases[] = {
      {screen, fieldMode, "f2", "6040401d4008c108c208c308c408c508c608c71d60c80841c9d11dc1d2d3"},
      {screen, extended, "f2",
       "6040402905c04042f445f141f243f108c108c208c308c408c508c608c72901c060c80841c9d12901c0c1d2d3"},
      {screen, character, "f2",
       "6040402905c04042f445f141f243f108c108c22842f208c32845f308c42843f108c52841f808c6284200284500"
       "28410028430008c72901c060c80841c92842f5d12901c0c1d2d32842"},
      {screen, foregroundOnly, "f2",
       "6040402905c04042f445f141f243f108c108c22842f208c308c408c508c628420008c72901c060c80841c928"
       "42f5d12901c0c1d2d32842"},
      {screen, character, "f6", "60404011404e2842f5d2d3"},
      {twoFields, character, "f6", "6040401140c12842f5d2d31140c5d4"},
      {odd, extended, "f2",
       "6040402902c04041f1c12902c04041f4c12901c040c12901c040c12902c04045f9c1c2c3c4c5c6"},
      {odd, character, "f2",
       "6040402902c04041f1c12902c04041f4c12901c040c12901c040c12902c04045f9c12841fcc2284100c3c4c5"
       "2841f3c62841"},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (std::string hex : {c.screen, c.mode, c.read}) {
      std::erase(hex, ' ');
      f.Feed(hex);
    }
    ASSERT_EQ(f.sent.size(), 1u) << c.mode << " " << c.read;
    Bytes answer = f.sent[0];
    while (!answer.empty() && answer.back() == 0) answer.pop_back();
    EXPECT_EQ(HexLower(answer), c.answer) << c.mode << " " << c.read;
  }
}

// A field's extended attributes are held only for the fields that have
// some. Fields written out of screen order, an SF placed over a field with
// values (the last one too), a Modify Field that adds one: Read Buffer in
// extended field mode gives each field its own; an Erase/Write lets them
// all go.
TEST(Stream3270, FieldValuesHeldForTheFieldsThatHaveThem) {
  Fixture f;
  // Cells 160 (red), 80 (green), 240 (blue), 200 (yellow), in that order.
  f.Feed(
      "f5c3 11c260 2902c06042f2 c2 11c150 2902c04042f4 c1 11c3f0 2902c06042f1 c3 "
      "11c3c8 2902c06042f6 c4");
  EXPECT_EQ(f.d().HeldFieldXaCount(), 4u);
  // Plain SFs at 160 and 240 (the last field with values); underscore
  // added to the field at 200.
  f.Feed("f1c3 11c260 1d60 11c3f0 1d60 11c3c8 2c01 41f4");
  f.Feed("f3000509 0001");
  f.Feed("f2");
  ASSERT_EQ(f.sent.size(), 1u);
  Bytes answer = f.sent[0];
  while (!answer.empty() && answer.back() == 0) answer.pop_back();
  auto nulls = [](int n) { return std::string(2 * static_cast<size_t>(n), '0'); };
  // Each field's SFE, then its character.
  EXPECT_EQ(HexLower(answer), "604040" + nulls(80) + "2902c04042f4c1" + nulls(78) + "2901c060c2" +
                                  nulls(38) + "2903c06042f641f4c4" + nulls(38) + "2901c060c3");
  f.Feed("f5c3 1d60");
  EXPECT_EQ(f.d().HeldFieldXaCount(), 0u);
}

// A model with a larger alternate screen holds the per-cell state of host
// writes for the screen the host uses: 24x80 until an Erase/Write Alternate
// asks for 27x132, which then stays for the next one.
TEST(Stream3270, PerCellWriteStateHeldForTheScreensShown) {
  Fixture f(27, 132);
  f.Feed("f5c3 11c150 1de8 c1");
  EXPECT_EQ(f.s.HeldCellCount(), 24u * 80u);
  // Cell 3500 of 3564 (row 27): a field that starts there, then text in it.
  f.Feed("7ec3 11f66c 1de8 c2c3");
  EXPECT_EQ(f.s.HeldCellCount(), 27u * 132u);
  EXPECT_EQ(f.Row(27).substr(3500 % 132, 3), " BC");
  f.Feed("f5c3 11c150 1de8 c1");
  EXPECT_EQ(f.s.HeldCellCount(), 27u * 132u);
}

// Every character of the APL set goes back after GE, in each reply mode and
// in each read (Read Buffer, Read Modified, the answer to an AID key),
// however it got into the set: a field's character set attribute (SFE
// 43=F1), a character's own (SA 43 F1) or GE. The same code of the base set
// goes back bare, so a host can tell the two apart in field mode too.
// Extended field and character modes keep the SFE pair and the SA orders.
TEST(Stream3270, ReadsPutGeBeforeEveryAplCharacter) {
  // Cell 0: SFE unprotected, modified, APL set; 1-2: A B of the APL set.
  // Cell 3: SF unprotected, modified; 4: base A; 5: APL A through SA;
  // 6: base A after SA 43 00; 7: APL A through GE. Cell 8: SF protected.
  const std::string screen = "f5c3 2902c0c143f1 c1c2 1dc1 c1 2843f1 c1 284300 c1 08c1 1d60";
  const std::string fieldMode = "f3 0005 09 00 00", extended = "f3 0005 09 00 01",
                    character = "f3 0009 09 00 02 41 42 43 45";
  struct Case {
    std::string mode, read;
    const char* answer;
  } cases[] = {
      {fieldMode, "f2", "604040 1dc1 08c1 08c2 1dc1 c1 08c1 c1 08c1 1d60"},
      {extended, "f2", "604040 2902c0c143f1 08c1 08c2 2901c0c1 c1 08c1 c1 08c1 2901c060"},
      {character, "f2",
       "604040 2902c0c143f1 08c1 08c2 2901c0c1 c1 2843f1 08c1 284300 c1 08c1 2901c060"},
      {fieldMode, "f6", "604040 1140c1 08c1 08c2 1140c4 c1 08c1 c1 08c1"},
      {extended, "f6", "604040 1140c1 08c1 08c2 1140c4 c1 08c1 c1 08c1"},
      {character, "f6", "604040 1140c1 08c1 08c2 1140c4 c1 2843f1 08c1 284300 c1 08c1"},
      {fieldMode, "enter", "7d4040 1140c1 08c1 08c2 1140c4 c1 08c1 c1 08c1"},
      {character, "enter", "7d4040 1140c1 08c1 08c2 1140c4 c1 2843f1 08c1 284300 c1 08c1"},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (std::string hex : {screen, c.mode}) {
      std::erase(hex, ' ');
      f.Feed(hex);
    }
    if (c.read == "enter") {
      f.s.Aid = aid::kEnter;
      f.s.SendInput();
    } else {
      f.Feed(c.read);
    }
    ASSERT_EQ(f.sent.size(), 1u) << c.mode << " " << c.read;
    Bytes answer = f.sent[0];
    while (!answer.empty() && answer.back() == 0) answer.pop_back();
    std::string want = c.answer;
    std::erase(want, ' ');
    EXPECT_EQ(HexLower(answer), want) << c.mode << " " << c.read;
  }
}

// The text of a field the user typed into goes back into the buffer cell by
// cell: a character of the APL set whose cell the text leaves as the field
// showed it (its ASCII likeness) stays that character and goes back after
// GE, whichever way it got into the set; a cell the user typed over, or
// erased, takes the text's character.
TEST(Stream3270, TypedFieldTextKeepsTheAplCharactersItLeaves) {
  // Cell 0: SF unprotected, modified; 1: GE A2 (a horizontal line, shown
  // '-'); 2: C5 of the APL set through SA (a corner, '+'); 3: base A;
  // 4: GE AD ('['); 5: GE C1 (no likeness, ' '); 6: base A. Cell 7: SFE
  // unprotected, modified, APL set; 8-9: C5 and A2 of the APL set. Cell 10:
  // SF protected.
  const std::string screen =
      "f5c3 1dc1 08a2 2843f1 c5 284300 c1 08ad 08c1 c1 2902c0c143f1 c5 a2 1d60";
  struct Case {
    int start, count;
    const char* text;
    const char* answer;  // Read Modified in field mode
  } cases[] = {
      {1, 6, "-+A[ A", "604040 1140c1 08a2 08c5 c1 08ad 08c1 c1 1140c8 08c5 08a2"},
      {1, 6, "-+A[ Z", "604040 1140c1 08a2 08c5 c1 08ad 08c1 e9 1140c8 08c5 08a2"},
      {1, 6, "-+AQ A", "604040 1140c1 08a2 08c5 c1 d8 08c1 c1 1140c8 08c5 08a2"},
      {1, 6, "-", "604040 1140c1 08a2 1140c8 08c5 08a2"},
      {8, 2, "+Z", "604040 1140c1 08a2 08c5 c1 08ad 08c1 c1 1140c8 08c5 e9"},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::string hex = screen;
    std::erase(hex, ' ');
    f.Feed(hex);
    f.d().WriteFieldText(c.start, c.count, c.text);
    f.Feed("f6");
    ASSERT_EQ(f.sent.size(), 1u) << c.text;
    std::string want = c.answer;
    std::erase(want, ' ');
    EXPECT_EQ(HexLower(f.sent[0]), want) << c.text;
  }
}

}  // namespace
}  // namespace zeb
