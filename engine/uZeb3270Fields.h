// The field lists of a 3270 screen: every stretch between attribute cells,
// changes of the extended attributes and row ends becomes one field; the
// unprotected ones are the editable fields. A field's attribute set comes
// from its attribute byte.
//
// A screen whose fields lie where the lists' fields lie (same count, and
// each the same position, length and editability) keeps the lists and their
// field objects: each field is renewed in place to what a new one would be
// (text, attribute set, extended attributes, not keyed; a name of its own
// goes, a position name read before stays), so both lists' key indexes
// stand. Any other screen builds both lists anew.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/uZeb3270stream.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebSessionLog.h"

namespace zeb {

// A 3270 field becomes modified when its text is changed through SetData.
class TZeb3270Field : public TZebField {
 public:
  using TZebField::TZebField;

  // A text that differs from the current one sets Modified and makes the
  // field keyed (its text still to go into the screen buffer).
  void SetData(std::string_view text) override;

  // What a build of the field lists makes of the field: pos and len, the
  // attribute set as it is, eab; no text, not keyed, the other values as in
  // a new field. The name stays only when it is the one the position gives
  // ("R<row>C<col>", what reading it gives anyway). A changed position,
  // length or name is a key change.
  void Renew(int16_t pos, int16_t len, TZEBFieldAttribute attr, uint8_t eab);
  // The text of count screen cells (plane bytes): trailing nulls dropped,
  // the other nulls as '@' with showNulls and as blanks otherwise,
  // attribute cells as blanks; kept as StoreData keeps text.
  void StoreCells(const uint8_t* cells, size_t count, bool showNulls);
};

struct TZeb3270FieldLists {
  TZEBFields& fields;
  TZEBFieldRefs& editFields;
  // The character plane as of this build (GetRowText reads it).
  std::vector<uint8_t>& screenCopy;
  // The session's log: the cursor and, at level 5, every field.
  TZebSessionLog& log;
  // Nulls in a field's text show as '@' (otherwise as blanks).
  bool showNulls = false;
  // Set when no field holds text.
  bool blankScreen = true;
};

// Builds both lists from the stream's screen, keeping them when the fields
// lie where they lay (see above).
void BuildFields(const TZeb3270stream& stream, TZeb3270FieldLists& lists);

}  // namespace zeb
