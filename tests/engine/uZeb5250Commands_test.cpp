// The 5250 commands and orders beyond the basic screen: Roll, Erase to
// Address, Transparent Data, the alternate reads, Save and Restore Partial
// Screen, Read Screen with extended attributes, Write Error Code to Window,
// the structured fields, the control character's reset bits, and the
// negative response of a display station that lacks a function.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Tn5250Fixtures.h"
#include "engine/uZeb5250Stream.h"

namespace zeb {
namespace {

using test::Feed;
using test::Hex;
using test::Record5250;
using test::ToHex;

struct Station {
  Station() : stream(24, 0, 80) {
    stream.TerminalTypeName = "IBM-3179-2";
    sent.Hook(stream);
    Feed(stream, test::SignOnRecord());
  }
  TZeb5250display& d() { return stream.Display5250(); }
  int CellOf(int row, int col) { return (row - 1) * 80 + col - 1; }
  // What the station sends for one host record ("" for nothing).
  std::string Host(const std::string& data) {
    sent.records.clear();
    Feed(stream, Record5250(3, Hex(data)));
    return sent.Last();
  }
  std::string Aid(uint8_t aid) {
    sent.records.clear();
    stream.Aid = aid;
    stream.SendInput();
    return sent.Last();
  }
  void Key(int row, int col, std::string_view text) {
    d().PutKeyedText(CellOf(row, col), static_cast<int>(text.size()), text);
  }
  TZeb5250stream stream;
  test::TSentRecords sent;
};

// Negative responses: the error flag, no opcode, the SNA sense data.
const std::string kNotSupported = "00 0E 12 A0 00 00 04 80 00 00 10 03 01 01";
const std::string kParameterError = "00 0E 12 A0 00 00 04 80 00 00 10 05 00 00";

// Each case: the record after the sign-on screen, the answer, and the text
// of one row afterwards. A refused function ends the record: the "C1" that
// follows it is never written.
TEST(Tn5250Commands, EachCommandAndOrder) {
  struct Case {
    const char* name;  // and the 5494 rule it follows
    std::string data;
    std::string answer;
    int row;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Roll up one line within rows 1-3: row 2 moves up, row 3 is vacated",
       "04 11 00 00 11 02 01 C2 11 03 01 C3 04 23 01 01 03", "", 1, "B"},
      {"Roll down two lines within rows 2-4", "04 11 00 00 11 02 01 C2 04 23 82 02 04", "", 4, "B"},
      {"Roll down: the top rows vacated", "04 11 00 00 11 02 01 C2 04 23 82 02 04", "", 2, ""},
      {"Roll with the top row below the bottom row", "04 23 01 05 02 04 11 00 00 C1",
       kParameterError, 1, std::string(35, ' ') + "Sign On"},
      {"Erase to Address: from the write position to the address, inclusive",
       "04 11 00 00 11 03 01 C1 C2 C3 C4 11 03 02 03 03 03 02 FF C5", "", 3, "A  E"},
      {"Erase to Address with a length byte of 7", "04 11 00 00 11 03 01 03 03 03 07 C1",
       kParameterError, 3, ""},
      {"Erase to Address backwards", "04 11 00 00 11 03 05 03 03 01 02 FF C1", kParameterError, 3,
       ""},
      {"Transparent Data: its bytes are characters", "04 11 00 00 11 03 01 10 00 02 C1 C2 C3", "",
       3, "ABC"},
      {"Write Extended Attribute on a display without extended attributes",
       "04 11 00 00 11 03 01 12 01 20 C1", kNotSupported, 3, ""},
      {"Write Data Structured Field: Create Window on a display without windows",
       "04 11 00 00 11 03 01 15 00 09 D9 51 00 00 05 00 10 C1", kNotSupported, 3, ""},
      {"Write Data Structured Field: Define Selection Field",
       "04 11 00 00 11 03 01 15 00 06 D9 50 00 00 C1", kNotSupported, 3, ""},
      {"Write Data Structured Field: Remove All GUI Constructs is taken",
       "04 11 00 00 11 03 01 15 00 04 D9 5F C1", "", 3, "A"},
      {"Write Data Structured Field longer than the record", "04 11 00 00 15 00 40 D9 51",
       kParameterError, 3, ""},
      {"Copy to Printer without a printer", "04 16 04 11 00 00 11 03 01 C1", kNotSupported, 3, ""},
      {"Write Single Structured Field other than the query", "04 F4 00 06 D9 72 00 00",
       kNotSupported, 3, ""},
      {"Write Structured Field other than the query", "04 F3 00 06 D9 72 00 00", kNotSupported, 3,
       ""},
      {"Write Error Code to Window with its end column before its start", "04 22 10 02 C5",
       kParameterError, 3, ""},
  };
  for (const Case& c : cases) {
    zebtest::LogCapture log(0);
    Station s;
    EXPECT_EQ(s.Host(c.data), c.answer.empty() ? "" : c.answer + "") << c.name;
    EXPECT_EQ(test::RowText(s.d(), c.row), c.text) << c.name;
    EXPECT_EQ(s.d().FormatCount(), 2) << c.name;
  }
}

TEST(Tn5250Commands, QueryThroughWriteSingleStructuredField) {
  Station s;
  const std::string wsf = s.Host("04 F3 00 05 D9 70 00");
  EXPECT_EQ(s.Host("04 F4 00 05 D9 70 00"), wsf);
  EXPECT_NE(wsf.find("88 00 3A D9 70 80"), std::string::npos);
}

TEST(Tn5250Commands, WriteErrorCodeToWindow) {
  Station s;
  EXPECT_EQ(s.Host("04 22 02 4F C5 99 99 96 99"), "");
  EXPECT_EQ(s.stream.MessageText, "Error");
  EXPECT_TRUE(s.stream.ErrorState);
}

// Read MDT Alternate sends nulls as nulls; Read MDT Fields as blanks. Read
// Immediate Alternate answers at once.
TEST(Tn5250Commands, AlternateReadsKeepNulls) {
  Station s;
  s.Key(6, 53, std::string("A\0B", 3));
  s.Host("04 52 00 00");
  EXPECT_EQ(s.Aid(0xF1), "00 13 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 C1 40 C2");
  s.Host("04 82 00 00");
  EXPECT_EQ(s.Aid(0xF1), "00 13 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 C1 00 C2");
  EXPECT_EQ(s.Host("04 83"), "00 13 12 A0 00 00 04 00 00 03 06 35 00 11 06 35 C1 00 C2");
}

// Save Partial Screen answers with a Restore Partial Screen command that
// brings back the rectangle and the keyed data of the fields in it, MDT on.
TEST(Tn5250Commands, SaveAndRestorePartialScreen) {
  Station s;
  s.Key(6, 53, "XYZ");
  const std::string saved = s.Host("04 03 00 06 10 02 40");
  ASSERT_EQ(saved.substr(27, 2), "04") << "the Save Screen opcode: " << saved;
  // The saved data, as the host hands them back.
  std::vector<uint8_t> image = Hex(saved);
  image.erase(image.begin(), image.begin() + 10);  // the header
  ASSERT_EQ(ToHex({image.begin(), image.begin() + 2}), "04 13");
  // The host nulls every field and writes over the rectangle, then restores.
  s.Host("04 11 E0 00 11 06 10 C1 C1 C1 C1 C1");
  EXPECT_EQ(test::RowText(s.d(), 6), std::string(15, ' ') + "AAAAA");
  EXPECT_EQ(s.d().Entry(1)->Modified, 0);
  std::string restore = ToHex(image) + " 04 52 00 00";
  EXPECT_EQ(s.Host(restore), "");
  EXPECT_EQ(test::RowText(s.d(), 6), std::string(16, ' ') + "User" + std::string(32, ' ') + "XYZ");
  EXPECT_EQ(s.d().Entry(1)->Modified, 1);
  EXPECT_EQ(s.Aid(0xF1), "00 13 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 E7 E8 E9");
  // A rectangle off the screen, and a damaged image, are refused.
  EXPECT_EQ(s.Host("04 03 00 18 01 02 50"), kParameterError + "");
  image[2] ^= 0x01;
  EXPECT_EQ(s.Host(ToHex(image)), kParameterError + "");
}

TEST(Tn5250Commands, ReadScreenExtendedIsTheScreenImage) {
  Station s;
  const std::string plain = s.Host("04 62");
  EXPECT_EQ(s.Host("04 64"), plain);
  EXPECT_EQ(plain.substr(21, 8), "00 00 08") << plain;
}

// Control character 1's reset bits on an entry with MDT on (keyed "XY")
// and one without (the host's "HD").
TEST(Tn5250Commands, ControlCharacterResets) {
  struct Case {
    uint8_t cc1;
    std::string user, password;
    int userMdt;
  };
  const Case cases[] = {
      {0x00, "XY", "HD", 1}, {0x20, "XY", "HD", 1}, {0x40, "XY", "HD", 0}, {0x60, "XY", "HD", 0},
      {0x80, "", "HD", 1},   {0xA0, "", "HD", 0},   {0xC0, "", "", 0},     {0xE0, "", "", 0},
  };
  for (const Case& c : cases) {
    Station s;
    s.Host("04 11 00 00 11 07 35 C8 C4");
    s.Key(6, 53, "XY");
    char cc[8];
    std::snprintf(cc, sizeof cc, "%.2X", c.cc1);
    s.Host(std::string("04 11 ") + cc + " 08 11 0A 01 C1");
    const auto text = [&](int slot) {
      std::string t;
      for (uint8_t b : s.d().Entry(slot)->Data)
        if (b > ' ') t += static_cast<char>(b);
      return t;
    };
    EXPECT_EQ(text(1), c.user) << std::hex << int{c.cc1};
    EXPECT_EQ(text(2), c.password) << std::hex << int{c.cc1};
    EXPECT_EQ(s.d().Entry(1)->Modified, c.userMdt) << std::hex << int{c.cc1};
    EXPECT_EQ(test::RowText(s.d(), 6).find("XY") != std::string::npos, !c.user.empty());
  }
}

}  // namespace
}  // namespace zeb
