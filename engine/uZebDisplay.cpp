#include "uZebDisplay.h"

#include <algorithm>

#include "uZebIntfLogg.h"

namespace zeb {

TZebdisplay::TZebdisplay(int rows, int columns)
    : rows_(std::clamp(
          rows, 1, static_cast<int>(kPlaneSize - 1) / std::clamp(columns, 1, kMaxScreenColumns))),
      columns_(std::clamp(columns, 1, kMaxScreenColumns)) {
  SetCursor(0);
  Clear();
}

void TZebdisplay::SetCursor(int offset) {
  cursor_ = offset < 0 || offset > CellCount() - 1 ? 0 : offset;
  cursorRow_ = static_cast<uint8_t>(cursor_ / columns_ + 1);
  cursorCol_ = static_cast<uint8_t>(cursor_ % columns_ + 1);
}

void TZebdisplay::SetStatus(std::string_view text) {
  std::string old = std::move(statusText_);
  statusText_ = std::string(text);
  if (Log)
    Log->Printf(5, "OldStatus: %s ; NewStatus: %s", old.c_str(), statusText_.c_str());
  else
    LogPrintf(5, "OldStatus: %s ; NewStatus: %s", old.c_str(), statusText_.c_str());
  if (OnStatusChange && statusText_ != old) OnStatusChange();
}

void TZebdisplay::Clear() {
  SetCursor(0);
  Formatted = false;
  const size_t cells = static_cast<size_t>(CellCount());
  std::fill_n(Chars.begin(), cells, uint8_t{0});
  std::fill_n(CellFlags.begin(), cells, kCellChanged);
  std::fill_n(FieldAttrs.begin(), cells, uint8_t{0});
  std::fill_n(ExtAttrs.begin(), cells, uint8_t{0});
}

void TZebdisplay::ResetStatus() {
  SetStatus("");
}

void TZebdisplay::FlushChanges() {
  const size_t cells = static_cast<size_t>(CellCount());
  for (size_t i = 0; i < cells; ++i) CellFlags[i] &= static_cast<uint8_t>(~kCellChanged);
  Changed = true;
}

}  // namespace zeb
