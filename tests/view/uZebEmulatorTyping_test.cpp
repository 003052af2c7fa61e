// Typing into the emulator: the field checks and their X-LOCK codes, the
// cursor's advance at a field's end on 3270 and 5250 screens, hexadecimal
// entry, insert mode and paste.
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

// A 5250 screen: the field under test at R2C10 (5 cells, attribute cell at
// R2C9), an input field at R4C10, and the message line on row 25.
void Screen5250(TEmu& t, TZEBFieldAttribute attr, std::string text = "") {
  t.session.Build(
      {{1, 2, 10, kProt, "SIGN ON"}, {2, 10, 5, attr, std::move(text)}, {4, 10, 5, kInput, ""}});
  test::SetStatusField(t.session.Fields(), 25, 1, 80, "");
  t.emu.RefreshFromHost();
}

TEST(EmulatorTyping, FieldChecksAndTheirXLockCodes) {
  struct Case {
    const char* name;
    TZEBFieldAttribute attr;
    const char* hostText;
    int col;  // where the key is typed, on row 2
    char key;
    const char* cells;  // R2C9..R2C14 afterwards
    int code;           // X-LOCK code raised, -1 none
  } cases[] = {
      {"protected field", kProt, "", 10, 'A', "|.....", 5},
      {"attribute cell", kInput, "", 9, 'A', "|.....", 5},
      {"alphabetic-only refuses a digit", With(kInput, {attAlphabeticOnly}), "", 10, '1', "|.....",
       8},
      {"alphabetic-only takes an apostrophe", With(kInput, {attAlphabeticOnly}), "", 10, '\'',
       "|'....", -1},
      {"numeric-only refuses a letter", With(kInput, {attNumericOnly}), "", 10, 'A', "|.....", 9},
      {"numeric-only takes a minus", With(kInput, {attNumericOnly}), "", 10, '-', "|-....", -1},
      {"numeric-only keeps a mask character", With(kInput, {attNumericOnly}), "/", 10, '5',
       "|/....", -1},
      {"numeric refuses a letter", With(kInput, {attNumeric}), "", 10, 'x', "|.....", 10},
      {"numeric takes a comma", With(kInput, {attNumeric}), "", 10, ',', "|,....", -1},
      {"digits only refuses a minus", With(kInput, {attDigits}), "", 10, '-', "|.....", 10},
      {"digits only takes a digit", With(kInput, {attDigits}), "", 10, '7', "|7....", -1},
      {"signed numeric refuses a blank", With(kInput, {attSignedNumeric}), "", 10, ' ', "|.....",
       10},
      {"signed numeric sign position refuses", With(kInput, {attSignedNumeric}), "", 14, '7',
       "|.....", 11},
      {"mono case", With(kInput, {attMonoCase}), "", 10, 'q', "|Q....", -1},
      {"mono case, ANSI letter", With(kInput, {attMonoCase}), "", 10, '\xE4', "|\xC4....", -1},
      {"magnetic stripe marks but keeps the cell", With(kInput, {attMagneticStripe}), "", 10, 'Q',
       "|.....", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t("TN5250");
    Screen5250(t, c.attr, c.hostText);
    t.At(2, c.col);
    t.Type(std::string(1, c.key));
    EXPECT_EQ(t.Cells(2, 9, 6), c.cells);
    if (c.code < 0) {
      EXPECT_EQ(t.emu.InhibitText(), "");
      EXPECT_FALSE(t.emu.Inhibited());
      EXPECT_TRUE(t.session.errorLines.empty());
    } else {
      EXPECT_EQ(t.emu.InhibitText(), "X-LOCK");
      EXPECT_TRUE(t.emu.Inhibited());
      ASSERT_FALSE(t.session.errorLines.empty());
      EXPECT_EQ(t.session.errorLines.back(), kError5250Messages[static_cast<size_t>(c.code)]);
    }
  }
}

TEST(EmulatorTyping, XLockShowsOnTheMessageLineUntilReset) {
  TEmu t("TN5250");
  Screen5250(t, With(kInput, {attNumericOnly}));
  t.At(2, 10);
  t.Type("A");
  EXPECT_EQ(t.Cells(25, 1, 43), "0009 This field requires numeric characters");
  EXPECT_EQ(t.session.Fields().StatusField().Eab(), 'P');
  // Locked: the next key changes nothing, also a valid one.
  t.Type("1");
  EXPECT_EQ(t.Cells(2, 10, 1), ".");
  t.Local("Reset");
  EXPECT_EQ(t.emu.InhibitText(), "");
  EXPECT_EQ(t.Cells(25, 1, 4), "....");
  EXPECT_EQ(t.session.errorLines.back(), "") << "the session forgets the message too";
  t.Type("1");
  EXPECT_EQ(t.Cells(2, 10, 1), "1");
}

TEST(EmulatorTyping, On3270AnXLockSendsNoTextAndDisabledInhibitDoesNothing) {
  TEmu t;
  t.Screen({{2, 10, 5, With(kInput, {attNumeric}), ""}});
  int changes = 0;
  t.emu.OnInputInhibitChange = [&] { ++changes; };
  t.At(2, 10);
  t.Type("A");
  EXPECT_EQ(t.emu.InhibitText(), "X-LOCK");
  EXPECT_TRUE(t.session.errorLines.empty());
  EXPECT_EQ(changes, 1);

  TEmu off;
  off.Screen({{2, 10, 5, With(kInput, {attNumeric}), ""}});
  off.emu.SetInputInhibitEnabled(false);
  int offChanges = 0;
  off.emu.OnInputInhibitChange = [&] { ++offChanges; };
  off.At(2, 10);
  off.Type("A1");
  EXPECT_EQ(off.emu.InhibitText(), "");
  EXPECT_FALSE(off.emu.Inhibited());
  EXPECT_EQ(offChanges, 0);
  EXPECT_EQ(off.Cells(2, 10, 2), "1.") << "the refused key is dropped, the next one types";
}

TEST(EmulatorTyping, AdvanceAtTheEndOfAField) {
  const TZEBFieldAttribute protNumeric = With(kProt, {attNumeric});
  struct Case {
    const char* name;
    const char* kind;
    std::vector<FieldSpec> screen;
    std::pair<int, int> cursor;  // after typing three characters at R2C2
  } cases[] = {
      {"3270: a protected numeric field is skipped",
       "TN3270",
       {{2, 2, 3, kInput, ""}, {2, 6, 3, protNumeric, "123"}, {3, 2, 3, kInput, ""}},
       {3, 2}},
      {"3270: a protected alphanumeric field stops on its attribute cell",
       "TN3270",
       {{2, 2, 3, kInput, ""}, {2, 6, 3, kProt, "ABC"}, {3, 2, 3, kInput, ""}},
       {2, 5}},
      {"3270: an unprotected field is entered",
       "TN3270",
       {{2, 2, 3, kInput, ""}, {2, 6, 3, kInput, ""}, {3, 2, 3, kInput, ""}},
       {2, 6}},
      {"5250: the next input field",
       "TN5250",
       {{2, 2, 3, kInput, ""}, {2, 6, 3, kProt, "ABC"}, {3, 2, 3, kInput, ""}},
       {3, 2}},
      {"5250: a field-exit field keeps the cursor on its last cell",
       "TN5250",
       {{2, 2, 3, With(kInput, {attFieldExitRequired}), ""},
        {2, 6, 3, kProt, "ABC"},
        {3, 2, 3, kInput, ""}},
       {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t(c.kind);
    t.Screen(c.screen);
    t.At(2, 2);
    t.Type("XYZ");
    EXPECT_EQ(t.Cells(2, 2, 3), "XYZ");
    EXPECT_EQ(t.Cursor(), c.cursor);
    EXPECT_EQ(t.emu.InhibitText(), "");
  }
}

TEST(EmulatorTyping, AutoEnterAndFieldExitRequired) {
  TEmu t("TN5250");
  t.Screen({{2, 2, 3, With(kInput, {attAutoEnter}), ""}, {3, 2, 3, kInput, ""}});
  t.At(2, 2);
  t.Type("AB");
  EXPECT_TRUE(t.session.aids.empty());
  t.Type("C");
  EXPECT_EQ(t.session.aids, std::vector<std::string>{"ENTER"});
  EXPECT_EQ(t.session.sentFields, std::vector<std::string>{"R2C2=ABC"});

  // Typing again into the full last cell of a field-exit field.
  TEmu f("TN5250");
  f.Screen({{2, 2, 3, With(kInput, {attFieldExitRequired}), "ABC"}, {3, 2, 3, kInput, ""}});
  f.At(2, 4);
  f.Type("X");
  EXPECT_EQ(f.emu.InhibitText(), "");
  f.Type("Y");
  EXPECT_EQ(f.emu.InhibitText(), "X-LOCK");
  EXPECT_EQ(f.session.errorLines.back(), kError5250Messages[18]);
  EXPECT_EQ(f.Cells(2, 2, 3), "ABX") << "the refused character is not typed";
}

// A field-exit-required field filled by typing: the cursor waits on its last
// cell, a further character is refused with 0018 and leaves the field as
// typed; after Reset, Field Exit leaves it; moving the cursor back onto the
// last cell lets the operator type there again.
TEST(EmulatorTyping, TypingPastTheEndOfAFieldExitRequiredField) {
  TEmu t("TN5250");
  t.Screen({{2, 2, 3, With(kInput, {attFieldExitRequired}), ""}, {3, 2, 3, kInput, ""}});
  test::SetStatusField(t.session.Fields(), 25, 1, 80, "");
  t.At(2, 2);
  t.Type("XYZQ");
  EXPECT_EQ(t.Cells(2, 2, 3), "XYZ");
  EXPECT_EQ(t.Cursor(), (std::pair{2, 4}));
  EXPECT_EQ(t.Cells(25, 1, 40), "0018 Invalid key used to exit this field");
  t.Local("Reset");
  t.Type("Q");
  EXPECT_EQ(t.Cells(2, 2, 3), "XYZ") << "still full";
  t.Local("Reset");
  t.Local("Left");
  t.Local("Right");
  t.Type("W");
  EXPECT_EQ(t.Cells(2, 2, 3), "XYW");
  EXPECT_EQ(t.emu.InhibitText(), "");
  t.Local("FieldExit");
  EXPECT_EQ(t.Cursor(), (std::pair{3, 2}));
}

TEST(EmulatorTyping, MaskCharactersArePassedOver) {
  TEmu t("TN5250");
  t.Screen({{2, 2, 5, With(kInput, {attNumeric}), std::string("\0\0/\0\0", 5)}});
  t.At(2, 2);
  t.Type("123");
  EXPECT_EQ(t.Cells(2, 2, 5), "12/3.");
  EXPECT_EQ(t.Cursor(), (std::pair{2, 6}));
}

TEST(EmulatorTyping, HexadecimalEntry) {
  struct Case {
    const char* digits;
    const char* typed;  // R2C2..R2C3 afterwards
    const char* error;
  } cases[] = {
      {"41", "A.", nullptr},
      {"40", "@.", nullptr},
      {"c1", "\xC1.", nullptr},
      {"3", "..", "Invalid hexa key. Valid ranges are 4..9 , A..F"},
      {"4G", "..", "Invalid hexa key. Valid ranges are 0..9 , A..F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    TEmu t;
    t.Screen({{2, 2, 2, kInput, ""}});
    t.At(2, 2);
    t.Local("HEXA");
    EXPECT_TRUE(t.emu.HexMode());
    std::string error;
    try {
      t.Type(c.digits);
    } catch (const EHexaKey& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error ? c.error : "");
    EXPECT_FALSE(t.emu.HexMode());
    EXPECT_EQ(t.emu.HexDigitCount(), 0);
    EXPECT_EQ(t.Cells(2, 2, 2), c.typed);
  }
}

TEST(EmulatorTyping, InsertMode) {
  struct Case {
    const char* name;
    std::vector<FieldSpec> screen;
    int row, col;
    const char* before;
    const char* after;  // the same cells
    bool locked;
  } cases[] = {
      {"room at the end of the field", {{2, 2, 5, kInput, "AB"}}, 2, 2, "AB...", "XAB..", false},
      {"the first null gives room",
       {{2, 2, 5, kInput, std::string("A\0BC", 4)}},
       2,
       2,
       "A.BC.",
       "XABC.",
       false},
      {"a full field has no room",
       {{2, 2, 5, kInput, "ABCDE"}, {3, 2, 3, kInput, ""}},
       2,
       2,
       "ABCDE",
       "ABCDE",
       true},
      // No attribute cell nor null before the end of the screen: nothing
      // is dropped off the last cell.
      {"a full field at the end of the screen",
       {{24, 76, 5, kInput, "VWXYZ"}},
       24,
       76,
       "VWXYZ",
       "VWXYZ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t;
    t.Screen(c.screen);
    t.Local("Insert");
    ASSERT_TRUE(t.emu.InsertMode());
    t.At(c.row, c.col);
    EXPECT_EQ(t.Cells(c.row, c.col, 5), c.before);
    t.Type("X");
    EXPECT_EQ(t.Cells(c.row, c.col, 5), c.after);
    EXPECT_EQ(t.emu.InhibitText(), c.locked ? "X-LOCK" : "");
  }
  TEmu t("TN5250");
  t.Screen({{2, 2, 5, kInput, "ABCDE"}, {3, 2, 3, kInput, ""}});
  t.Local("Insert");
  t.At(2, 3);
  t.Type("X");
  EXPECT_EQ(t.session.errorLines.back(), kError5250Messages[12]);
}

TEST(EmulatorTyping, PasteFillsInputFieldsOnly) {
  struct Case {
    const char* name;
    std::string text;
    const char* row4;  // R4C9..R4C20
    const char* row5;  // R5C9..R5C20
  } cases[] = {
      {"lines go below each other at the start column", "AB\r\nCD", "|ABMUSER.|PR", "|CDCRET....."},
      {"a lone LF is a line break, a lone CR is ignored", "A\rB\nC", "|ABMUSER.|PR",
       "|CECRET....."},
      {"characters on protected cells are dropped until the line ends", "123456789XYZ\nQ",
       "|12345678|PR", "|QECRET....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t;
    t.Screen({{4, 10, 8, kInput, "IBMUSER"},
              {4, 19, 3, kProt, "PRO"},
              {5, 10, 8, test::kInputHidden, "SECRET"}});
    t.At(4, 10);
    t.emu.PasteText(c.text);
    EXPECT_EQ(t.Cells(4, 9, 12), c.row4);
    EXPECT_EQ(t.Cells(5, 9, 12), c.row5);
  }
}

// After a paste the cursor stands where typing the same text would leave
// it: after the last character pasted, or on past the field's end.
TEST(EmulatorTyping, PasteLeavesTheCursorAfterThePastedText) {
  const TZEBFieldAttribute protNumeric = With(kProt, {attNumeric});
  struct Case {
    const char* name;
    const char* kind;
    std::vector<FieldSpec> screen;
    bool insert;
    const char* text;   // pasted at R2C2
    const char* cells;  // R2C2..R2C6 afterwards
    std::pair<int, int> cursor;
  } cases[] = {
      {"3270: within the field",
       "TN3270",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       false,
       "AB",
       "AB...",
       {2, 4}},
      {"3270: the field filled, a protected field next: on its attribute cell",
       "TN3270",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       false,
       "ABCDE",
       "ABCDE",
       {2, 7}},
      {"3270: text past the field's end is dropped, the cursor ends the same",
       "TN3270",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       false,
       "ABCDEFGH",
       "ABCDE",
       {2, 7}},
      {"3270: the field filled, a protected numeric field next is skipped",
       "TN3270",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, protNumeric, "123"}, {3, 2, 5, kInput, ""}},
       false,
       "ABCDE",
       "ABCDE",
       {3, 2}},
      {"3270: two lines end on the second",
       "TN3270",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       false,
       "AB\r\nCD",
       "AB...",
       {3, 4}},
      {"3270: in insert mode too",
       "TN3270",
       {{2, 2, 5, kInput, "XYZ"}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       true,
       "AB",
       "ABZ..",
       {2, 4}},
      {"5250: within the field",
       "TN5250",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       false,
       "ABC",
       "ABC..",
       {2, 5}},
      {"5250: the field filled: the next input field",
       "TN5250",
       {{2, 2, 5, kInput, ""}, {2, 8, 3, kProt, "ABC"}, {3, 2, 5, kInput, ""}},
       false,
       "ABCDE",
       "ABCDE",
       {3, 2}},
      {"5250: a field-exit field keeps the cursor on its last cell",
       "TN5250",
       {{2, 2, 5, With(kInput, {attFieldExitRequired}), ""},
        {2, 8, 3, kProt, "ABC"},
        {3, 2, 5, kInput, ""}},
       false,
       "ABCDE",
       "ABCDE",
       {2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmu t(c.kind);
    t.Screen(c.screen);
    if (c.insert) t.Local("Insert");
    t.At(2, 2);
    t.emu.PasteText(c.text);
    EXPECT_EQ(t.Cells(2, 2, 5), c.cells);
    EXPECT_EQ(t.Cursor(), c.cursor);
    EXPECT_EQ(t.emu.InhibitText(), "");
  }
  // Nothing placed: the cursor stays.
  TEmu t;
  t.Screen({{2, 2, 5, kProt, "ABCDE"}, {3, 2, 5, kInput, ""}});
  t.At(2, 3);
  t.emu.PasteText("XY");
  EXPECT_EQ(t.Cursor(), std::make_pair(2, 3));
}

TEST(EmulatorTyping, PasteTurnsNullsBeforeTheStartColumnIntoBlanks) {
  TEmu t;
  t.Screen({{2, 2, 8, kInput, ""}, {3, 2, 8, kInput, ""}});
  t.At(2, 5);
  t.emu.PasteText("AB\nC");
  EXPECT_EQ(t.Cells(2, 2, 8), "   AB...");
  EXPECT_EQ(t.Cells(3, 2, 8), "   C....");
  t.emu.CollectModifiedFields();
  EXPECT_EQ(t.Field(0).Data(), "   AB");
}

}  // namespace
}  // namespace zeb
