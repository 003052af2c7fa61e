#include "uZebDisplay.h"

#include <algorithm>
#include <cstring>

#include "uZebIntfLogg.h"

namespace zeb {

namespace {

int HeldRows(int rows, int columns) {
  return std::clamp(rows, 1,
                    static_cast<int>(kPlaneSize - 1) / std::clamp(columns, 1, kMaxScreenColumns));
}

size_t PlaneSizeFor(int rows, int columns, size_t asked) {
  const auto cells =
      static_cast<size_t>(HeldRows(rows, columns)) * std::clamp(columns, 1, kMaxScreenColumns);
  return asked == 0 ? kPlaneSize : std::max(asked, cells + 1);
}

}  // namespace

TZebdisplay::TZebdisplay(int rows, int columns, size_t planeSize)
    : Chars(PlaneSizeFor(rows, columns, planeSize)),
      FieldAttrs(Chars.size()),
      CellFlags(Chars.size()),
      ExtAttrs(Chars.size()),
      rows_(HeldRows(rows, columns)),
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
  // Eight cells a step: the plane is cleared after every host write.
  const size_t cells = static_cast<size_t>(CellCount());
  constexpr uint64_t kKeep = ~(uint64_t{kCellChanged} * 0x0101010101010101ULL);
  uint8_t* flags = CellFlags.data();
  size_t i = 0;
  for (; i + 8 <= cells; i += 8) {
    uint64_t word;
    std::memcpy(&word, flags + i, 8);
    word &= kKeep;
    std::memcpy(flags + i, &word, 8);
  }
  for (; i < cells; ++i) flags[i] &= static_cast<uint8_t>(~kCellChanged);
  Changed = true;
}

}  // namespace zeb
