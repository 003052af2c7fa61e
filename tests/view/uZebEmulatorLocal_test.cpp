// The moves between fields (Tab with and without tab orders) and the local
// editing functions.
#include <gtest/gtest.h>

#include "view/uZebEmulatorFixture.h"

namespace zeb {
namespace {

using test::FieldSpec;
using test::kInput;
using test::kProt;
using test::TEmu;

constexpr TZEBFieldAttribute With(TZEBFieldAttribute set,
                                  std::initializer_list<TZEBAttrTypes> add) {
  return set | AttrSet(add);
}

using Pos = std::pair<int, int>;

TEST(EmulatorFields, TabOrders) {
  struct Case {
    const char* name;
    std::vector<int> orders;  // tab order of the input fields at R2C10, R3C10, R4C10, R5C10
    Pos from;
    Pos to;
  } cases[] = {
      {"by position", {0, 0, 0, 0}, {2, 12}, {3, 10}},
      {"by position, wrapping", {0, 0, 0, 0}, {5, 10}, {2, 10}},
      {"order 1 to order 2 wherever it lies", {1, 0, 0, 2}, {2, 10}, {5, 10}},
      {"order 2 to order 3 backwards", {0, 3, 0, 2}, {5, 11}, {3, 10}},
      {"the highest order goes on by position to a field without order",
       {1, 0, 3, 2},
       {4, 10},
       {3, 10}},
      {"when every field has an order, the highest goes to the first",
       {1, 2, 3, 4},
       {5, 10},
       {2, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t;
    std::vector<FieldSpec> screen{{1, 2, 5, kProt, "TITLE"}};
    for (int i = 0; i < 4; ++i) {
      FieldSpec f{2 + i, 10, 5, kInput};
      f.tabOrder = c.orders[static_cast<size_t>(i)];
      screen.push_back(f);
    }
    t.Screen(screen);
    t.At(c.from.first, c.from.second);
    t.Local("NextField");
    EXPECT_EQ(t.Cursor(), c.to);
  }
}

TEST(EmulatorFields, TabSkipsProtectedAndBypassFieldsAndFindsALoneField) {
  TEmu t;
  t.Screen({{2, 10, 5, kProt, "PROT"},
            {3, 10, 5, With(kInput, {attByPass}), ""},
            {4, 10, 5, kInput, "ONLY"}});
  t.At(4, 12);
  t.Local("NextField");
  EXPECT_EQ(t.Cursor(), (Pos{4, 10})) << "the only input field, from its own cells";
  t.At(1, 1);
  t.Local("NextField");
  EXPECT_EQ(t.Cursor(), (Pos{4, 10}));
}

TEST(EmulatorFields, MandatoryFillKeepsTheCursorUntilFull) {
  TEmu t("TN5250");
  t.Screen({{2, 10, 4, With(kInput, {attMandatoryFill}), ""}, {3, 10, 4, kInput, ""}});
  t.At(2, 10);
  t.Type("AB");
  t.Local("NextField");
  EXPECT_EQ(t.Cursor(), (Pos{2, 12}));
  EXPECT_EQ(t.session.errorLines.back(), kError5250Messages[14]);
  t.Local("Reset");
  t.Type("CD");  // the field is full: typing moves on
  EXPECT_EQ(t.Cursor(), (Pos{3, 10}));
  EXPECT_EQ(t.emu.InhibitText(), "");
}

// The 3270 screen most local functions run on.
std::vector<FieldSpec> LocalScreen() {
  return {{1, 2, 5, kProt, "LOGON"},
          {2, 11, 8, kInput, "IBMUSER"},
          {3, 11, 8, kInput, ""},
          {4, 11, 8, kProt, "NOTE"}};
}

TEST(EmulatorLocal, Functions) {
  struct Case {
    const char* name;  // the local function
    TShiftState shift;
    Pos from;
    Pos to;
    const char* row2;  // R2C10..R2C19 afterwards; nullptr: as before "|IBMUSER.."
  } cases[] = {
      {"Up", 0, {3, 12}, {2, 12}, nullptr},
      {"Up", 0, {1, 5}, {24, 5}, nullptr},
      {"Down", 0, {24, 5}, {1, 5}, nullptr},
      {"Left", 0, {2, 1}, {2, 80}, nullptr},
      {"Right", 0, {2, 80}, {2, 1}, nullptr},
      {"Right", kAlt, {2, 79}, {2, 2}, nullptr},
      {"Left", kAlt, {2, 2}, {2, 79}, nullptr},
      {"NextField", 0, {2, 12}, {3, 11}, nullptr},
      {"PriorField", 0, {3, 11}, {2, 11}, nullptr},
      {"PriorField", 0, {2, 14}, {2, 11}, nullptr},
      {"PriorField", 0, {5, 5}, {5, 5}, nullptr},
      {"NextLine", 0, {2, 14}, {3, 11}, nullptr},
      {"NextLine", 0, {3, 14}, {2, 11}, nullptr},
      {"BackSpace", 0, {2, 14}, {2, 13}, "|IBUSER..."},
      {"BackSpace", 0, {2, 11}, {2, 11}, nullptr},
      {"Delete", 0, {2, 11}, {2, 11}, "|BMUSER..."},
      {"Delete", 0, {2, 17}, {2, 17}, "|IBMUSE..."},
      {"EraseEof", 0, {2, 14}, {2, 14}, "|IBM......"},
      {"EraseField", 0, {2, 14}, {2, 11}, "|........."},
      {"End", 0, {2, 11}, {2, 18}, nullptr},
      {"Home", 0, {4, 5}, {2, 11}, nullptr},
      {"ScreenBegin", 0, {2, 14}, {1, 1}, nullptr},
      {"ScreenEnd", 0, {2, 14}, {24, 80}, nullptr},
      {"", 0, {2, 12}, {2, 18}, nullptr},
      {"", 0, {5, 5}, {2, 11}, nullptr},
      {"FieldExit", 0, {2, 14}, {3, 11}, "|IBM......"},
      {"FieldPlus", 0, {2, 14}, {3, 11}, "|IBM......"},
      {"Dup", 0, {2, 14}, {2, 14}, nullptr},
      {"FieldMark", 0, {2, 14}, {2, 14}, nullptr},
      {"EraseInput", 0, {2, 14}, {2, 14}, nullptr},
      {"EraseEol", 0, {2, 14}, {2, 14}, nullptr},
      {"nextfield", 0, {2, 12}, {3, 11}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\" from R" + std::to_string(c.from.first) + "C" +
                 std::to_string(c.from.second));
    TEmu t;
    t.Screen(LocalScreen());
    t.At(c.from.first, c.from.second);
    t.Local(c.name, c.shift);
    EXPECT_EQ(t.Cursor(), c.to);
    EXPECT_EQ(t.Cells(2, 10, 10), c.row2 ? c.row2 : "|IBMUSER..");
    EXPECT_EQ(t.emu.InhibitText(), "");
  }
}

TEST(EmulatorLocal, EditsOnProtectedCellsLock) {
  for (const char* name : {"Delete", "EraseEof", "FieldMinus"}) {
    SCOPED_TRACE(name);
    TEmu t("TN5250");
    t.Screen(LocalScreen());
    t.At(4, 12);
    t.Local(name);
    EXPECT_EQ(t.Cells(4, 11, 4), "NOTE");
    EXPECT_EQ(t.emu.InhibitText(), "X-LOCK");
    EXPECT_EQ(t.session.errorLines.back(),
              kError5250Messages[std::string_view(name) == "FieldMinus" ? 16 : 5]);
  }
}

TEST(EmulatorLocal, FieldAdjustment) {
  struct Case {
    const char* name;
    const char* function;
    TZEBFieldAttribute attr;
    std::string text;
    int col;            // cursor column on row 2 (the field is R2C10, 5 cells)
    const char* cells;  // the field afterwards
    const char* data;   // the field's data as the next AID sends it
  } cases[] = {
      {"right zero after 12", "FieldExit", With(kInput, {attRightZero}), "12", 12, "00012",
       "00012"},
      {"right zero from the first cell", "FieldExit", With(kInput, {attRightZero}), "12", 10,
       "00000", "00000"},
      {"right blank", "FieldPlus", With(kInput, {attRightBlank}), "12", 12, "   12", "   12"},
      {"right blank keeps an inner null as a blank", "FieldExit", With(kInput, {attRightBlank}),
       std::string("1\0"
                   "2",
                   3),
       13, "  1 2", "  1 2"},
      {"signed numeric, minus", "FieldMinus", With(kInput, {attSignedNumeric}), "12", 12, "  12-",
       "  12-"},
      {"signed numeric from its sign position", "FieldMinus", With(kInput, {attSignedNumeric}),
       "1234", 14, "1234-", "1234-"},
      {"numeric only, minus", "FieldMinus", With(kInput, {attNumericOnly}), "12", 12, "12..}",
       "12  }"},
      {"no adjustment: erased to the end", "FieldExit", kInput, "ABCDE", 12, "AB...", "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t("TN5250");
    t.Screen({{2, 10, 5, c.attr, c.text}, {3, 10, 5, kInput, ""}});
    t.At(2, c.col);
    t.Local(c.function);
    EXPECT_EQ(t.Cells(2, 10, 5).substr(0, std::string(c.cells).size()), c.cells);
    EXPECT_EQ(t.Cursor(), (Pos{3, 10}));
    EXPECT_EQ(t.emu.InhibitText(), "");
    t.emu.CollectModifiedFields();
    EXPECT_EQ(t.Field(0).Data(), c.data);
  }
}

TEST(EmulatorLocal, FieldMinusWithoutSignLocks) {
  TEmu t;
  t.Screen(LocalScreen());
  t.At(2, 12);
  t.Local("FieldMinus");
  EXPECT_EQ(t.emu.InhibitText(), "X-LOCK");
  EXPECT_EQ(t.Cursor(), (Pos{2, 12}));
  EXPECT_EQ(t.Cells(2, 11, 7), "IBMUSER");
}

TEST(EmulatorLocal, HomeOnTheFirstInputField) {
  for (const char* kind : {"TN5250", "TN3270"}) {
    SCOPED_TRACE(kind);
    TEmu t(kind);
    t.Screen(LocalScreen());
    t.At(2, 11);
    t.Local("Home");
    EXPECT_EQ(t.Cursor(), (Pos{2, 11}));
    EXPECT_EQ(t.session.aids, std::string_view(kind) == "TN5250"
                                  ? std::vector<std::string>{"RECBACKSPACE"}
                                  : std::vector<std::string>{});
  }
}

TEST(EmulatorLocal, ScreenEndOn5250IsOnTheMessageRow) {
  TEmu t("TN5250");
  t.Screen(LocalScreen());
  t.Local("ScreenEnd");
  EXPECT_EQ(t.Cursor(), (Pos{25, 80}));
}

TEST(EmulatorLocal, ModesAndRestore) {
  TEmu t;
  t.Screen(LocalScreen());
  int insertEvents = 0;
  t.emu.OnInsertModeChange = [&] { ++insertEvents; };
  t.Local("Insert");
  EXPECT_TRUE(t.emu.InsertMode());
  t.Local("insert");
  EXPECT_FALSE(t.emu.InsertMode());
  EXPECT_EQ(insertEvents, 2);

  t.Local("HEXA");
  EXPECT_TRUE(t.emu.HexMode());

  EXPECT_TRUE(t.posted.empty());
  t.Local("Restore");
  EXPECT_EQ(t.posted.size(), 1u) << "one rebuild is posted";
  t.At(2, 12);
  t.emu.PasteText("XX");
  t.RunPosted();
  EXPECT_EQ(t.Cells(2, 11, 3), "IBM") << "the rebuild shows the host's text again";
}

TEST(EmulatorLocal, KeyboardSelection) {
  TEmu t;
  t.Screen(LocalScreen());
  t.At(2, 11);
  t.Local("RightSelect");
  ASSERT_TRUE(t.emu.SelectionShown());
  t.Local("RightSelect");
  t.Local("DownSelect");
  EXPECT_EQ(t.emu.SelectionCorner1(), (TCell{10, 1}));
  EXPECT_EQ(t.emu.SelectionCorner2(), (TCell{12, 2}));
  EXPECT_EQ(t.emu.SelectionTextAnsi(), "IBM\r\n   \r\n");
  EXPECT_FALSE(t.emu.CaretShown()) << "the caret hides while a selection shows";
  t.Local("Left");
  EXPECT_FALSE(t.emu.SelectionShown());
  EXPECT_TRUE(t.emu.CaretShown());

  TEmu off;
  off.Screen(LocalScreen());
  off.emu.SetEnableSelection(false);
  off.Local("RightSelect");
  EXPECT_FALSE(off.emu.SelectionShown());
  EXPECT_EQ(off.Cursor(), (Pos{1, 2}));
}

}  // namespace
}  // namespace zeb
