#include "engine/uZeb3270Fields.h"

namespace zeb {

void TZeb3270Field::SetData(std::string_view text) {
  if (text != Data()) SetModified(true);
  StoreData(text);
}

}  // namespace zeb
