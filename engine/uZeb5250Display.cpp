#include "uZeb5250Display.h"

#include <algorithm>
#include <cstdlib>

namespace zeb {

TZeb5250display::TZeb5250display(int rows, int columns)
    : TZebdisplay(rows, columns, kFitPlanes), Index(static_cast<size_t>(CellCount()) + 1, 0) {
  Clear();
}

void TZeb5250display::Clear() {
  const bool formatted = Formatted;
  TZebdisplay::Clear();
  Formatted = formatted;
  std::fill(Index.begin(), Index.end(), 0);
  table_.clear();
  count_ = 0;
  firstFree_ = 1;
}

void TZeb5250display::SetTopRow(int value) {
  TopRow = static_cast<uint16_t>(std::clamp(value, 0, Rows()));
  RegionHeight = static_cast<uint16_t>(std::abs(BottomRow - TopRow) + 1);
}

void TZeb5250display::SetBottomRow(int value) {
  BottomRow = static_cast<uint16_t>(std::clamp(value, 0, Rows()));
  RegionHeight = static_cast<uint16_t>(std::abs(BottomRow - TopRow) + 1);
}

void TZeb5250display::SetLeftColumn(int value) {
  LeftColumn = static_cast<uint16_t>(std::clamp(value, 0, Columns()));
  RegionWidth = static_cast<uint16_t>(std::abs(RightColumn - LeftColumn) + 1);
}

void TZeb5250display::SetRightColumn(int value) {
  RightColumn = static_cast<uint16_t>(std::clamp(value, 0, Columns()));
  RegionWidth = static_cast<uint16_t>(std::abs(RightColumn - LeftColumn) + 1);
}

int TZeb5250display::FirstDataCell(const TZeb5250FormatEntry& entry) const {
  return (entry.Row - 1) * Columns() + entry.Col - 1;
}

int TZeb5250display::AttributeCell(const TZeb5250FormatEntry& entry) const {
  return FirstDataCell(entry) - 1;
}

TZeb5250FormatEntry* TZeb5250display::Entry(int slot) const {
  return slot >= 1 && static_cast<size_t>(slot) < table_.size()
             ? table_[static_cast<size_t>(slot)].get()
             : nullptr;
}

TZeb5250FormatEntry* TZeb5250display::EntryAt(int cell) const {
  return Entry(SlotAt(cell));
}

int TZeb5250display::AddFormat(std::unique_ptr<TZeb5250FormatEntry> entry, int slot) {
  if (!entry || entry->Row < 1 || entry->Row > Rows() || entry->Col < 1 || entry->Col > Columns() ||
      entry->Length == 0)
    return 0;
  const int first = FirstDataCell(*entry);
  const int attr = first - 1;
  const int last = first + entry->Length - 1;
  if (attr < 0 || last >= CellCount()) return 0;

  if (slot < 1 || slot > kFormatSlots) {
    slot = 0;
    const int here = Index[static_cast<size_t>(attr)];
    if (here != 0 && Entry(here) && AttributeCell(*Entry(here)) == attr) slot = here;
    for (int s = firstFree_; slot == 0 && s <= kFormatSlots; ++s)
      if (!Entry(s)) slot = s;
    if (slot == 0) return 0;
    firstFree_ = slot + 1;
  }
  FreeFormat(slot);
  for (int c = attr; c <= last; ++c)
    if (Index[static_cast<size_t>(c)] != 0) FreeFormat(Index[static_cast<size_t>(c)]);

  const uint8_t a = entry->Attribute;
  Chars[static_cast<size_t>(attr)] = 1;
  CellFlags[static_cast<size_t>(attr)] = a;
  ExtAttrs[static_cast<size_t>(attr)] = a;
  Index[static_cast<size_t>(attr)] = static_cast<uint16_t>(slot);
  for (int c = first; c <= last; ++c) {
    const size_t k = static_cast<size_t>(c);
    CellFlags[k] = kCellChanged;
    ExtAttrs[k] = a;
    Index[k] = static_cast<uint16_t>(slot);
  }
  // The ending attribute, unless the next cell already holds an attribute
  // or belongs to another field.
  const size_t next = static_cast<size_t>(last + 1);
  if (last + 1 < CellCount() && Chars[next] != 1 && Index[next] == 0) {
    Chars[next] = 1;
    CellFlags[next] = attr5250::kNormal;
    ExtAttrs[next] = attr5250::kNormal;
  }
  entry->EndRow = static_cast<uint8_t>(last / Columns() + 1);
  entry->EndCol = static_cast<uint8_t>(last % Columns() + 1);
  entry->Rows = static_cast<uint8_t>(entry->EndRow - entry->Row + 1);
  entry->Data.resize(entry->Length, ' ');
  if (table_.size() <= static_cast<size_t>(slot)) table_.resize(static_cast<size_t>(slot) + 1);
  table_[static_cast<size_t>(slot)] = std::move(entry);
  ++count_;
  Formatted = true;
  return slot;
}

void TZeb5250display::FreeFormat(int slot) {
  TZeb5250FormatEntry* e = Entry(slot);
  if (!e) return;
  const int attr = AttributeCell(*e);
  const int last = FirstDataCell(*e) + e->Length - 1;
  for (int c = std::max(attr, 0); c <= last && c < CellCount(); ++c)
    if (Index[static_cast<size_t>(c)] == slot) Index[static_cast<size_t>(c)] = 0;
  table_[static_cast<size_t>(slot)].reset();
  --count_;
  firstFree_ = std::min(firstFree_, slot);
}

void TZeb5250display::FreeFormatAt(int cell) {
  FreeFormat(SlotAt(cell));
}

void TZeb5250display::FreeAllFormats() {
  table_.clear();
  std::fill(Index.begin(), Index.end(), 0);
  count_ = 0;
  firstFree_ = 1;
}

void TZeb5250display::ResetFormatModified() {
  for (auto& entry : table_)
    if (entry) entry->Modified = 0;
}

void TZeb5250display::PutFieldText(int cell, int maximum, std::string_view text) {
  TZeb5250FormatEntry* e = EntryAt(cell);
  if (!e) return;
  const int first = FirstDataCell(*e);
  const int offset = std::clamp(cell - first, 0, static_cast<int>(e->Length));
  std::fill(e->Data.begin() + offset, e->Data.end(), static_cast<uint8_t>(' '));
  const size_t room = e->Length - static_cast<size_t>(offset);
  const size_t n = std::min({room, text.size(), static_cast<size_t>(std::max(maximum, 0))});
  std::copy_n(text.begin(), n, e->Data.begin() + offset);
  e->Modified = 1;
  for (size_t i = 0; i < e->Length; ++i) {
    const size_t k = static_cast<size_t>(first) + i;
    Chars[k] = e->Data[i];
    CellFlags[k] |= kCellChanged;
  }
}

bool TZeb5250display::PutKeyedText(int cell, int count, std::string_view text) {
  TZeb5250FormatEntry* e = EntryAt(cell);
  if (!e) return false;
  const int first = FirstDataCell(*e);
  const int offset = std::clamp(cell - first, 0, static_cast<int>(e->Length));
  const int n = std::clamp(count, 0, static_cast<int>(e->Length) - offset);
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    const uint8_t ch = k < text.size() ? static_cast<uint8_t>(text[k]) : ' ';
    // A control byte never poses as an attribute cell.
    const uint8_t kept = ch < 0x20 && ch != 0 ? ' ' : ch;
    e->Data[static_cast<size_t>(offset + i)] = kept;
    const size_t c = static_cast<size_t>(first + offset + i);
    Chars[c] = kept;
    CellFlags[c] |= kCellChanged;
  }
  e->Modified = 1;
  return true;
}

void TZeb5250display::SyncFormatData() {
  for (auto& e : table_) {
    if (!e) continue;
    const size_t first = static_cast<size_t>(FirstDataCell(*e));
    for (size_t i = 0; i < e->Length; ++i)
      if (Chars[first + i] != 0) e->Data[i] = Chars[first + i];
  }
}

}  // namespace zeb
