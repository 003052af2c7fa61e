// The field lists of a 5250 screen: every stretch of the screen between
// attribute cells and row ends becomes one field; the unprotected ones are
// the editable fields. The attribute set of a field comes from its entry in
// the format table (the field format words) and from its attribute byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/uZeb5250Stream.h"
#include "engine/uZebBasFld.h"

namespace zeb {

class TZeb5250Field : public TZebField {
 public:
  using TZebField::TZebField;

  bool Bypass() const { return HasAttr(Attr(), attByPass); }
  bool MonoCase() const { return HasAttr(Attr(), attMonoCase); }
  bool AutoEnter() const { return HasAttr(Attr(), attAutoEnter); }

  // A text that differs from the current one makes the field modified and
  // keyed (its text still to go into the display); an unprotected monocase
  // field keeps it in upper case.
  void SetData(std::string_view text) override;
  // Stores a set as it is, without the attribute writer's group rules.
  void SetAttrAsIs(TZEBFieldAttribute set) { v_.Attr = set; }
};

// The attribute set of a field from its format table entry (none for an
// output field; its MDT shows as attModified) and its attribute byte; eab receives the field's
// extended attribute byte. rawAttribute is the byte of the attribute cell as stored.
TZEBFieldAttribute Field5250Attributes(const TZeb5250FormatEntry* entry, uint8_t attribute,
                                       uint8_t& eab);

// The Eab of a 5250 attribute byte 0x20..0x3F (0 for the others).
uint8_t Eab5250(uint8_t attribute);

struct TZeb5250FieldLists {
  TZEBFields& fields;
  TZEBFieldRefs& editFields;
  // The character plane as of this build (GetRowText reads it).
  std::vector<uint8_t>& screenCopy;
  bool excludeEmptyFields = false;
  // Set when no field holds text.
  bool blankScreen = true;
};

// Rebuilds both lists from the stream's screen, its format table and its
// message line.
void BuildFields(const TZeb5250stream& stream, TZeb5250FieldLists& lists);

}  // namespace zeb
