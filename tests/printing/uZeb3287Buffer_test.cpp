// The 3270-data printer: host Write records in, printed text out.
#include "printing/uZeb3287Buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/ScsBytes.h"

namespace zeb {
namespace {

using test::Cp037;
using test::Lines;
using test::Scs;

struct TCase {
  const char* name;
  std::vector<std::string> records;  // Scs notation: characters in CP037, <hex> raw
  std::string expected;              // Lines notation, the whole document
};

std::string Print(const std::vector<std::string>& records) {
  TZeb3287Buffer buffer(Cp037().ebcdicToAnsi);
  for (const std::string& r : records) {
    const std::vector<uint8_t> bytes = Scs(r);
    EXPECT_EQ(buffer.Process(bytes), TZeb3287Buffer::TResult::Ok) << r;
  }
  buffer.EndDocument();
  return buffer.TakeText();
}

// WCC C3/C8: unformatted, without/with start print. D8, E8, F8: formatted
// at 40, 64 and 80 characters a line, with start print. F1 Write, F5
// Erase/Write, 7E Erase/Write Alternate.
//
// Every case but the last three prints what pr3287 4.1 prints for the same
// records, sent as 3270-DATA records of one job ended by PRINT-EOJ (with LF
// for CR LF). pr3287 differs on those three: it prints GE characters from
// its APL set (a Latin-1 text has no room for them), and it prints a
// non-display field of unformatted data.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"unformatted, printed at the end of the document", {"<F1 C3>ABC<15>DEF"}, "ABC\nDEF\n"},
      {"NL at the end leaves an empty line", {"<F1 C8>A<15 15>B<15>"}, "A\n\nB\n\n"},
      {"NL alone", {"<F1 C8 15>"}, "\n\n"},
      {"CR overprints, blanks keep what is there", {"<F1 C8>ABC<0D>X Y<15>Z"}, "XBY\nZ\n"},
      {"CR at the start of the line", {"<F1 C8 0D>AB<0D 0D>  C"}, "ABC\n"},
      {"CR after trailing blanks", {"<F1 C8>AB  <0D>CD"}, "CD  \n"},
      {"unformatted lines keep trailing blanks", {"<F1 C8>A   <15>B  "}, "A   \nB  \n"},
      {"FF is written and starts a line", {"<F1 C8>A<0C>B<15 0C>"}, "A\fB\n\f\n"},
      {"CR after FF returns to the new line", {"<F1 C8>A<0C>BC<0D>X"}, "A\fXC\n"},
      {"FF at the end", {"<F1 C8>A<0C>"}, "A\f\n"},
      {"FF EM at the end owes no line end", {"<F1 C8>A<0C 19>"}, "A\f"},
      {"FF EM before more", {"<F1 C8>A<0C 19>B"}, "A\fB\n"},
      {"NL EM owes no line end", {"<F1 C8>A<15 19>"}, "A\n"},
      {"EM owes no line end", {"<F1 C8>A<19>"}, "A\n"},
      {"EM, then a print", {"<F1 C8>A<15 19>", "<F1 C8>B"}, "A\nB\n"},
      {"EM ends the line", {"<F1 C8>AB<19>CD<15>EF", "<F1 C8>GH"}, "AB\nCD\nEFGH\n"},
      {"EM without start print", {"<F1 C3>AB<19>CD", "<F1 C3>GH"}, "AB\nCDGH\n"},
      {"a line breaks after 132 characters",
       {"<F1 C8>" + std::string(140, 'X')},
       std::string(132, 'X') + "\n" + std::string(8, 'X') + "\n"},
      {"NL right after 132 characters",
       {"<F1 C8>" + std::string(132, 'X') + "<15>Y"},
       std::string(132, 'X') + "\nY\n"},
      {"the column goes on across prints",
       {"<F1 C8>" + std::string(130, 'X'), "<F1 C8>YYYY"},
       std::string(130, 'X') + "YY\nYY\n"},
      {"SBA fills blanks forward and never goes back",
       {"<F1 C8>AB<11 40 50>CD<11 40 C2>EF"},
       "AB" + std::string(14, ' ') + "CDEF\n"},
      {"SF takes a cell", {"<F1 C8>A<1D 40>B"}, "A B\n"},
      {"RA, DUP, FM, SUB and NUL", {"<F1 C8>A<3C 40 C5>*B<1C 1E 3F 00>C"}, "A****B*;  C\n"},
      {"Write goes on where the last one ended", {"<F1 C3>FIRST", "<F1 C3>SEC"}, "FIRSTSEC\n"},
      {"a print clears the buffer and starts it again", {"<F1 C8>AB", "<F1 C8>CD"}, "ABCD\n"},
      {"Erase/Write prints the buffer and ends the line",
       {"<F5 C3>FIRST", "<F5 C3>SECOND"},
       "FIRST\nSECOND\n"},
      {"Erase/Write after a printed line", {"<F5 C8>A", "<F5 C8>B"}, "A\nB\n"},
      {"Erase/Write after NL gives an empty line", {"<F1 C3>A<15>", "<F5 C3>B"}, "A\n\nB\n"},
      {"Erase/Write keeps unformatted blanks",
       {"<F1 C3>A<11 40 50>", "<F5 C8>B"},
       "A" + std::string(15, ' ') + "\nB\n"},
      {"an empty erase adds no line", {"<F5 C8>A", "<F5 C3>", "<F5 C8>B"}, "A\nB\n"},
      {"erases with nothing printed add nothing", {"<F5 C3>", "<F5 C3>", "<F5 C8>B"}, "B\n"},
      {"the end after an erase adds no line", {"<F5 C8>A", "<F5 C3>"}, "A\n"},
      {"Erase/Write Alternate", {"<F1 C3>A", "<7E C3>B"}, "A\nB\n"},
      {"formatted 40: rows, all-null rows skipped",
       {"<F5 D8 11 C1 F0>ROW1<11 C2 60>R2"},
       std::string(32, ' ') + "ROW1\nR2\n"},
      {"formatted 64",
       {"<F5 E8 11 40 40>" + std::string(70, 'A')},
       std::string(64, 'A') + "\n" + std::string(6, 'A') + "\n"},
      {"formatted 80",
       {"<F5 F8 11 40 40>" + std::string(90, 'A')},
       std::string(80, 'A') + "\n" + std::string(10, 'A') + "\n"},
      {"formatted: nulls print as blanks, trailing blanks cut, FF written",
       {"<F5 D8 11 40 C5>X<11 40 D0>Y   <11 C1 50 0C>Z"},
       "     X          Y\n\f Z\n"},
      {"formatted FF", {"<F5 D8>A<0C>B"}, "A\f B\n"},
      {"formatted NL is a blank", {"<F5 D8>A<15>B"}, "A B\n"},
      {"formatted non-display field prints blanks",
       {"<F5 D8>A<1D 4C>SECRET<1D 40>B"},
       "A        B\n"},
      {"formatted blanks of the last row lead the next print",
       {"<F5 D8>A<11 40 78> ", "<F1 D8>C"},
       "A\n" + std::string(17, ' ') + "C\n"},
      {"formatted prints go on in the same line", {"<F5 D8>AB", "<F1 D8>CD"}, "ABCD\n"},
      // pr3287 differs from here on.
      {"GE prints a blank", {"<F1 C8>A<08 AD>B"}, "A B\n"},
      {"unformatted non-display field prints blanks",
       {"<F1 C8>A<1D 4C>SECRET<1D 40>B"},
       "A        B\n"},
      {"SFE non-display", {"<F5 D8>A<29 02 41 F1 C0 4C>SECRET<1D 40>B"}, "A        B\n"},
  };
  return cases;
}

TEST(TZeb3287Buffer, PrintsLikeA3287) {
  for (const TCase& c : Cases()) {
    EXPECT_EQ(Print(c.records), Lines(c.expected)) << c.name;
  }
}

TEST(TZeb3287Buffer, CommandsTakenAndRejected) {
  struct TCommand {
    uint8_t code;
    bool accepted;
  };
  const TCommand commands[] = {
      {0x01, true},  {0xF1, true},  {0x05, true},  {0xF5, true},  {0x0D, true},  {0x7E, true},
      {0x0F, true},  {0x6F, true},  {0x11, true},  {0xF3, true},  {0x03, true},  {0x02, false},
      {0xF2, false}, {0x06, false}, {0xF6, false}, {0x0E, false}, {0x6E, false}, {0x99, false},
  };
  for (const TCommand& c : commands) {
    TZeb3287Buffer buffer(Cp037().ebcdicToAnsi);
    const std::vector<uint8_t> record = {c.code, 0xC8, 0xC1};
    EXPECT_EQ(TZeb3287Buffer::Accepts(c.code), c.accepted) << int(c.code);
    EXPECT_EQ(buffer.Process(record) == TZeb3287Buffer::TResult::Ok, c.accepted) << int(c.code);
  }
  // WSF and NOP print nothing; EAU prints what the buffer held.
  EXPECT_EQ(Print({"<F3 00 05 01 FF 02>", "<03>"}), "");
  EXPECT_EQ(Print({"<F1 C3>A", "<6F>", "<F1 C3>B"}), Lines("A\nB\n"));
  EXPECT_EQ(Print({"<F1 C3>"}), "") << "a Write without data gives no text";
}

// Hostile records: nothing is written outside the buffer, the problem is
// reported for the log, and the next record still prints.
TEST(TZeb3287Buffer, BrokenOrders) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"SBA cut", "<F1 C8>A<11 40>"},
      {"RA cut", "<F1 C8>A<3C 40 C5>"},
      {"RA with GE cut", "<F1 C8>A<3C 40 C5 08>"},
      {"SFE count past the end", "<F1 C8>A<29 05 C0>"},
      {"MF count past the end", "<F1 C8>A<2C 7F C0 40>"},
      {"SF cut", "<F1 C8>A<1D>"},
      {"GE cut", "<F1 C8>A<08>"},
      {"EUA cut", "<F1 C8>A<12 40>"},
      {"SA cut", "<F1 C8>A<28 42>"},
  };
  for (const auto& [name, record] : cases) {
    TZeb3287Buffer buffer(Cp037().ebcdicToAnsi);
    EXPECT_EQ(buffer.Process(Scs(record)), TZeb3287Buffer::TResult::Ok) << name;
    EXPECT_FALSE(buffer.Problem().empty()) << name;
    EXPECT_EQ(buffer.Process(Scs("<F1 C8>B")), TZeb3287Buffer::TResult::Ok) << name;
    EXPECT_TRUE(buffer.Problem().empty()) << name;
    buffer.EndDocument();
    EXPECT_EQ(buffer.TakeText(), Lines("AB\n")) << name;
  }
}

TEST(TZeb3287Buffer, RepeatToAddressWrapsAroundTheBuffer) {
  TZeb3287Buffer buffer(Cp037().ebcdicToAnsi);
  // From address 3 back to address 1: the rest of the buffer, then 0.
  buffer.Process(Scs("<F5 C3>ABC<3C 40 C1>X"));
  EXPECT_EQ(buffer.Address(), 1);
  buffer.EndDocument();
  const std::string text = buffer.TakeText();
  size_t xs = 0;
  for (char c : text) xs += c == 'X';
  EXPECT_EQ(xs, size_t{TZeb3287Buffer::kCells - 2}) << "all cells but 1 and 2 hold X";
  EXPECT_EQ(text.substr(0, 3), "XBC");
  // RA to its own address fills the whole buffer.
  buffer.Process(Scs("<F5 C3 11 40 C5 3C 40 C5>Y"));
  EXPECT_EQ(buffer.Address(), 5);
  buffer.EndDocument();
  EXPECT_EQ(buffer.TakeText().size(),
            TZeb3287Buffer::kCells + 2 * ((TZeb3287Buffer::kCells + 131) / 132));
}

}  // namespace
}  // namespace zeb
