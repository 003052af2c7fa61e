// TZeb3270display: the screen buffer with the 3270 field-attribute
// operations. Cells are 0-based here.
//
// Planes as the 3270 display uses them: the character plane holds the ANSI
// character, 0 for null and 1 at a field attribute cell; the attribute plane
// holds the attribute byte at attribute cells; the cell-flags plane holds for
// every cell of a field (its attribute cell included) the display bits of its
// attribute in bits 1-0, MDT in bit 2, changed in bit 3, protected in bit 4
// and numeric in bit 5; the extended-attribute plane holds each cell's Eab;
// the character-set plane says which set a cell's character is drawn from.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/uZeb3270Codes.h"
#include "engine/uZebDisplay.h"

namespace zeb {

namespace cf {  // cell-flags plane bits
inline constexpr uint8_t kDisplay = 0x03, kMdt = 0x04, kChanged = 0x08, kProtected = 0x10,
                         kNumeric = 0x20;
}  // namespace cf

namespace cs3270 {  // values of the character-set plane
// kCharSetApl: the cell's Chars byte is the raw EBCDIC code of a character
// of the APL and line-drawing set (CP310), not an ANSI byte.
inline constexpr uint8_t kCharSetBase = 0, kCharSetApl = 1;
}  // namespace cs3270

// Extended attribute values as the host gave them (xa:: values; 0 is the
// default), for the reads that give them back: a character's own, set by
// SA, and a field's, set by SFE.
struct TXaValues {
  uint8_t foreground = 0, background = 0, highlight = 0, charSet = 0;
  bool operator==(const TXaValues&) const = default;
};
struct TFieldXa {
  TXaValues xa;
  uint8_t validation = 0, outlining = 0, transparency = 0;
  bool operator==(const TFieldXa&) const = default;
};

class TZeb3270display : public TZebdisplay {
  static constexpr TXaValues kNoXa{};
  static constexpr TFieldXa kNoFieldXa{};

 public:
  // The planes hold just this size.
  TZeb3270display(int rows, int columns)
      : TZebdisplay(rows, columns, kFitPlanes), CharSets(Chars.size()) {}

  // Per cell: cs3270::kCharSetBase or cs3270::kCharSetApl.
  TScreenPlane CharSets;
  // Per cell: the attributes an SA gave its character (all 0 when none).
  // While CharXaUsed is false every cell's are 0, and writers need not
  // touch the plane; it is allocated when first used (most hosts never
  // send SA), see UseCharXa.
  std::vector<TXaValues> CharXa;
  bool CharXaUsed = false;
  // The plane of characters' attributes, allocated (all 0) if need be, in use.
  void UseCharXa();
  // The attributes of pos's character.
  const TXaValues& CharXaAt(int pos) const { return CharXaUsed ? CharXa[pos] : kNoXa; }

  // Fields' extended attributes (SFE and MF values) by attribute cell,
  // held only for the cells that were given values other than 0: a few
  // bytes a field, none for a host that sends none. A cell's values are
  // reset whenever an attribute is placed there; those of a cell that is no
  // longer an attribute are stale and not read.
  // The attributes of the field whose attribute cell is pos.
  const TFieldXa& FieldXaAt(int pos) const {
    return fieldXa_.empty() ? kNoFieldXa : HeldFieldXa(pos);
  }
  // The field attributes of pos to write (held from now on). The reference
  // holds until the next call that writes field attributes.
  TFieldXa& FieldXaToSet(int pos);
  // pos's field attributes back to 0 (nothing to do while none are held at
  // pos or after it, as when a host writes a screen's fields in order).
  void ResetFieldXa(int pos) {
    if (!fieldXa_.empty() && pos <= fieldXa_.back().cell) ResetHeldFieldXa(pos);
  }
  // Takes over from's field attributes as far as this display's cells reach.
  void TakeFieldXa(const TZeb3270display& from);
  // How many cells' field attributes are held.
  size_t HeldFieldXaCount() const { return fieldXa_.size(); }

  // The base display's Clear, every cell back to the base set and without
  // extended attributes.
  void Clear() override;
  // Clear, then FlushChanges.
  void ClearFlushed();
  bool IsApl(int pos) const { return CharSets[pos] == cs3270::kCharSetApl; }

  // Writes a field attribute at pos and gives its field (up to the next
  // attribute, wrapping) the attribute's flags and extended attribute 0.
  void SetFieldAttribute(int pos, uint8_t attr);
  // Writes eab from pos up to the cell before the next attribute, not past
  // the last cell.
  void SetExtendedAttribute(int pos, uint8_t eab);
  // The attribute byte rebuilt from the cell flags of pos.
  uint8_t GetFieldAttribute(int pos) const;
  uint8_t GetAttributeByte(int pos) const;
  bool IsModified(int pos) const;
  bool IsAttribute(int pos) const { return Chars[pos] == 1; }
  // First attribute cell at or after from (no wrap); -1 when none.
  int FindNextAttribute(int from) const;
  // Last attribute cell at or before from (no wrap); -1 when none.
  int FindPreviousAttribute(int from) const;
  // The same whether formatted or not.
  int LastAttributeAtOrBefore(int from) const;
  // The cell after the first unprotected attribute at or after from (no
  // wrap); 0 when none, past the last cell, or unformatted.
  int NextUnprotectedPosition(int from) const;
  // Turns the attribute at pos into a data cell of the field before it.
  void RemoveFieldAttribute(int pos);
  // From pos up to the next attribute (wrapping): changed, MDT := on.
  void SetFieldModified(int pos, bool on);
  // Sets the MDT of the field holding pos, unless set.
  void MarkFieldModified(int pos);
  // Writes text, then nulls, over count cells from start (wrapping); sets the
  // field's MDT when a cell changed. A character of the APL set whose ASCII
  // likeness (what a field's text shows for it) the text has in its cell
  // stays as it is.
  void WriteFieldText(int start, int count, std::string_view text);

  // The cell flags of a field with this attribute byte (changed set).
  static uint8_t FlagsOf(uint8_t attr);

  // Cell i + 1, wrapping after the last cell.
  int Next(int i) const { return i + 1 < CellCount() ? i + 1 : 0; }

 private:
  struct THeldFieldXa {
    uint16_t cell;
    TFieldXa xa;
  };
  const TFieldXa& HeldFieldXa(int pos) const;
  void ResetHeldFieldXa(int pos);
  // Ascending by cell.
  std::vector<THeldFieldXa> fieldXa_;
};

}  // namespace zeb
