#include "uZeb3270display.h"

#include <algorithm>
#include <cstring>

#include "engine/uZebCp310.h"

namespace zeb {

void TZeb3270display::Clear() {
  TZebdisplay::Clear();
  std::fill_n(CharSets.begin(), static_cast<size_t>(CellCount()), cs3270::kCharSetBase);
  if (CharXaUsed) std::fill(CharXa.begin(), CharXa.end(), TXaValues{});
  CharXaUsed = false;
  fieldXa_.clear();
}

void TZeb3270display::UseCharXa() {
  if (CharXa.size() != Chars.size()) CharXa.assign(Chars.size(), TXaValues{});
  CharXaUsed = true;
}

namespace {

template <class T>
auto HeldAt(T& held, int pos) {
  return std::lower_bound(held.begin(), held.end(), pos,
                          [](const auto& e, int cell) { return e.cell < cell; });
}

}  // namespace

const TFieldXa& TZeb3270display::HeldFieldXa(int pos) const {
  const auto it = HeldAt(fieldXa_, pos);
  return it != fieldXa_.end() && it->cell == pos ? it->xa : kNoFieldXa;
}

TFieldXa& TZeb3270display::FieldXaToSet(int pos) {
  const auto cell = static_cast<uint16_t>(pos);
  // A host writes its fields in screen order most of the time.
  if (fieldXa_.empty() || fieldXa_.back().cell < cell)
    return fieldXa_.emplace_back(THeldFieldXa{cell, {}}).xa;
  auto it = HeldAt(fieldXa_, pos);
  if (it->cell != cell) it = fieldXa_.insert(it, THeldFieldXa{cell, {}});
  return it->xa;
}

void TZeb3270display::ResetHeldFieldXa(int pos) {
  // Kept in place at 0: an attribute placed again where one stood (a host
  // that writes a screen's fields again) finds its entry.
  const auto it = HeldAt(fieldXa_, pos);
  if (it != fieldXa_.end() && it->cell == pos) it->xa = {};
}

void TZeb3270display::TakeFieldXa(const TZeb3270display& from) {
  fieldXa_.clear();
  for (const THeldFieldXa& e : from.fieldXa_)
    if (e.cell < Chars.size()) fieldXa_.push_back(e);
}

void TZeb3270display::ClearFlushed() {
  Clear();
  std::fill_n(CellFlags.begin(), static_cast<size_t>(CellCount()), uint8_t{0});
  Changed = true;
}

uint8_t TZeb3270display::FlagsOf(uint8_t attr) {
  uint8_t f = cf::kChanged;
  if (attr & fa::kProtected) f |= cf::kProtected;
  if (attr & fa::kNumeric) f |= cf::kNumeric;
  if (attr & fa::kMdt) f |= cf::kMdt;
  f |= (attr & fa::kDisplay) >> 2;
  return f;
}

void TZeb3270display::SetFieldAttribute(int pos, uint8_t attr) {
  Formatted = true;
  Chars[pos] = 1;
  CharSets[pos] = cs3270::kCharSetBase;
  ResetFieldXa(pos);
  FieldAttrs[pos] = attr;
  const uint8_t f = FlagsOf(attr);
  int i = pos;
  do {
    CellFlags[i] = f;
    ExtAttrs[i] = 0;
    i = Next(i);
  } while (i != pos && !IsAttribute(i));
}

void TZeb3270display::SetExtendedAttribute(int pos, uint8_t eab) {
  const int n = CellCount();
  for (int i = pos; i < n; ++i) {
    if (i != pos && IsAttribute(i)) break;
    ExtAttrs[i] = eab;
  }
}

uint8_t TZeb3270display::GetFieldAttribute(int pos) const {
  const uint8_t f = CellFlags[pos];
  uint8_t a = static_cast<uint8_t>((f & cf::kDisplay) << 2);
  if (f & cf::kProtected) a |= fa::kProtected;
  if (f & cf::kNumeric) a |= fa::kNumeric;
  if (f & cf::kMdt) a |= fa::kMdt;
  return a;
}

uint8_t TZeb3270display::GetAttributeByte(int pos) const {
  return FieldAttrs[pos];
}

bool TZeb3270display::IsModified(int pos) const {
  return CellFlags[pos] & cf::kMdt;
}

int TZeb3270display::FindNextAttribute(int from) const {
  if (!Formatted) return -1;
  const int n = CellCount();
  const int first = from < 0 ? 0 : from;
  if (first >= n) return -1;
  const void* hit = std::memchr(Chars.data() + first, 1, static_cast<size_t>(n - first));
  return hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - Chars.data()) : -1;
}

int TZeb3270display::FindPreviousAttribute(int from) const {
  if (!Formatted) return -1;
  return LastAttributeAtOrBefore(from);
}

int TZeb3270display::LastAttributeAtOrBefore(int from) const {
  const int n = CellCount();
  const int last = from >= n ? n - 1 : from;
  if (last < 0) return -1;
  const void* hit = memrchr(Chars.data(), 1, static_cast<size_t>(last) + 1);
  return hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - Chars.data()) : -1;
}

int TZeb3270display::NextUnprotectedPosition(int from) const {
  if (!Formatted) return 0;
  const int n = CellCount();
  for (int i = from < 0 ? 0 : from; i < n; ++i) {
    if (IsAttribute(i) && !(FieldAttrs[i] & fa::kProtected)) return i + 1 < n ? i + 1 : 0;
  }
  return 0;
}

void TZeb3270display::RemoveFieldAttribute(int pos) {
  if (!IsAttribute(pos)) return;
  const int n = CellCount();
  Chars[pos] = 0;
  FieldAttrs[pos] = 0;
  int owner = -1;
  for (int k = 1; k < n; ++k) {
    const int i = (pos - k + n) % n;
    if (IsAttribute(i)) {
      owner = i;
      break;
    }
  }
  if (owner < 0) {
    Formatted = false;
    for (int i = 0; i < n; ++i) CellFlags[i] = cf::kChanged;
    return;
  }
  const uint8_t f = static_cast<uint8_t>(CellFlags[owner] | cf::kChanged);
  int i = pos;
  do {
    CellFlags[i] = f;
    i = Next(i);
  } while (i != pos && !IsAttribute(i));
}

void TZeb3270display::SetFieldModified(int pos, bool on) {
  int i = pos;
  do {
    CellFlags[i] = static_cast<uint8_t>(on ? CellFlags[i] | cf::kMdt : CellFlags[i] & ~cf::kMdt) |
                   cf::kChanged;
    i = Next(i);
  } while (i != pos && !IsAttribute(i));
}

void TZeb3270display::MarkFieldModified(int pos) {
  if (!Formatted) return;
  const int n = CellCount();
  for (int k = 0; k < n; ++k) {
    const int i = (pos - k + n) % n;
    if (IsAttribute(i)) {
      if (!(CellFlags[i] & cf::kMdt)) SetFieldModified(i, true);
      return;
    }
  }
}

void TZeb3270display::WriteFieldText(int start, int count, std::string_view text) {
  const int n = CellCount();
  if (n <= 0 || start < 0 || start >= n) return;
  bool changed = false;
  int c = start;
  for (int k = 0; k < count && k < n; ++k) {
    const uint8_t ch = k < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[k]) : 0;
    // A character of the APL set is held as its code, and the field's text
    // shows it as its ASCII likeness: a text that leaves that likeness in
    // the cell leaves the character as it is.
    if (IsApl(c) && ch == static_cast<uint8_t>(Cp310ToAscii(Chars[c]))) {
      c = Next(c);
      continue;
    }
    Chars[c] = ch;
    CharSets[c] = cs3270::kCharSetBase;
    if (ch != 0 || k >= static_cast<int>(text.size())) {
      CellFlags[c] |= cf::kChanged;
      changed = true;
    }
    c = Next(c);
  }
  if (changed) MarkFieldModified(start);
}

}  // namespace zeb
