// Test helper: builds a host field list from a table of field tuples, the way
// a session's BuildFields leaves it (fields in screen order, the unprotected
// ones also in the edit list, the cursor and the status field).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/uZebBasFld.h"

namespace zeb::test {

// Attribute sets with every group given, as the sessions build them.
inline constexpr TZEBFieldAttribute kProt =
    AttrSet({attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
inline constexpr TZEBFieldAttribute kProtHigh =
    AttrSet({attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
inline constexpr TZEBFieldAttribute kInput =
    AttrSet({attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
inline constexpr TZEBFieldAttribute kInputHigh =
    AttrSet({attUnProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
inline constexpr TZEBFieldAttribute kInputHidden =
    AttrSet({attUnProtected, attAlphanumeric, attNormal, attNonDisplay, attNonModified});

// Extended attribute byte: colour code in bits 5-3.
constexpr uint8_t EabColour(int code) {
  return static_cast<uint8_t>((code & 7) << 3);
}
inline constexpr uint8_t kEabReverse = 0x80, kEabBlink = 0x40, kEabUnderline = 0x04,
                         kEabSeparator = 0x02;

// One field: 1-based row and column of its first data cell, its length and
// attribute set (taken exactly, not through SetAttr's group rule), text and
// extended attribute, hot spot, tab order and name (all but the first
// three optional, in this order, or by the chained setters):
//   {4, 11, 8, kInput, "IBMUSER"}, FieldSpec(1, 2, 5).Tab(3).Hot()
struct FieldSpec {
  FieldSpec(int row, int col, int len, TZEBFieldAttribute attr = kProt, std::string text = {},
            uint8_t eab = 0, bool hotSpot = false, int tabOrder = 0, std::string name = {})
      : row(row),
        col(col),
        len(len),
        attr(attr),
        text(std::move(text)),
        eab(eab),
        hotSpot(hotSpot),
        tabOrder(tabOrder),
        name(std::move(name)) {}
  FieldSpec& Hot(bool on = true) {
    hotSpot = on;
    return *this;
  }
  FieldSpec& Tab(int order) {
    tabOrder = order;
    return *this;
  }
  FieldSpec& Named(std::string n) {
    name = std::move(n);
    return *this;
  }

  int row, col, len;
  TZEBFieldAttribute attr;
  std::string text;
  uint8_t eab;
  bool hotSpot;
  int tabOrder;
  std::string name;
};

// A field whose attribute set can be written exactly.
class TBuiltField : public TZebField {
 public:
  using TZebField::TZebField;
  void SetExactAttr(TZEBFieldAttribute a) { v_.Attr = a; }
};

// Only for fields BuildScreen made.
inline void SetExactAttr(TZebField& f, TZEBFieldAttribute a) {
  static_cast<TBuiltField&>(f).SetExactAttr(a);
}

// Rebuilds fields (and edit, when given: the fields that have
// attUnProtected) for a rows x cols screen. cursor: 1-based screen position.
inline void BuildScreen(TZEBFields& fields, TZEBFieldRefs* edit, int rows, int cols,
                        const std::vector<FieldSpec>& specs, int cursor = 1) {
  if (edit) edit->Clear();
  fields.StartScreen(rows, cols);
  for (const FieldSpec& s : specs) {
    auto f = std::make_unique<TBuiltField>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
    f->SetRow(static_cast<int16_t>(s.row));
    f->SetCol(static_cast<int16_t>(s.col));
    f->SetLen(static_cast<int16_t>(s.len));
    f->StoreData(s.text);
    f->SetExactAttr(s.attr);
    f->SetEab(s.eab);
    f->SetHotSpot(s.hotSpot);
    f->SetTabOrder(s.tabOrder);
    if (!s.name.empty()) f->SetName(s.name);
    TZebField& added = fields.Add(std::move(f));
    if (edit && HasAttr(s.attr, attUnProtected)) edit->Add(&added);
  }
  fields.Cursor = static_cast<int16_t>(cursor);
}

// Sets the status (message line) field; attr should name a member of every
// group, so that SetAttr's group rule takes it as it is.
inline void SetStatusField(THostFields& fields, int row, int col, int len, std::string text,
                           TZEBFieldAttribute attr = kProtHigh) {
  THostBasicField& s = fields.StatusField();
  s.SetRow(static_cast<int16_t>(row));
  s.SetCol(static_cast<int16_t>(col));
  s.SetLen(static_cast<int16_t>(len));
  s.StoreData(text);
  s.SetAttr(attr);
}

}  // namespace zeb::test
