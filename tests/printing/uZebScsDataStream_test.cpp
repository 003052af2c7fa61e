// The SCS interpreter: host print data in, text lines out.
#include "printing/uZebScsDataStream.h"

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
  std::string input;     // Scs notation
  std::string expected;  // Lines notation
};

// SHF: line length 132, left margin 1, right margin 132, tab stops 10 and 20.
#define SHF_TABS_10_20 "<2B C1 06 84 01 84 0A 14>"
// SVF with only a page length.
#define SVF_PAGE(n) "<2B C2 02 " #n ">"

// The texts of plain lines, long lines, blanks alone, LF, IRS, BS, CR, HT, the SHF margin, TRN, SA,
// the format commands and FF (with and without SVF) match what pr3287 4.1 prints for the same bytes
// sent as one job of SCS-DATA records (with LF for CR LF). pr3287 differs on the rest: it keeps no
// text beyond a shortened line, prints a blank for SUB, and does not apply RFF, AVPP, RHPP,
// vertical tab stops or the top margin as these cases do.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"plain lines", "LINE1<15>AB", "LINE1\nAB\n"},
      {"long line breaks at 132", std::string(132, 'A') + "BB", std::string(132, 'A') + "\nBB\n"},
      {"trailing blanks removed", "   <15>X  ", "\nX\n"},
      {"LF keeps the column", "A<25>B", "A\n B\n"},
      {"IRS ends the line", "A<1E>B", "A\nB\n"},
      {"CR overprints from the margin", "ABC<0D>X", "XBC\n"},
      {"BS moves back", "AB<16>C", "AC\n"},
      {"BS in column 1 does nothing", "<16>AB", "AB\n"},
      {"AHPP 0 then BS stays in column 1", "<34 C0 00 16>X<34 C0 00 16 16>Y", "Y\n"},
      {"AHPP places the column", "<34 C0 05>X", "    X\n"},
      {"AHPP past the line length ends the line", "A<34 C0 90>X", "A\nX\n"},
      {"AVPP down lines", "A<34 C4 03>B", "A\n\nB\n"},
      {"RHPP puts blanks", "A<34 C8 03>B", "A   B\n"},
      {"RVPP outside a page is ignored", "A<34 4C 02>B", "AB\n"},
      {"RVPP inside a page", SVF_PAGE(06) "A<34 4C 02>B", "A\n\nB\n"},
      {"unknown 34 command takes one byte", "<34 99 C1>A", "A\n"},
      {"HT from a stop moves to the next", SHF_TABS_10_20 "ABCDEFGHI<05>X",
       "ABCDEFGHI          X\n"},
      {"HT before a stop", SHF_TABS_10_20 "AB<05>X", "AB       X\n"},
      {"HT with no stop to the right puts a blank", "A<05>B", "A B\n"},
      {"HT past the last stop puts a blank", SHF_TABS_10_20 "<34 C0 15>A<05>B",
       std::string(20, ' ') + "A B\n"},
      {"SHF left margin used by NL", "<2B C1 03 50 05>A<15>B", "A\n    B\n"},
      {"SHF line length breaks lines", "<2B C1 02 05>ABCDEFG", "ABCDE\nFG\n"},
      {"text beyond a shortened line is kept", "ABCDEFGHIJ<2B C1 02 05 15>X", "ABCDEFGHIJ\nX\n"},
      {"SHF line length 0 is 132", "<2B C1 02 00>" + std::string(133, 'A'),
       std::string(132, 'A') + "\nA\n"},
      {"FF without SVF adds no blank line", "A<15 0C>B", "A\nB\n"},
      {"FF ends a line with content", "A<0C>B", "A\nB\n"},
      {"FF at the top without SVF does nothing", "<0C>A<0C 0C>B", "A\nB\n"},
      {"FF at the top of a page gives a blank page", SVF_PAGE(06) "<0C>A", "\n\n\n\n\n\nA\n"},
      {"FF FF gives a blank page", SVF_PAGE(03) "A<0C 0C>B", "A\n\n\n\n\n\nB\n"},
      {"FF after two lines", SVF_PAGE(06) "P1L1<15>P1L2<0C>P2L1", "P1L1\nP1L2\n\n\n\n\nP2L1\n"},
      {"FF pads the page to its length", SVF_PAGE(06) "P1L1<0C>P2L1", "P1L1\n\n\n\n\n\nP2L1\n"},
      {"FF after NL pads the page once", SVF_PAGE(06) "P1L1<15 0C>P2L1", "P1L1\n\n\n\n\n\nP2L1\n"},
      {"FF moves to the top margin", "<2B C2 03 04 02>A<0C>B", "A\n\n\n\n\nB\n"},
      {"SVF page length 200 is 1", "<2B C2 02 C8>A<0C>B", "A\nB\n"},
      {"lines beyond the page start a new one", SVF_PAGE(02) "A<15>B<15>C<15>D", "A\nB\nC\nD\n"},
      {"RFF ends the page", SVF_PAGE(03) "A<3A>B", "A\n\n\nB\n"},
      {"VT to a stop keeps the column", "<2B C2 05 06 01 06 04>A<0B>B", "A\n\n\n B\n"},
      {"VT without a stop is ignored", "A<0B>B", "AB\n"},
      {"TRN copies bytes untranslated", "A<35 03 01 02 C1>B",
       "A\x01\x02\xC1"
       "B\n"},
      {"SUB prints a hyphen", "A<3F>B", "A-B\n"},
      {"GE prints a blank for its byte", "A<08 C1>B", "A B\n"},
      {"other controls print a blank", "A<01>B<3E>C", "A B C\n"},
      {"ignored controls", "A<00 04 14 24>B", "AB\n"},
      {"SA takes two bytes", "A<28 C1 C2>B", "AB\n"},
      {"format commands take their count", "A<2B D1 04 C1 C2 C3>B", "AB\n"},
      {"format command with count 0", "A<2B D2 00>B", "AB\n"},
      {"SLD with count 2", "A<2B C6 02 C1>B", "AB\n"},
      {"SLD with count 3 takes no more", "A<2B C6 03>B", "AB\n"},
      {"unknown 2B command takes one byte", "A<2B 99>B", "AB\n"},
      {"blanks alone make no line", "   <05 34 C8 03>", ""},
  };
  return cases;
}

TEST(ScsDataStream, TurnsSCSIntoText) {
  TZebScsDataStream scs(Cp037().ebcdicToAnsi);
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    scs.Reset();
    const std::vector<uint8_t> input = Scs(c.input);
    EXPECT_EQ(scs.Process(input, 0), Lines(c.expected));
    EXPECT_EQ(scs.Consumed(), input.size());
  }
}

// A command cut by the end of the input is left alone, and a later call
// that starts at it applies it whole.
TEST(ScsDataStream, CutCommandIsRetriedFromItsFirstByte) {
  struct TCut {
    const char* name;
    std::string whole;
    size_t cutAt;
    std::string first, second;
  } const cuts[] = {
      {"SHF without its tab stops", "AB" SHF_TABS_10_20 "<05>X", 6, "AB\n", "         X\n"},
      {"2B alone", "AB<2B C1 02 05>CDEFGH", 3, "AB\n", "  CDE\nFGH\n"},
      {"TRN data", "A<35 02 C1 C2>B", 3, "A\n",
       " \xC1\xC2"
       "B\n"},
      {"position command", "A<34 C0 05>B", 2, "A\n", "    B\n"},
      {"GE byte", "A<08 C1>B", 2, "A\n", "  B\n"},
  };
  for (const TCut& c : cuts) {
    SCOPED_TRACE(c.name);
    TZebScsDataStream scs(Cp037().ebcdicToAnsi);
    const std::vector<uint8_t> whole = Scs(c.whole);
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + c.cutAt);
    EXPECT_EQ(scs.Process(part, 0), Lines(c.first));
    const size_t stop = scs.Consumed();
    EXPECT_LT(stop, part.size());
    EXPECT_EQ(scs.Process(whole, stop), Lines(c.second));
    EXPECT_EQ(scs.Consumed(), whole.size());
  }
}

// Records converted one by one: a line cut by a record's end is ended in
// that record's text and continues at the same column on the next line.
TEST(ScsDataStream, StateCarriesFromRecordToRecord) {
  TZebScsDataStream scs(Cp037().ebcdicToAnsi);
  const std::vector<uint8_t> first = Scs(SHF_TABS_10_20 "AB");
  EXPECT_EQ(scs.Process(first, 0), Lines("AB\n"));
  EXPECT_EQ(scs.Column(), 3);
  const std::vector<uint8_t> second = Scs("<05>X");
  EXPECT_EQ(scs.Process(second, 0), Lines("         X\n"));
  scs.Reset();
  EXPECT_EQ(scs.Column(), 1);
  EXPECT_EQ(scs.Line(), 1);
  EXPECT_EQ(scs.Process(second, 0), Lines(" X\n"));  // no stop beyond column 1 any more
}

TEST(ScsDataStream, FormatLimits) {
  TZebScsDataStream scs(Cp037().ebcdicToAnsi);
  const auto run = [&](const char* text) {
    scs.Reset();
    const std::vector<uint8_t> in = Scs(text);
    scs.Process(in, 0);
  };
  run("<2B C1 02 00>");
  EXPECT_EQ(scs.LineLength(), 132);
  run("<2B C1 03 50 50>");  // margin not below the line length
  EXPECT_EQ(scs.LeftMargin(), 1);
  run("<2B C2 02 C8>");
  EXPECT_EQ(scs.PageLength(), 1);
  run("<2B C2 04 0A 03 02>");  // bottom above the top margin
  EXPECT_EQ(scs.TopMargin(), 3);
  EXPECT_EQ(scs.BottomMargin(), 10);
  run("<2B C2 04 0A 02 08>");
  EXPECT_EQ(scs.BottomMargin(), 8);
  scs.SetBottomMargin(5);
  EXPECT_EQ(scs.BottomMargin(), 5);
  scs.SetBottomMargin(0);
  EXPECT_EQ(scs.BottomMargin(), 10);
  scs.SetBottomMargin(11);
  EXPECT_EQ(scs.BottomMargin(), 10);
}

// A bottom margin above the page's end pads the page from there.
TEST(ScsDataStream, BottomMarginStartsTheNextPage) {
  TZebScsDataStream scs(Cp037().ebcdicToAnsi);
  const std::vector<uint8_t> svf = Scs(SVF_PAGE(04));
  scs.Process(svf, 0);
  scs.SetBottomMargin(2);
  const std::vector<uint8_t> text = Scs("A<15>B<15>C");
  EXPECT_EQ(scs.Process(text, 0), Lines("A\nB\n\n\nC\n"));
}

}  // namespace
}  // namespace zeb
