#include "engine/uZeb5250Display.h"

#include <gtest/gtest.h>

#include <memory>

namespace zeb {
namespace {

std::unique_ptr<TZeb5250FormatEntry> Field(int row, int col, int length, uint8_t attribute = 0x20) {
  auto e = std::make_unique<TZeb5250FormatEntry>();
  e->Ffw1 = 0x40;
  e->Row = static_cast<uint8_t>(row);
  e->Col = static_cast<uint8_t>(col);
  e->Length = static_cast<uint16_t>(length);
  e->Attribute = attribute;
  return e;
}

TEST(Tn5250Display, AddFormatKeepsFieldsOnTheScreen) {
  struct Case {
    const char* name;
    int row, col, length;
    bool added;
  };
  const Case cases[] = {
      {"ordinary field", 2, 10, 5, true},
      {"ends in the last cell", 24, 71, 10, true},
      {"runs past the last cell", 24, 72, 10, false},
      {"no attribute cell before row 1 column 1", 1, 1, 5, false},
      {"row 0", 0, 5, 5, false},
      {"column past the row", 3, 81, 5, false},
      {"length 0", 3, 5, 0, false},
      {"wraps over rows", 3, 60, 100, true},
  };
  for (const Case& c : cases) {
    TZeb5250display d(24, 80);
    EXPECT_EQ(d.AddFormat(Field(c.row, c.col, c.length)) != 0, c.added) << c.name;
    EXPECT_EQ(d.FormatCount(), c.added ? 1 : 0) << c.name;
  }
  TZeb5250display d(24, 80);
  ASSERT_EQ(d.AddFormat(Field(3, 60, 100)), 1);
  const TZeb5250FormatEntry* e = d.Entry(1);
  EXPECT_EQ((std::vector<int>{e->EndRow, e->EndCol, e->Rows}), (std::vector<int>{4, 79, 2}));
  EXPECT_EQ(d.SlotAt(3 * 80 + 78), 1);
  EXPECT_EQ(d.Chars[3 * 80 + 79], 1) << "ending attribute";
}

TEST(Tn5250Display, SlotsAndOverlaps) {
  TZeb5250display d(24, 80);
  ASSERT_EQ(d.AddFormat(Field(2, 10, 5)), 1);
  ASSERT_EQ(d.AddFormat(Field(3, 10, 5)), 2);
  // A field redefined at the same attribute cell keeps its slot.
  EXPECT_EQ(d.AddFormat(Field(2, 10, 8, 0x24)), 1);
  EXPECT_EQ(d.Entry(1)->Attribute, 0x24);
  EXPECT_EQ(d.FormatCount(), 2);
  // A field over another one frees it, and no cell keeps pointing at it.
  EXPECT_EQ(d.AddFormat(Field(3, 5, 20)), 3);
  EXPECT_EQ(d.FormatCount(), 2);
  EXPECT_FALSE(d.Entry(2));
  for (int c = 0; c < d.CellCount(); ++c) EXPECT_TRUE(d.SlotAt(c) == 0 || d.EntryAt(c)) << c;
  d.FreeFormat(1);
  EXPECT_EQ(d.FormatCount(), 1);
  EXPECT_EQ(d.SlotAt(80 + 10), 0);
  // The 256th slot is a slot like the others.
  TZeb5250display full(27, 132);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(full.AddFormat(Field(1 + i / 13, 2 + (i % 13) * 10, 5)), i + 1);
  EXPECT_EQ(full.AddFormat(Field(27, 2, 5)), 0) << "table full";
  const TZeb5250FormatEntry* last = full.Entry(256);
  EXPECT_EQ(full.SlotAt(full.FirstDataCell(*last)), 256);
}

TEST(Tn5250Display, PutFieldText) {
  TZeb5250display d(24, 80);
  ASSERT_EQ(d.AddFormat(Field(5, 10, 6)), 1);
  const int first = 4 * 80 + 9;
  d.PutFieldText(first, 255, "ABCDEFGHIJ");
  EXPECT_EQ(std::string(d.Entry(1)->Data.begin(), d.Entry(1)->Data.end()), "ABCDEF");
  d.PutFieldText(first + 2, 2, "xyz");
  EXPECT_EQ(std::string(d.Entry(1)->Data.begin(), d.Entry(1)->Data.end()), "ABxy  ");
  EXPECT_EQ(d.Chars[first + 3], 'y');
  EXPECT_EQ(d.Entry(1)->Modified, 1);
  d.ResetFormatModified();
  EXPECT_EQ(d.Entry(1)->Modified, 0);
  d.PutFieldText(0, 5, "no field here");  // nothing happens
  EXPECT_EQ(d.Chars[0], 0);
  d.Clear();
  EXPECT_EQ(d.FormatCount(), 0);
  EXPECT_EQ(d.SlotAt(first), 0);
}

}  // namespace
}  // namespace zeb
