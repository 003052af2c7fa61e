#include "engine/uZebBasFld.h"

#include <gtest/gtest.h>

#include "ByteHelpers.h"
#include "engine/uZeb3270Fields.h"

namespace {

using namespace zeb;
using zeb::test::Hex;
using zeb::test::ToHex;

// Every group has a member.
constexpr TZEBFieldAttribute kProtectedField =
    AttrSet({attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
constexpr TZEBFieldAttribute kInputField =
    AttrSet({attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
constexpr TZEBFieldAttribute kPasswordField = AttrSet(
    {attUnProtected, attAlphanumeric, attNormal, attNonDisplay, attInvisible, attNonModified});
constexpr TZEBFieldAttribute kModifiedInput =
    (kInputField & ~AttrBit(attNonModified)) | AttrBit(attModified);

// A field whose attribute set is placed as it is, past the attribute rules.
struct RawField : TZebField {
  RawField(TZEBFieldAttribute attr, uint8_t columns = 80) : TZebField(columns, 24) {
    v_.Attr = attr;
  }
};

std::string Describe(TZEBFieldAttribute set) {
  static const char* const kNames[] = {
      "Protected",   "UnProtected",       "Alphanumeric",  "Numeric",        "AlphabeticOnly",
      "NumericOnly", "SignedNumeric",     "Digits",        "MagneticStripe", "High",
      "Normal",      "Invisible",         "Display",       "NonDisplay",     "Modified",
      "NonModified", "AlphanumericShift", "NumericShift",  "DupEnable",      "ByPass",
      "AutoEnter",   "FieldExitRequired", "MonoCase",      "Mandatory",      "NoAdjust",
      "RightZero",   "RightBlank",        "MandatoryFill", "KataShift"};
  std::string out;
  for (int i = 0; i < kAttrMemberCount; ++i)
    if (set & (1u << i)) out += std::string(out.empty() ? "" : ",") + kNames[i];
  return "{" + out + "}";
}

TEST(FieldAttributes, NormalizeByGroup) {
  const TZEBFieldAttribute fresh = kNewFieldAttributes;
  struct Case {
    const char* what;
    TZEBFieldAttribute oldSet, newSet, expected;
  } cases[] = {
      // Groups New leaves empty flip; a new field has no intensity member.
      {"new field := [Protected]", fresh, AttrSet({attProtected}),
       AttrSet({attProtected, attAlphanumeric, attHigh, attNonDisplay, attInvisible, attModified})},
      {"new field + Modified", fresh, fresh | AttrBit(attModified),
       AttrSet({attUnProtected, attAlphanumeric, attHigh, attDisplay, attModified})},
      {"unchanged full set", kInputField, kInputField, kInputField},
      // Two-member groups switch on + X and - X.
      {"- Protected", kProtectedField, kProtectedField & ~AttrBit(attProtected),
       (kProtectedField & ~AttrBit(attProtected)) | AttrBit(attUnProtected)},
      {"+ Protected", kInputField, kInputField | AttrBit(attProtected),
       (kInputField & ~AttrBit(attUnProtected)) | AttrBit(attProtected)},
      {"+ Protected + UnProtected", kNewFieldAttributes & ~AttrBit(attUnProtected),
       AttrSet({attProtected, attUnProtected}) | AttrSet({attNormal, attAlphanumeric}),
       AttrSet(
           {attProtected, attAlphanumeric, attNormal, attNonDisplay, attInvisible, attModified})},
      {"+ High", kInputField, kInputField | AttrBit(attHigh),
       (kInputField & ~AttrBit(attNormal)) | AttrBit(attHigh)},
      {"- Modified", kModifiedInput, kModifiedInput & ~AttrBit(attModified), kInputField},
      // Character types: the first new one in order wins; no flip.
      {"+ Numeric", kInputField, kInputField | AttrBit(attNumeric),
       (kInputField & ~AttrBit(attAlphanumeric)) | AttrBit(attNumeric)},
      {"+ NumericOnly + Numeric", kInputField, kInputField | AttrSet({attNumericOnly, attNumeric}),
       (kInputField & ~AttrBit(attAlphanumeric)) | AttrBit(attNumeric)},
      {"- Alphanumeric keeps it", kInputField, kInputField & ~AttrBit(attAlphanumeric),
       kInputField},
      {"MagneticStripe is never added", kInputField, kInputField | AttrBit(attMagneticStripe),
       kInputField},
      {"MagneticStripe stays without a change", kInputField | AttrBit(attMagneticStripe),
       kInputField, kInputField | AttrBit(attMagneticStripe)},
      {"MagneticStripe goes with a change", kInputField | AttrBit(attMagneticStripe),
       kInputField | AttrBit(attDigits),
       (kInputField & ~AttrBit(attAlphanumeric)) | AttrBit(attDigits)},
      // Display group.
      {"+ NonDisplay hides", kInputField, kInputField | AttrBit(attNonDisplay), kPasswordField},
      {"+ Invisible hides", kInputField, kInputField | AttrBit(attInvisible), kPasswordField},
      {"- NonDisplay shows", kPasswordField, kPasswordField & ~AttrBit(attNonDisplay), kInputField},
      {"+ Display shows", kPasswordField, kPasswordField | AttrBit(attDisplay), kInputField},
      {"hidden stays hidden", kPasswordField, kPasswordField, kPasswordField},
      // Mandatory, adjustment and copied members.
      {"Mandatory is added", kInputField, kInputField | AttrBit(attMandatory),
       kInputField | AttrBit(attMandatory)},
      {"Mandatory is never removed", kInputField | AttrBit(attMandatory), kInputField,
       kInputField | AttrBit(attMandatory)},
      {"adjustment: MandatoryFill first", kInputField | AttrBit(attRightBlank),
       kInputField | AttrSet({attRightZero, attMandatoryFill, attRightBlank}),
       kInputField | AttrBit(attMandatoryFill)},
      {"adjustment: RightZero before RightBlank", kInputField,
       kInputField | AttrSet({attRightBlank, attRightZero}), kInputField | AttrBit(attRightZero)},
      {"adjustment: NoAdjust is dropped", kInputField | AttrBit(attNoAdjust),
       kInputField | AttrBit(attNoAdjust), kInputField},
      {"copied members follow New", kInputField | AttrSet({attByPass, attMonoCase}),
       kInputField | AttrSet({attDupEnable, attAutoEnter, attFieldExitRequired, attKataShift}),
       kInputField | AttrSet({attDupEnable, attAutoEnter, attFieldExitRequired, attKataShift})},
      {"bits above the members are ignored", kInputField, kInputField | 0xE0000000u, kInputField},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(NormalizeAttr(c.oldSet, c.newSet)), Describe(c.expected)) << c.what;
}

TEST(Field, PositionFollowsTheScreenWidth) {
  struct Case {
    uint8_t columns;
    int16_t row, col, pos;
  } reads[] = {
      {80, 2, 80, 160},     {80, 3, 1, 161}, {80, 1, 1, 1},
      {80, 0, 0, 0},        {80, -1, 0, 0},  {80, 0, 5, -75},  // only both unset give 0
      {132, 27, 132, 3564}, {0, 2, 5, 0},  // a screen without columns: no position
  };
  for (const Case& c : reads) {
    TZebField f(c.columns, 24);
    f.SetRow(c.row);
    f.SetCol(c.col);
    EXPECT_EQ(f.Pos(), c.pos) << int(c.columns) << " " << c.row << "," << c.col;
  }
  Case writes[] = {
      {80, 2, 80, 160}, {80, 3, 1, 161}, {80, 1, 1, 1},  {80, 0, 0, 0},
      {80, 0, 0, -7},   {80, 1, 79, 79}, {0, 0, 0, 100},
  };
  for (const Case& c : writes) {
    TZebField f(c.columns, 24);
    f.SetRow(9);
    f.SetCol(9);
    f.SetPos(c.pos);
    EXPECT_EQ(f.Row(), c.row) << "pos " << c.pos;
    EXPECT_EQ(f.Col(), c.col) << "pos " << c.pos;
  }
}

TEST(Field, TextIsCutTo255ThenToLen) {
  struct Case {
    int16_t len;
    std::string text;
    size_t kept;
  } cases[] = {
      {8, "ABCDEFGHIJ", 8},
      {8, "ABC", 3},
      {0, "ABC", 0},
      {-1, "ABC", 0},
      {300, std::string(400, 'x'), 255},
  };
  for (const Case& c : cases) {
    TZebField f(80, 24);
    f.SetLen(c.len);
    f.SetData(c.text);
    EXPECT_EQ(f.Data(), c.text.substr(0, c.kept)) << c.len;
  }
}

TEST(Field, A3270FieldIsModifiedOnlyByAChangedText) {
  TZeb3270Field f(80, 24);
  f.SetLen(8);
  f.SetAttr(kInputField);
  f.StoreData("TSO");
  EXPECT_FALSE(f.Modified());
  f.SetData("TSO");
  EXPECT_FALSE(f.Modified());
  f.SetData("TSOX");
  EXPECT_TRUE(f.Modified());
  EXPECT_EQ(f.Data(), "TSOX");
  EXPECT_EQ(f.Attr(), (kInputField & ~AttrBit(attNonModified)) | AttrBit(attModified));
  f.SetModified(false);
  EXPECT_EQ(f.Attr(), kInputField);

  TZebField plain(80, 24);
  plain.SetLen(8);
  plain.SetAttr(kInputField);
  plain.SetData("changed");
  EXPECT_FALSE(plain.Modified());
}

TEST(Field, NameIsFixedWhenFirstRead) {
  TZebField f(80, 24);
  f.SetRow(2);
  f.SetCol(5);
  EXPECT_EQ(f.GetName(), "R2C5");
  f.SetRow(4);
  EXPECT_EQ(f.GetName(), "R2C5");
  f.SetName("PASS");
  EXPECT_EQ(f.GetName(), "PASS");
}

TEST(Field, DerivedProperties) {
  struct Case {
    TZEBFieldAttribute attr;
    uint8_t eab;
    uint32_t color;
    bool numeric, mandatory, skip;
  } cases[] = {
      {kInputField, 0, kColorGreen, false, false, false},
      {kProtectedField, 0, kColorBlue, false, false, false},
      {kInputField ^ AttrSet({attNormal, attHigh}), 0, kColorRed, false, false, false},
      {kProtectedField ^ AttrSet({attNormal, attHigh}), 0, kColorWhite, false, false, false},
      {kProtectedField | AttrBit(attNumeric), 0x08, kColorBlue, true, false, true},
      {kInputField | AttrBit(attSignedNumeric), 0x10, kColorRed, true, false, false},
      {kInputField | AttrBit(attNumericOnly), 0x18, kColorPink, true, false, false},
      {kInputField | AttrBit(attByPass), 0x20, kColorGreen, false, false, true},
      {kInputField | AttrBit(attRightZero), 0x28, kColorTurquoise, false, true, false},
      {kInputField | AttrBit(attNoAdjust), 0x30, kColorYellow, false, true, false},
      {kInputField | AttrBit(attMandatoryFill), 0x38, kColorWhite, false, true, false},
      {kInputField | AttrBit(attMandatory), 0x80, kColorBlack, false, true, false},
  };
  for (const Case& c : cases) {
    RawField f(c.attr);
    f.SetEab(c.eab);
    EXPECT_EQ(f.GetColor(), c.color) << Describe(c.attr) << " eab " << int(c.eab);
    EXPECT_EQ(f.Numeric(), c.numeric) << Describe(c.attr);
    EXPECT_EQ(f.Mandatory(), c.mandatory) << Describe(c.attr);
    EXPECT_EQ(f.Skip(), c.skip) << Describe(c.attr);
  }
  TZebField f(80, 24);
  f.SetEab(0x80 | 0x40 | 0x04 | 0x02);
  EXPECT_TRUE(f.Reverse() && f.Blinking() && f.Underline() && f.ColumnSeparator());
  f.SetEab(0x38);
  EXPECT_FALSE(f.Reverse() || f.Blinking() || f.Underline() || f.ColumnSeparator());
}

TEST(Field, AssignCopiesTheSetAsItIs) {
  // A set the attribute rules would never produce: both protection members.
  const TZEBFieldAttribute odd = kInputField | AttrBit(attProtected);
  RawField source(odd);
  source.SetRow(3);
  source.SetCol(10);
  source.SetLen(4);
  source.SetEab(0x90);
  source.SetData("ABCD");
  source.SetTemplate(0x80);

  TZebField plain(80, 24);
  plain.Assign(source);
  EXPECT_EQ(source.Value().Name, "R3C10");  // fixed through the source's GetName
  const TZebFieldValue& v = plain.Value();
  EXPECT_EQ(v.Name, "R3C10");
  EXPECT_EQ(v.Row, 3);
  EXPECT_EQ(v.Col, 10);
  EXPECT_EQ(v.Len, 4);
  EXPECT_EQ(v.Attr, odd);
  EXPECT_EQ(v.Eab, 0x90);
  EXPECT_EQ(v.Data, "ABCD");
  EXPECT_EQ(v.Template, 0x80);

  TZeb3270Field same(80, 24);
  same.SetLen(4);
  same.StoreData("ABCD");
  same.Assign(source);
  EXPECT_FALSE(same.Modified());
  TZeb3270Field differs(80, 24);
  differs.Assign(source);
  EXPECT_TRUE(differs.Modified());
}

TEST(Field, StatusFieldAssignsThroughTheRules) {
  // No intensity member: written through the rules, the group flips to high.
  const TZEBFieldAttribute noIntensity = kModifiedInput & ~AttrBit(attNormal);
  RawField source(noIntensity);
  source.SetRow(24);
  source.SetCol(2);
  source.SetLen(10);
  source.SetData("MSG");
  source.SetName("MSGLINE");
  THostBasicField status(80, 24);
  status.AssignField(nullptr);
  EXPECT_EQ(status.Value().Row, 0);
  status.AssignField(&source);
  EXPECT_EQ(status.Row(), 24);
  EXPECT_EQ(status.Data(), "MSG");
  EXPECT_EQ(status.GetName(), "MSGLINE");
  EXPECT_EQ(status.Attr(), noIntensity | AttrBit(attHigh));
  EXPECT_EQ(status.FieldNo(), 0);

  struct Case {
    int16_t row, col;
    TZEBFieldAttribute attr;
    bool matches;
  } cases[] = {
      {24, 2, kInputField, true},  {24, 2, kPasswordField, true}, {24, 2, kProtectedField, false},
      {24, 3, kInputField, false}, {23, 2, kInputField, false},
  };
  for (const Case& c : cases) {
    RawField other(c.attr);
    other.SetRow(c.row);
    other.SetCol(c.col);
    EXPECT_EQ(status.Matches(other), c.matches) << c.row << "," << c.col;
  }
}

// A TSO logon screen: a protected label, the user id, the password field.
std::unique_ptr<TZebField> MakeField(int16_t row, int16_t col, int16_t len, TZEBFieldAttribute attr,
                                     std::string_view text) {
  auto f = std::make_unique<TZeb3270Field>(80, 24);
  f->SetRow(row);
  f->SetCol(col);
  f->SetLen(len);
  f->SetAttr(attr);
  f->StoreData(text);
  return f;
}

TEST(FieldList, FindsFieldsByIndexAndByName) {
  TZEBFields list;
  list.Add(MakeField(1, 2, 20, kProtectedField, "ENTER USERID"));
  list.Add(MakeField(3, 10, 8, kInputField, "IBMUSER"));
  list.Add(MakeField(3, 10, 7, kInputField, "SAMEPOS"));  // same start, other length
  list.Add(MakeField(8, 20, 8, kPasswordField, ""));
  list[3].SetName("PASS");

  struct Case {
    std::string_view key;
    int index;
  } cases[] = {
      {"r3c10", 1}, {"R3C10", 1},   {"R3C10L8", 1}, {"r3c10l7", 2}, {"R3C10L9", 4},
      {"PASS", 3},  {"pass", 3},    {"R8C20", 3},   {"R8C20L8", 3}, {"R1C2", 0},
      {"", 4},      {"nothing", 4}, {"R3C1", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.IndexOf(c.key), c.index) << c.key;
    EXPECT_EQ(list.GetItem(c.key), c.index < 4 ? &list[c.index] : nullptr) << c.key;
  }
  EXPECT_EQ(list.IndexOf(7), 7);  // an index stays as it is
  EXPECT_EQ(list.GetItem(0), &list[0]);
  EXPECT_EQ(list.GetItem(3), &list[3]);
  EXPECT_EQ(list.GetItem(4), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);

  // Looking up by name fixed the names of the fields it passed.
  list[0].SetRow(5);
  EXPECT_EQ(list.IndexOf("R1C2"), 0);
}

// Lookups go through an index of the keys: every way a key can change
// after a lookup (the list, a field's position, length or name, a field
// the list only refers to, a field no list owns) shows in the next one, and
// names are fixed only up to the field found.
TEST(FieldList, LookupsFollowEveryChangeOfTheKeys) {
  TZEBFields list;
  TZEBFieldRefs edits;
  TZebField& a = list.Add(MakeField(1, 2, 20, kProtectedField, ""));
  TZebField& b = list.Add(MakeField(3, 10, 8, kInputField, ""));
  TZebField& c = list.Add(MakeField(5, 1, 4, kInputField, ""));
  edits.Add(&b);
  edits.Add(&c);
  EXPECT_EQ(list.IndexOf("R3C10"), 1);
  EXPECT_EQ(edits.IndexOf("r5c1l4"), 1);
  // Names before the field found are fixed, the others not yet.
  EXPECT_EQ(a.Value().Name, "R1C2");
  EXPECT_EQ(c.Value().Name, "");

  b.SetRow(4);  // found at its new place, and still by the name it had
  EXPECT_EQ(list.IndexOf("R4C10L8"), 1);
  EXPECT_EQ(edits.IndexOf("R4C10"), 0);
  c.SetLen(6);
  EXPECT_EQ(edits.IndexOf("R5C1L4"), 2);
  EXPECT_EQ(edits.IndexOf("R5C1L6"), 1);
  c.SetPos(81);  // row 2, column 1
  EXPECT_EQ(list.IndexOf("R2C1"), 2);
  c.SetName("PIN");
  EXPECT_EQ(edits.IndexOf("pin"), 1);
  EXPECT_EQ(list.IndexOf("R5C1"), 3);  // neither key nor name any more

  // Two fields with one key: the first in list order, also after a change.
  list.Insert(0, MakeField(2, 1, 3, kProtectedField, ""));
  EXPECT_EQ(list.IndexOf("R2C1"), 0);
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("R2C1"), 2);

  // A referring list whose field left its owner: found all the same.
  std::unique_ptr<TZebField> taken = list.Delete(2);
  EXPECT_EQ(edits.IndexOf("PIN"), 1);
  taken->SetName("CODE");
  EXPECT_EQ(edits.IndexOf("code"), 1);
  EXPECT_EQ(list.IndexOf("PIN"), 2);
  edits.Clear();
}

TEST(FieldList, FindFieldSearchesFromTheStartIndex) {
  TZEBFields list;
  list.Add(MakeField(1, 1, 5, kProtectedField, ""));
  list.Add(MakeField(2, 1, 5, kInputField, ""));
  list.Add(MakeField(1, 1, 5, kInputField, ""));  // the same position again
  struct Case {
    int start;
    bool wrap;
    int row, col;
    int found;  // index, or -1
  } cases[] = {
      {0, false, 1, 1, 0},  {1, false, 1, 1, 2}, {3, false, 1, 1, -1},
      {3, true, 1, 1, 0},   {99, true, 2, 1, 1}, {99, false, 2, 1, -1},
      {-5, false, 2, 1, 1}, {2, true, 2, 1, 1},  {0, true, 9, 9, -1},
  };
  for (const Case& c : cases) {
    TZebField* f = list.FindField(c.start, c.wrap, c.row, c.col);
    EXPECT_EQ(f, c.found < 0 ? nullptr : &list[c.found]) << c.start << " " << c.wrap;
  }
  TZEBFields empty;
  EXPECT_EQ(empty.FindField(0, true, 1, 1), nullptr);
}

TEST(FieldList, OwningAndReferringLists) {
  TZEBFields fields;
  TZEBFieldRefs edits;
  TZebField& a = fields.Add(MakeField(1, 1, 5, kProtectedField, "A"));
  TZebField& c = fields.Add(MakeField(3, 1, 5, kInputField, "C"));
  TZebField& b = fields.Insert(1, MakeField(2, 1, 5, kInputField, "B"));
  EXPECT_THROW(fields.Insert(4, MakeField(4, 1, 5, kInputField, "X")), std::out_of_range);
  ASSERT_EQ(fields.GetCount(), 3);
  EXPECT_EQ(&fields[1], &b);
  edits.Add(&b);
  edits.Add(&c);
  edits.Insert(0, &a);
  EXPECT_EQ(edits.GetItem(2), &c);

  edits.SetByProgram = true;
  edits.Delete(0);
  EXPECT_EQ(edits.GetCount(), 2);
  edits.Clear();
  EXPECT_FALSE(edits.SetByProgram);
  EXPECT_EQ(fields.GetCount(), 3);  // the owner keeps its fields

  std::unique_ptr<TZebField> taken = fields.Delete(0);
  EXPECT_EQ(taken.get(), &a);
  EXPECT_THROW(fields.Delete(2), std::out_of_range);
  fields.SetByProgram = true;
  auto handedBack = fields.Clear();
  EXPECT_EQ(handedBack.size(), 2u);
  EXPECT_EQ(fields.GetCount(), 0);
  EXPECT_FALSE(fields.SetByProgram);

  fields.Add(MakeField(1, 1, 5, kProtectedField, "A"));
  fields.FreeFields();
  EXPECT_EQ(fields.GetCount(), 0);
}

TEST(FieldList, ValuesAreCopies) {
  TZEBFields fields;
  fields.Add(MakeField(8, 20, 8, kPasswordField, "sys1"));
  const std::vector<TZebFieldValue> copy = fields.Values();
  fields[0].SetData("other");
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].Data, "sys1");
  EXPECT_EQ(copy[0].Row, 8);
}

// ---- records ----

void FillLogonScreen(TZEBFields& list) {
  list.Cursor = 581;
  list.FirstRow = 1;
  list.FirstColumn = 1;
  list.RowCount = 24;
  list.ColumnCount = 80;
  list.Add(MakeField(3, 10, 8, kModifiedInput, "IBMUSER"));
  list.Add(MakeField(8, 20, 8, kPasswordField, "sys1"));
  list[1].SetEab(0x80);
}

TEST(FieldRecord, FieldListRecordBytes) {
  const std::string head =
      "02 00 03 45 02 "                                // reserved 0, cursor 581
      "06 01 01 06 01 01 06 01 18 06 01 50 06 01 00 "  // region and reserved byte
      "01 "                                            // list begin
      // status field: position 0, reserved, {Protected, Alphanumeric, High,
      // Display, NonModified}, Eab 0, no text, Template 0
      "02 00 02 00 02 00 02 00 04 05 92 00 00 06 01 00 06 00 02 00 "
      // R3C10L8, modified input field
      "02 03 02 0A 02 08 02 00 03 06 54 06 01 00 06 07 49 42 4D 55 53 45 52 02 00 "
      // R8C20L8, password field with Eab 0x80 as UTF-8
      "02 08 02 14 02 08 02 00 04 06 AC 00 00 14 03 00 00 00 E2 82 AC ";
  struct Case {
    bool hide;
    const char* text;
  } cases[] = {{false, "06 04 73 79 73 31"}, {true, "06 08 2A 2A 2A 2A 2A 2A 2A 2A"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = {0xEE};  // replaced, not appended to
    TZEBFields list;
    FillLogonScreen(list);
    list.SaveToStream(stream, c.hide);
    EXPECT_EQ(ToHex(stream), ToHex(Hex(head + c.text + " 02 00 00"))) << c.hide;
  }
}

// A hidden text is written as a mask of one length whatever its own, so the
// record does not give the length of a password away.
TEST(FieldRecord, OnlyUnprotectedNonDisplayFieldsAreHidden) {
  struct Case {
    TZEBFieldAttribute attr;
    const char* data;
    const char* written;
  } cases[] = {
      {kPasswordField, "abc", "********"},
      {kPasswordField | AttrBit(attModified), "abc", "********"},
      {kPasswordField, "a", "********"},
      {kPasswordField, "abcdefghijkl", "********"},
      {kPasswordField, "", ""},
      {(kPasswordField & ~AttrBit(attUnProtected)) | AttrBit(attProtected), "abc", "abc"},
      {kInputField, "abc", "abc"},
  };
  for (const Case& c : cases) {
    RawField f(c.attr);
    f.SetLen(12);
    f.StoreData(c.data);
    std::vector<uint8_t> out;
    TValueWriter w(out);
    f.SaveToWriter(w, true);
    TValueReader r(out);
    TZebField back(80, 24);
    back.LoadFromReader(r);
    EXPECT_EQ(back.Data(), c.written) << Describe(c.attr);
  }
}

TEST(FieldRecord, RoundTripsEveryStringForm) {
  struct Case {
    std::string text;
    uint8_t eab;
  } cases[] = {
      {"plain", 0},
      {"caf\xE9 \x80", 0x80},  // UTF-8 form for text and Eab
      {std::string(255, 'x'), 0x38},
  };
  for (const Case& c : cases) {
    auto f = MakeField(27, 132, 255, kPasswordField, c.text);
    f->SetEab(c.eab);
    f->SetTemplate(0x80);
    f->SetName("IGNORED");  // names are not part of the record
    std::vector<uint8_t> out;
    TValueWriter w(out);
    f->SaveToWriter(w, false);
    f->SaveToWriter(w, false);
    TValueReader r(out);
    for (int i = 0; i < 2; ++i) {
      TZebField back(132, 27);
      back.LoadFromReader(r);
      EXPECT_EQ(back.Row(), 27);
      EXPECT_EQ(back.Col(), 132);
      EXPECT_EQ(back.Len(), 255);
      EXPECT_EQ(back.Attr(), kPasswordField);
      EXPECT_EQ(back.Eab(), c.eab);
      EXPECT_EQ(back.Data(), c.text);
      EXPECT_EQ(back.Template(), 0x80);
    }
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST(FieldRecord, ReaderTakesAnyStringFormAndStaysInStep) {
  const std::string fieldHead = "02 03 02 0A 02 08 02 00 04 06 AC 00 00 06 01 00 ";
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> data;  // nothing: the record is refused
  } cases[] = {
      {"short string", "06 02 61 62", "ab"},
      {"long string", "0C 02 00 00 00 61 62", "ab"},
      {"UTF-8 string", "14 02 00 00 00 C3 A9", "\xE9"},
      {"wide string", "12 01 00 00 00 41 00", "A"},
      {"integer instead of text", "02 05", std::nullopt},
      {"cut text", "06 05 61", std::nullopt},
  };
  for (const Case& c : cases) {
    // The field, then a marker integer that must come out in step.
    const auto data = Hex(fieldHead + c.text + " 02 07 02 55");
    TValueReader r(data);
    TZebField f(80, 24);
    if (!c.data) {
      EXPECT_THROW(f.LoadFromReader(r), EReadError) << c.what;
      continue;
    }
    f.LoadFromReader(r);
    EXPECT_EQ(f.Data(), *c.data) << c.what;
    EXPECT_EQ(f.Template(), 7) << c.what;
    EXPECT_EQ(r.ReadInteger(), 0x55) << c.what;
  }
}

}  // namespace
