// The APL and line-drawing characters of a 3270 screen: Graphic Escape in a
// write and in Repeat to Address, the character set attribute (SA, SFE, MF)
// and the CP310 set they are drawn from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/TraceRecords.h"
#include "engine/uZeb3270stream.h"
#include "engine/uZebCp310.h"

namespace zeb {
namespace {

using test::Hex;

struct Fixture {
  explicit Fixture(int rows = 24) : s(rows, 0, 80) {
    s.SendProc = [](const uint8_t*, size_t) {};
  }
  void Feed(const std::string& hex) {
    const std::vector<uint8_t> r = Hex(hex);
    s.AddData(r.data(), r.size());
    s.ProcessData();
  }
  TZeb3270display& d() { return s.Display3270(); }
  // count cells from from as shown: nulls and attribute cells as blanks,
  // APL cells as their UTF-8 character.
  std::string Text(int from, int count) {
    std::string out;
    for (int k = from; k < from + count; ++k) {
      const uint8_t ch = d().Chars[k];
      if (ch < 2)
        out += ' ';
      else if (d().IsApl(k))
        out += Cp310ToUtf8(ch);
      else
        out += static_cast<char>(ch);
    }
    return out;
  }
  TZeb3270stream s;
};

TEST(Cp310, LineDrawingAndApl) {
  struct Case {
    uint8_t code;
    char32_t u;
    char ascii;
  } cases[] = {
      {0x85, U'\u2502', '|'}, {0xA2, U'\u2500', '-'}, {0xC4, U'\u2514', '+'},
      {0xC5, U'\u250C', '+'}, {0xC6, U'\u251C', '+'}, {0xC7, U'\u2534', '+'},
      {0xD3, U'\u253C', '+'}, {0xD4, U'\u2518', '+'}, {0xD5, U'\u2510', '+'},
      {0xD6, U'\u2524', '+'}, {0xD7, U'\u252C', '+'}, {0xB0, U'\u237A', ' '},
      {0xE2, U'\u2082', ' '}, {0xF9, U'\u2079', ' '}, {0xC0, U'{', '{'},
      {0x41, U'A', 'A'},      {0x69, U'Z', 'Z'},      {0x40, U' ', ' '},
      {0x3F, 0, ' '},         {0x4A, 0, ' '},         {0xFF, 0, ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp310ToUnicode(c.code), c.u) << std::hex << int{c.code};
    EXPECT_EQ(Cp310ToAscii(c.code), c.ascii) << std::hex << int{c.code};
  }
  EXPECT_EQ(Cp310ToUtf8(0xA2), "\u2500");
  EXPECT_EQ(Cp310ToUtf8(0x4A), " ");
  EXPECT_EQ(Cp310ToUtf8(0xA1), "\u00B0");
}

// Each record is an Erase/Write; cells 0.. show the text, and the APL mark
// sits on exactly the cells listed.
TEST(Stream3270Apl, GraphicEscapeAndCharacterSetAttribute) {
  struct Case {
    const char* name;
    const char* record;
    std::string text;
    std::vector<int> apl;
  } cases[] = {
      {"GE in a write", "f5c3114040 08c5 08a2 08a2 08d5 c1", "┌──┐A", {0, 1, 2, 3}},
      {"GE before a base code", "f5c3114040 0885 85", "│e", {0}},
      {"GE before null and below 0x40", "f5c3114040 0801 0820 c1", "  A", {1}},
      {"RA with GE", "f5c3114040 3c4044 08a2 c1", "────A", {0, 1, 2, 3}},
      {"RA without GE", "f5c3114040 3c4044 a2", "ssss", {}},
      {"SA 0x43 F1 until 0x00", "f5c3114040 2843f1 c5a2d5 284300 a2", "┌─┐s", {0, 1, 2}},
      {"SA all-reset ends APL", "f5c3114040 2843f1 a2 280000 a2", "─s", {0}},
      {"SA APL in RA", "f5c3114040 2843f1 3c4043 85", "│││", {0, 1, 2}},
      {"SFE 0x43 F1 until the next SF", "f5c3114040 2902c0604 3f1 a2a2 1d60 a2", " ── s", {1, 2}},
      {"SFE without 0x43", "f5c3114040 2843f1 2901c060 a2", " s", {}},
      {"MF 0x43 F1", "f5c3114040 2c0143f1 85", "│", {0}},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::string rec = c.record;
    std::erase(rec, ' ');
    f.Feed(rec);
    // Count the characters of the expected text (UTF-8) as cells.
    int cells = 0;
    for (unsigned char ch : c.text)
      if ((ch & 0xC0) != 0x80) ++cells;
    EXPECT_EQ(f.Text(0, cells), c.text) << c.name;
    std::vector<int> apl;
    for (int k = 0; k < f.d().CellCount(); ++k)
      if (f.d().IsApl(k)) apl.push_back(k);
    EXPECT_EQ(apl, c.apl) << c.name;
  }
}

// The mark goes with what replaces the cell's character: an ordinary
// character, an erase, a field attribute, a cleared screen.
TEST(Stream3270Apl, MarkClearedWhenTheCellIsRewritten) {
  struct Case {
    const char* name;
    const char* second;
  } cases[] = {
      {"ordinary character", "f1c3114040c1c1c1"},
      {"field attribute", "f1c31140401d40 1d40 1d40"},
      {"Erase/Write", "f5c3"},
      {"Erase All Unprotected", "6f"},
      {"EUA", "f1c3114040 124043"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Feed("f5c3114040 08a2 08a2 08a2");
    ASSERT_TRUE(f.d().IsApl(0) && f.d().IsApl(2)) << c.name;
    std::string rec = c.second;
    std::erase(rec, ' ');
    f.Feed(rec);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(f.d().IsApl(k)) << c.name << " cell " << k;
  }
}

// A field started with the APL set keeps it: a later write that jumps
// into it with SBA draws from that set, until an SA says otherwise; a
// field without it, or a new field over it, draws from the base set.
TEST(Stream3270Apl, FieldCharacterSetOutlivesItsWrite) {
  struct Case {
    const char* name;
    const char* second;
    int cell;          // where the second write's text starts
    std::string text;  // its three cells after the write
    bool apl;
  } cases[] = {
      {"SBA into the APL field", "f1c3 114041 a2a2a2", 1, "───", true},
      {"SBA into the base field", "f1c3 11404b a2a2a2", 11, "sss", false},
      {"SA default keeps the field's set", "f1c3 114041 284300 a2a2a2", 1, "───", true},
      {"SA base-set value in the field", "f1c3 114041 2843f0 a2a2a2", 1, "sss", false},
      {"the field replaced by a plain SF", "f1c3 114040 1d60 a2a2a2", 1, "sss", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Cells 0 and 10: an APL field, then a base one.
    f.Feed("f5c3 114040 2902c06043f1 11404a 1d60");
    std::string rec = c.second;
    std::erase(rec, ' ');
    f.Feed(rec);
    EXPECT_EQ(f.Text(c.cell, 3), c.text) << c.name;
    EXPECT_EQ(f.d().IsApl(c.cell), c.apl) << c.name;
  }
}

// Recorded hosts draw boxes with GE: the file transfer's panel and the
// SSCP-LU trace's banner.
TEST(Stream3270Apl, TracesDrawLineCharacters) {
  struct Case {
    const char* trace;
    std::vector<std::string> shown;
  } cases[] = {
      {"s3270_Test_ft-crash.trc", {"────"}},
      {"s3270_Test_sscp-lu.trc", {"┌───", "───┐", "│", "└───", "───┘"}},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(ZEB_PEER_DATA_DIR) + "/x3270-traces/" + c.trace;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data at " << path;
    Fixture f(43);
    std::string all;
    std::vector<bool> seen(c.shown.size());
    for (const auto& r : testing::ReadHostRecords(path)) {
      f.s.TN3270EMode = r.tn3270e;
      f.s.AddData(r.bytes.data(), r.bytes.size());
      f.s.ProcessData();
      all.clear();
      for (int row = 0; row < f.d().Rows(); ++row)
        all += f.Text(row * f.d().Columns(), f.d().Columns()) + "\n";
      for (size_t i = 0; i < c.shown.size(); ++i)
        if (all.find(c.shown[i]) != std::string::npos) seen[i] = true;
    }
    for (size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_TRUE(seen[i]) << c.trace << ": " << c.shown[i];
  }
}

}  // namespace
}  // namespace zeb
