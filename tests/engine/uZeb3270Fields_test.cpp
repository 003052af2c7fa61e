// The 3270 field lists kept from one host screen to the next: after every
// record they must read exactly as lists built anew from the same screen.
#include "engine/uZeb3270Fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

using Bytes = std::vector<uint8_t>;

// Host records of a 24 x 80 screen (27 x 132 after Erase/Write Alternate),
// written order by order.
struct TRecord {
  Bytes b;
  TRecord& Cmd(uint8_t command, uint8_t wcc = 0xC2) {
    b.insert(b.end(), {command, wcc});
    return *this;
  }
  TRecord& At(int row, int col, int cols = 80) {
    const int a = (row - 1) * cols + (col - 1);
    b.insert(b.end(), {0x11, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & 0xFF)});
    return *this;
  }
  TRecord& Sf(uint8_t attr) {
    b.insert(b.end(), {0x1D, attr});
    return *this;
  }
  TRecord& Text(const Bytes& ebcdic) {
    b.insert(b.end(), ebcdic.begin(), ebcdic.end());
    return *this;
  }
  TRecord& Raw(const Bytes& orders) { return Text(orders); }
};

constexpr uint8_t kProt = 0x60, kInput = 0x40, kProtHigh = 0xE8, kInputMdt = 0xC1,
                  kInputDark = 0x4C;
const Bytes kName = {0xD5, 0xC1, 0xD4, 0xC5}, kData = {0xC1, 0xC2, 0xC3, 0xC4},
            kWxyz = {0xE6, 0xE7, 0xE8, 0xE9}, kTitle = {0xE3, 0xC9, 0xE3, 0xD3, 0xC5};

// Three labels and two inputs, the cursor in the first input.
Bytes BaseScreen(uint8_t command = 0xF5, int cols = 80) {
  TRecord r;
  r.Cmd(command, 0xC3);
  r.At(1, 1, cols).Sf(kProt).Text(kName);
  r.At(1, 10, cols).Sf(kInput).Text(kData).Raw({0x13});
  r.At(1, 20, cols).Sf(kProt);
  r.At(3, 1, cols).Sf(kInput);
  r.At(3, 30, cols).Sf(kProt).Text({0xD3, 0xC2, 0xD3});
  r.At(5, 1, cols).Sf(kProtHigh).Text(kTitle);
  return r.b;
}

// Every value of a field, and whether it is keyed. The name is the one a
// read gives (its own, or the position's), without fixing it.
std::string Dump(const TZebField& f) {
  const TZebFieldValue& v = f.Value();
  const std::string name =
      v.Name.empty() ? "R" + std::to_string(v.Row) + "C" + std::to_string(v.Col) : v.Name;
  return std::to_string(v.Row) + "," + std::to_string(v.Col) + " len " + std::to_string(v.Len) +
         " attr " + std::to_string(v.Attr) + " eab " + std::to_string(v.Eab) + " tmpl " +
         std::to_string(v.Template) + " res " + std::to_string(v.Reserved) + " screen " +
         std::to_string(v.ScreenColumns) + "x" + std::to_string(v.ScreenRows) + " hot " +
         std::to_string(v.HotSpot) + " tab " + std::to_string(v.TabOrder) + " name '" + name +
         "' data '" + v.Data + "'" + (f.Keyed() ? " keyed" : "");
}

std::vector<std::string> Dump(const THostFields& list) {
  std::vector<std::string> out = {
      "cursor " + std::to_string(list.Cursor) + " region " + std::to_string(list.FirstRow) + "," +
      std::to_string(list.FirstColumn) + " " + std::to_string(list.RowCount) + "x" +
      std::to_string(list.ColumnCount) + (list.SetByProgram ? " by program" : "")};
  for (const TZebField* f : list) out.push_back(Dump(*f));
  return out;
}

struct TLists {
  TZEBFields fields;
  TZEBFieldRefs edit;
  Bytes snapshot;
  TZebSessionLog log;
  TZeb3270FieldLists lists{fields, edit, snapshot, log};
  explicit TLists(bool showNulls) {
    log.SetLevel(0);
    lists.showNulls = showNulls;
  }
};

// A host record that changes what matters to the lists makes new ones; one
// that leaves every field where it was keeps them. Either way the kept lists
// (after a program typed into, looked up and maybe named fields of the first
// screen) read as lists built anew, before and after the same lookups.
TEST(Fields3270, KeptListsReadAsNewOnes) {
  struct Case {
    const char* name;
    Bytes record;
    bool kept;
  } cases[] = {
      {"text only", TRecord().Cmd(0xF1).At(1, 11).Text(kWxyz).At(5, 2).Text(kData).b, true},
      {"text and cursor", TRecord().Cmd(0xF1).At(3, 2).Text(kWxyz).Raw({0x13}).b, true},
      {"a label intensified", TRecord().Cmd(0xF1).At(1, 1).Sf(kProtHigh).b, true},
      {"the host sets an MDT", TRecord().Cmd(0xF1).At(1, 10).Sf(kInputMdt).b, true},
      {"an input goes dark", TRecord().Cmd(0xF1).At(3, 1).Sf(kInputDark).b, true},
      {"a colour for a field",
       TRecord().Cmd(0xF1).At(5, 1).Raw({0x29, 0x02, 0xC0, kProtHigh, 0x42, 0xF2}).b, true},
      {"erase all unprotected", TRecord().Cmd(0x6F, 0).b, true},
      {"the same screen again", BaseScreen(), true},
      {"an input becomes a label", TRecord().Cmd(0xF1).At(3, 1).Sf(kProt).b, false},
      {"a new field", TRecord().Cmd(0xF1).At(2, 40).Sf(kInput).b, false},
      {"a field moves", TRecord().Cmd(0xF1).At(1, 10).Raw({0x40}).At(1, 12).Sf(kInput).b, false},
      {"a colour inside a field",
       TRecord().Cmd(0xF1).At(5, 3).Raw({0x28, 0x42, 0xF2}).Text(kData).b, false},
      {"erased", TRecord().Cmd(0xF5, 0xC3).b, false},
      {"the alternate size", BaseScreen(0x7E, 132), false},
  };
  for (const bool showNulls : {false, true}) {
    for (const bool named : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (showNulls ? ", nulls shown" : "") +
                     (named ? ", a field named" : ""));
        TZeb3270stream stream(27, 0, 132);
        stream.SendProc = [](const uint8_t*, size_t) {};
        auto feed = [&](const Bytes& record) {
          stream.AddData(record.data(), record.size());
          stream.ProcessData();
        };
        feed(BaseScreen());
        TLists kept(showNulls);
        BuildFields(stream, kept.lists);
        ASSERT_EQ(kept.edit.GetCount(), 2);
        // What a program does with the first screen's lists.
        if (named) kept.fields[0].SetName("CUSTOM");
        kept.edit[1].SetData("TYPED");
        kept.fields.SetByProgram = true;
        kept.edit.SetByProgram = true;
        ASSERT_NE(kept.edit.GetItem("R3C2"), nullptr);
        ASSERT_NE(kept.fields.GetItem(named ? "custom" : "R5C2"), nullptr);
        const std::vector<TZebField*> before(kept.fields.begin(), kept.fields.end());

        feed(c.record);
        BuildFields(stream, kept.lists);
        TLists fresh(showNulls);
        BuildFields(stream, fresh.lists);
        // The same field objects, in the same order.
        EXPECT_EQ(std::vector<TZebField*>(kept.fields.begin(), kept.fields.end()) == before,
                  c.kept);
        EXPECT_EQ(kept.lists.blankScreen, fresh.lists.blankScreen);
        EXPECT_EQ(Dump(kept.fields), Dump(fresh.fields));
        EXPECT_EQ(Dump(kept.edit), Dump(fresh.edit));
        // Lookups find the same fields and fix the same names.
        std::vector<std::string> keys = {"CUSTOM", "R1C11", "R3C2", "r3c2l78", "R2C41", "R5C2"};
        for (const TZebField* f : fresh.fields)
          keys.push_back("R" + std::to_string(f->Row()) + "C" + std::to_string(f->Col()));
        for (const std::string& key : keys)
          EXPECT_EQ(kept.edit.IndexOf(key), fresh.edit.IndexOf(key)) << key;
        EXPECT_EQ(Dump(kept.fields), Dump(fresh.fields));
        for (const std::string& key : keys)
          EXPECT_EQ(kept.fields.IndexOf(key), fresh.fields.IndexOf(key)) << key;
        EXPECT_EQ(Dump(kept.fields), Dump(fresh.fields));
      }
    }
  }
}

// A colour change splits a field wherever in a row it falls: one red cell
// at each column of row 2 makes a field of its own, and the field after it
// starts at the next cell.
TEST(Fields3270, AColourChangeSplitsAtEveryColumn) {
  for (int col = 1; col < 80; ++col) {
    SCOPED_TRACE("column " + std::to_string(col));
    TZeb3270stream stream(24, 0, 80);
    stream.SendProc = [](const uint8_t*, size_t) {};
    const Bytes record = TRecord()
                             .Cmd(0xF5, 0xC3)
                             .At(1, 1)
                             .Sf(kProt)
                             .At(2, col)
                             .Raw({0x28, 0x42, 0xF2})
                             .Text({0xC1})
                             .Raw({0x28, 0x00, 0x00})
                             .Text({0xC2})
                             .b;
    stream.AddData(record.data(), record.size());
    stream.ProcessData();
    TLists lists(false);
    BuildFields(stream, lists.lists);
    auto at = [&](int c) -> const TZebField* {
      for (const TZebField* f : lists.fields)
        if (f->Row() == 2 && f->Col() == c) return f;
      return nullptr;
    };
    const TZebField* red = at(col);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->Len(), 1);
    EXPECT_EQ(red->Data(), "A");
    const TZebField* after = at(col + 1);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Len(), 80 - col);
    EXPECT_EQ(after->Data().substr(0, 1), "B");
  }
}

}  // namespace
}  // namespace zeb
