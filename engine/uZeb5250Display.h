// TZeb5250display: the screen buffer of a 5250 display session. Besides the
// planes of TZebdisplay it keeps the format table, the input fields the host
// defined with Start of Field orders, and an index plane that names, for
// every cell, the table slot of the field covering it.
//
// Planes as the 5250 stream uses them (cells numbered from 0 in row order):
//   Chars     ANSI character of the cell; 1 marks a cell holding a 5250
//             attribute byte (shown blank).
//   CellFlags the attribute byte in force for the cell; bit 0x08 is also the
//             buffer's "changed" mark.
//   ExtAttrs  the attribute byte (0x20..0x3F) of the field or attribute
//             cell, 0 where none.
//   Index     slot (1..256) of the entry covering the attribute cell and the
//             data cells of a field, 0 for none.
//
// Threads: touched only on the session's strand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/uZeb5250Codes.h"
#include "engine/uZebDisplay.h"

namespace zeb {

// One input field of the format table.
struct TZeb5250FormatEntry {
  uint8_t Ffw1 = 0;  // 0x20 bypass, 0x10 dup, 0x08 MDT, low 3 bits the shift
  uint8_t Ffw2 = 0;  // 0x80 auto enter, 0x40 field exit required, 0x20 monocase,
                     // 0x08 mandatory enter, low 3 bits the adjustment
  uint8_t Fcw1 = 0;  // first field control word, 0 0 when none
  uint8_t Fcw2 = 0;
  uint8_t Attribute = attr5250::kNormal;  // the field's attribute byte, 0x20..0x3F
  uint8_t Row = 0, Col = 0;               // 1-based, first data cell
  uint8_t EndRow = 0, EndCol = 0;         // 1-based, last data cell
  uint16_t Length = 0;                    // data cells
  uint8_t Rows = 0;                       // rows spanned
  uint8_t Modified = 0;                   // the MDT
  uint16_t TabOrder = 0;                  // running number of the fields with control word 8100
  // The field's characters (ANSI), Length bytes; a 0 is a null.
  std::vector<uint8_t> Data;
};

inline constexpr int kFormatSlots = 256;

// The 5250 non-display attribute bytes.
inline constexpr bool IsNonDisplayAttribute(uint8_t attribute) {
  using namespace attr5250;
  return attribute == kNonDisplay1 || attribute == kNonDisplay2 || attribute == kNonDisplay3 ||
         attribute == kNonDisplay4;
}

class TZeb5250display : public TZebdisplay {
 public:
  TZeb5250display(int rows, int columns);

  // The slot of the field covering each cell (0: none), one more than the
  // cells.
  std::vector<uint16_t> Index;

  // The changed region (0-based) and the changed-column flags, carried
  // through Save Screen and Restore Screen only.
  uint16_t TopRow = 0, LeftColumn = 0, BottomRow = 0, RightColumn = 0;
  uint16_t RegionHeight = 1, RegionWidth = 1;
  std::array<uint8_t, kMaxScreenColumns> ChangedColumns{};
  void SetTopRow(int value);
  void SetLeftColumn(int value);
  void SetBottomRow(int value);
  void SetRightColumn(int value);

  // Every plane blanked, the index plane zeroed, every entry freed, the
  // cursor at 0; Formatted keeps its value.
  void Clear() override;

  // The cell before the first data cell of an entry.
  int AttributeCell(const TZeb5250FormatEntry& entry) const;
  int FirstDataCell(const TZeb5250FormatEntry& entry) const;

  // Puts the entry into the table: into slot when it is 1..256, else into
  // the slot of a field already starting at the same attribute cell, else
  // into the first free slot. Fields the new one overlaps are freed. The
  // attribute cell and the data cells are written (and the cell after the
  // last data cell becomes an ending attribute 0x20 unless it already is an
  // attribute cell). Returns the slot, or 0 when the field does not lie
  // wholly on the screen or no slot is free; the table is then unchanged.
  int AddFormat(std::unique_ptr<TZeb5250FormatEntry> entry, int slot = 0);
  void FreeFormat(int slot);
  void FreeFormatAt(int cell);
  void FreeAllFormats();
  int FormatCount() const { return count_; }
  void ResetFormatModified();

  // The entry in slot 1..256, or null.
  TZeb5250FormatEntry* Entry(int slot) const;
  // The entry covering a cell, or null.
  TZeb5250FormatEntry* EntryAt(int cell) const;
  int SlotAt(int cell) const { return cell >= 0 && cell < CellCount() ? Index[cell] : 0; }

  // For the entry covering cell: blanks its data from the cell's offset to
  // the end, copies at most maximum characters of text there, sets
  // Modified, and copies the data into the character plane of its data
  // cells, marking them changed. Nothing happens for a cell without entry.
  void PutFieldText(int cell, int maximum, std::string_view text);
  // Keyed data: count cells of the entry covering cell (cut at the entry's
  // end) take text, padded with blanks; the entry's MDT goes on and the
  // cells are marked changed. False for a cell without entry.
  bool PutKeyedText(int cell, int count, std::string_view text);
  // Every entry takes its data from the character plane of its data cells;
  // a null cell keeps the entry's byte.
  void SyncFormatData();

 private:
  // Slots 1..256 as far as the highest one used (slot 0 stays empty).
  std::vector<std::unique_ptr<TZeb5250FormatEntry>> table_;
  int count_ = 0;
  int firstFree_ = 1;  // no slot below it is free
};

}  // namespace zeb
