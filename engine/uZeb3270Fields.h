// The field lists of a 3270 screen: every stretch between attribute cells,
// changes of the extended attributes and row ends becomes one field; the
// unprotected ones are the editable fields. A field's attribute set comes
// from its attribute byte.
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

// Rebuilds both lists from the stream's screen.
void BuildFields(const TZeb3270stream& stream, TZeb3270FieldLists& lists);

}  // namespace zeb
