// Fields of 3270 screens.
#pragma once

#include "engine/uZebBasFld.h"

namespace zeb {

// A 3270 field becomes modified when its text is changed through SetData.
class TZeb3270Field : public TZebField {
 public:
  using TZebField::TZebField;

  // A text that differs from the current one first sets Modified.
  void SetData(std::string_view text) override;
};

}  // namespace zeb
