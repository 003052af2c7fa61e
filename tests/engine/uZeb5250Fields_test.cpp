#include "engine/uZeb5250Fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tn5250Fixtures.h"

namespace zeb {
namespace {

using test::Concat;
using test::Feed;
using test::Hex;
using test::Record5250;

struct Lists {
  TZEBFields fields;
  TZEBFieldRefs edit;
  std::vector<uint8_t> copy;
  TZeb5250FieldLists lists{fields, edit, copy};
  ~Lists() { edit.Clear(); }
  void Build(const TZeb5250stream& s) { BuildFields(s, lists); }
  TZebField* At(int row, int col) const { return fields.FindField(0, true, row, col); }
};

TEST(Tn5250Fields, SignOnScreen) {
  TZeb5250stream s(24, 0, 80);
  Feed(s, test::SignOnRecord());
  Lists l;
  l.Build(s);
  ASSERT_EQ(l.edit.GetCount(), 2);
  TZebField& user = l.edit[0];
  TZebField& pass = l.edit[1];
  EXPECT_EQ((std::vector<int>{user.Row(), user.Col(), user.Len()}), (std::vector<int>{6, 53, 10}));
  EXPECT_TRUE(user.Editable());
  EXPECT_TRUE(user.Visible());
  EXPECT_TRUE(HasAttr(user.Attr(), attAlphanumericShift));
  EXPECT_TRUE(HasAttr(user.Attr(), attNoAdjust));
  EXPECT_EQ(user.Eab(), 0x24);
  EXPECT_EQ((std::vector<int>{pass.Row(), pass.Col()}), (std::vector<int>{7, 53}));
  EXPECT_TRUE(pass.Editable());
  EXPECT_FALSE(pass.Visible());
  EXPECT_TRUE(HasAttr(pass.Attr(), attNonDisplay));
  EXPECT_EQ(l.fields.Cursor, 5 * 80 + 52 + 1);
  EXPECT_EQ(l.edit.Cursor, l.fields.Cursor);
  ASSERT_TRUE(l.At(1, 36));
  EXPECT_EQ(l.At(1, 36)->Data(), "Sign On");
  EXPECT_FALSE(l.At(1, 36)->Editable());
  EXPECT_FALSE(l.lists.blankScreen);
  // Every cell of the screen belongs to exactly one field or attribute cell.
  int covered = 0;
  for (TZebField* f : l.fields) covered += f->Len();
  int attributes = 0;
  for (uint8_t c : l.copy) attributes += c == 1;
  EXPECT_EQ(covered + attributes, 24 * 80);
}

TEST(Tn5250Fields, FormatWordsAndAttributes) {
  struct Case {
    const char* name;
    uint8_t ffw1, ffw2, attribute;
    std::vector<TZEBAttrTypes> has, hasNot;
    uint8_t eab;
  };
  const std::vector<Case> cases = {
      {"alphanumeric shift, no adjust",
       0x40,
       0x00,
       0x24,
       {attUnProtected, attAlphanumericShift, attNoAdjust, attDisplay, attNormal, attNonModified},
       {attProtected, attAlphanumeric},
       0x24},
      {"bypass", 0x60, 0x00, 0x20, {attByPass, attProtected}, {attUnProtected}, 0x20},
      {"modified", 0x48, 0x00, 0x20, {attModified, attUnProtected}, {attNonModified}, 0x20},
      {"numeric shift", 0x42, 0x00, 0x20, {attAlphanumeric}, {attNumeric}, 0x20},
      {"numeric only", 0x43, 0x00, 0x20, {attNumericOnly}, {attAlphanumeric}, 0x20},
      {"signed numeric", 0x47, 0x00, 0x20, {attSignedNumeric}, {attAlphanumeric}, 0x20},
      {"digits only", 0x45, 0x00, 0x20, {attDigits}, {attAlphanumeric}, 0x20},
      {"field exit required wins over auto enter",
       0x40,
       0xC0,
       0x20,
       {attFieldExitRequired},
       {attAutoEnter},
       0x20},
      {"auto enter", 0x40, 0x80, 0x20, {attAutoEnter}, {attFieldExitRequired}, 0x20},
      {"monocase, mandatory enter", 0x40, 0x28, 0x20, {attMonoCase, attMandatory}, {}, 0x20},
      {"right adjust zero fill", 0x40, 0x05, 0x20, {attRightZero}, {attNoAdjust}, 0x20},
      {"right adjust blank fill", 0x40, 0x06, 0x20, {attRightBlank}, {}, 0x20},
      {"mandatory fill", 0x40, 0x07, 0x20, {attMandatoryFill}, {}, 0x20},
      {"non-display",
       0x40,
       0x00,
       0x27,
       {attInvisible, attNonDisplay},
       {attDisplay, attNormal},
       0x00},
      {"non-display 3F", 0x40, 0x00, 0x3F, {attNonDisplay}, {attDisplay}, 0x00},
      {"reverse red", 0x40, 0x00, 0x29, {attDisplay}, {attNonDisplay}, 0x90},
      {"column separators", 0x40, 0x00, 0x30, {attDisplay}, {}, 0x2A},
  };
  for (const Case& c : cases) {
    TZeb5250FormatEntry e;
    e.Ffw1 = c.ffw1;
    e.Ffw2 = c.ffw2;
    uint8_t eab = 0xEE;
    const TZEBFieldAttribute set = Field5250Attributes(&e, c.attribute, eab);
    for (TZEBAttrTypes m : c.has) EXPECT_TRUE(HasAttr(set, m)) << c.name << " lacks " << int(m);
    for (TZEBAttrTypes m : c.hasNot) EXPECT_FALSE(HasAttr(set, m)) << c.name << " has " << int(m);
    EXPECT_EQ(eab, c.eab) << c.name;
  }
  uint8_t eab = 0;
  const TZEBFieldAttribute output = Field5250Attributes(nullptr, 0x22, eab);
  EXPECT_TRUE(HasAttr(output, attProtected));
  EXPECT_FALSE(HasAttr(output, attUnProtected));
  EXPECT_EQ(eab, 0x38);
}

TEST(Tn5250Fields, Layouts) {
  // A field of 100 at R3C60 wraps: two editable fields.
  {
    TZeb5250stream s(24, 0, 80);
    Feed(s, Record5250(3, Hex("04 40 04 11 00 08 11 03 3B 1D 40 00 24 00 64")));
    Lists l;
    l.Build(s);
    ASSERT_EQ(l.edit.GetCount(), 2);
    EXPECT_EQ((std::vector<int>{l.edit[0].Row(), l.edit[0].Col(), l.edit[0].Len()}),
              (std::vector<int>{3, 60, 21}));
    EXPECT_EQ((std::vector<int>{l.edit[1].Row(), l.edit[1].Col(), l.edit[1].Len()}),
              (std::vector<int>{4, 1, 79}));
    EXPECT_EQ(l.edit[1].Eab(), 0x24);
  }
  // A first cell that is not an attribute cell, with extended attribute 0:
  // the first field starts there with the normal attribute.
  {
    TZeb5250stream s(24, 0, 80);
    Feed(s, Record5250(3, Hex("04 40 04 11 00 08 11 02 01 20 C1")));
    Lists l;
    l.Build(s);
    ASSERT_GT(l.fields.GetCount(), 0);
    EXPECT_EQ(l.fields[0].Pos(), 1);
    EXPECT_TRUE(l.fields[0].Visible());
    EXPECT_EQ(l.fields[0].Eab(), 0x20);
    EXPECT_TRUE(l.At(2, 2) && l.At(2, 2)->Visible());
  }
  // An SF without a format word makes a protected field.
  {
    TZeb5250stream s(24, 0, 80);
    Feed(s, Record5250(3, Hex("04 40 04 11 00 08 11 05 0A 1D 20 00 05 C1 C2")));
    Lists l;
    l.Build(s);
    ASSERT_TRUE(l.At(5, 11));
    EXPECT_FALSE(l.At(5, 11)->Editable());
    EXPECT_EQ(l.edit.GetCount(), 0);
  }
  // The 256th field of a full table is editable.
  {
    TZeb5250stream s(27, 0, 132);
    std::vector<uint8_t> data = Hex("04 20 00 04 11 00 08 11 01 02");
    for (int i = 0; i < 256; ++i) data = Concat(data, Hex("1D 40 00 20 00 01 C1"));
    Feed(s, Record5250(3, data));
    Lists l;
    l.Build(s);
    EXPECT_EQ(l.edit.GetCount(), 256);
    EXPECT_EQ(l.edit[255].Pos(), 2 * 255 + 3);
  }
}

// The cells ahead of the screen's first attribute cell show with the
// normal attribute (0x20: green, not underlined), whatever wrote them; a
// screen that opens with an attribute cell, a screen of text alone and the
// fields after the first attribute keep what their attribute bytes say.
TEST(Tn5250Fields, TextBeforeTheFirstAttribute) {
  TZeb5250stream text(24, 0, 80);
  auto ebcdic = [&text](std::string_view s) {
    std::vector<uint8_t> out;
    for (char c : s) out.push_back(text.AnsiToEbcdic[static_cast<unsigned char>(c)]);
    return out;
  };
  auto sba = [](int row, int col) {
    return std::vector<uint8_t>{0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(col)};
  };
  const std::vector<uint8_t> wtd = Hex("04 11 00 08");
  struct Shown {
    int row, col;
    std::string data;
    bool visible;
    uint8_t eab;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> orders;
    std::vector<Shown> fields;
  };
  const Case cases[] = {
      {"text, then an attribute in the same row, then text on the next row",
       Concat(Concat(Concat(Concat(Concat(sba(2, 2), ebcdic("BEFORE ANY ATTR")), sba(2, 40)),
                            Concat({0x20}, ebcdic("ATTR"))),
                     sba(3, 2)),
              ebcdic("AFTER FIRST ATTR")),
       {{1, 1, "", true, 0x20},
        {2, 1, " BEFORE ANY ATTR", true, 0x20},
        {2, 41, "ATTR", true, 0x20},
        {3, 1, " AFTER FIRST ATTR", true, 0x20}}},
      {"transparent data before any attribute",
       Concat(Concat(sba(1, 2), Hex("10 00 05")), ebcdic("HELLO")),
       {{1, 1, " HELLO", true, 0x20}, {2, 1, "", true, 0x20}}},
      {"text alone, from the first cell and further down",
       Concat(Concat(Concat(sba(1, 1), ebcdic("TOP")), sba(4, 5)), ebcdic("LOW")),
       {{1, 1, "TOP", true, 0x20}, {4, 1, "    LOW", true, 0x20}}},
      {"an attribute in the first cell",
       Concat(Concat(sba(1, 1), Hex("24")), ebcdic("UNDERLINED")),
       {{1, 2, "UNDERLINED", true, 0x24}, {2, 1, "", true, 0x24}}},
      {"a non-display attribute carried to the next row",
       Concat(Concat(Concat(Concat(sba(1, 3), ebcdic("SHOWN")), sba(1, 70)),
                     Concat({0x27}, ebcdic("HIDDEN HIDDEN"))),
              Concat(sba(3, 1), ebcdic("STILL"))),
       {{1, 1, "  SHOWN", true, 0x20},
        {1, 71, "HIDDEN HID", false, 0x00},
        {2, 1, "DEN", false, 0x00},
        {3, 1, "STILL", false, 0x00}}},
      // The write's attribute at the time is not the screen's: the first
      // cell has no attribute byte ahead of it.
      {"text from the first cell, written after a non-display attribute further down",
       Concat(Concat(Concat(Concat(sba(5, 40), Concat({0x27}, ebcdic("HIDDEN"))), sba(1, 1)),
                     ebcdic("TITLE")),
              Concat(sba(2, 2), ebcdic("NEXT"))),
       {{1, 1, "TITLE", true, 0x20}, {2, 1, " NEXT", true, 0x20}, {5, 41, "HIDDEN", false, 0x00}}},
      {"a repeat from the first cell, written after an underline attribute further down",
       Concat(Concat(Concat(sba(5, 40), Concat({0x24}, ebcdic("UNDER"))), sba(1, 1)),
              Concat(Hex("02 01 05"), ebcdic("-"))),
       {{1, 1, "-----", true, 0x20}, {5, 41, "UNDER", true, 0x24}}},
  };
  for (const Case& c : cases) {
    TZeb5250stream s(24, 0, 80);
    Feed(s, Record5250(3, Concat(Concat(Hex("04 40"), wtd), c.orders)));
    Lists l;
    l.Build(s);
    for (const Shown& want : c.fields) {
      const std::string where =
          std::string(c.name) + " at " + std::to_string(want.row) + "," + std::to_string(want.col);
      TZebField* f = l.At(want.row, want.col);
      ASSERT_TRUE(f) << where;
      EXPECT_EQ(f->Data(), want.data) << where;
      EXPECT_EQ(f->Visible(), want.visible) << where;
      EXPECT_EQ(HasAttr(f->Attr(), attNonDisplay), !want.visible) << where;
      EXPECT_EQ(f->Eab(), want.eab) << where;
    }
  }
}

TEST(Tn5250Fields, ExcludeEmptyFieldsAndStatusLine) {
  TZeb5250stream s(24, 0, 80);
  // A protected field of blanks, an empty protected one, an empty input field.
  Feed(s, Record5250(3, Hex("04 40 04 11 00 08 11 02 01 20 40 40 40 20 11 03 05 20 20"
                            " 11 04 09 1D 40 00 20 00 05")));
  Feed(s, Hex("00 26 12 A0 90 00 05 60 06 00 20 C0 00 3D 00 00 C9 F9 F0 F2 E9 C5 C2 C8 D6 E2 E3 40"
              " E9 C5 C2 F0 F1 40 40 40 40 40"));
  Lists l;
  l.lists.excludeEmptyFields = true;
  l.Build(s);
  ASSERT_TRUE(l.At(2, 2));
  EXPECT_EQ(l.At(2, 2)->Data(), "   ");
  EXPECT_FALSE(l.At(3, 7)) << "empty protected field kept";
  ASSERT_TRUE(l.At(3, 6) == nullptr);
  ASSERT_EQ(l.edit.GetCount(), 1);
  EXPECT_EQ(l.edit[0].Data(), "");
  const THostBasicField& status = l.fields.StatusField();
  EXPECT_EQ((std::vector<int>{status.Row(), status.Col(), status.Len()}),
            (std::vector<int>{24, 2, 78}));
  EXPECT_EQ(status.Data(), "I902 - Session successfully started. System: ZEBHOST Object: ZEB01");
}

TEST(Tn5250Fields, FieldData) {
  TZeb5250Field f(80, 24);
  f.SetLen(10);
  f.SetAttrAsIs(AttrSet({attUnProtected, attMonoCase, attNonModified, attDisplay}));
  f.SetData("abc");
  EXPECT_EQ(f.Data(), "ABC");
  EXPECT_TRUE(f.Modified());
  f.SetAttrAsIs(AttrSet({attUnProtected, attNonModified, attDisplay}));
  f.SetData("ABC");
  EXPECT_FALSE(f.Modified()) << "the same text";
  f.SetData("abcdefghijkl");
  EXPECT_EQ(f.Data(), "abcdefghij");
  EXPECT_TRUE(f.Modified());
}

}  // namespace
}  // namespace zeb
