// TZebdisplay: the screen buffer of a display session. A grid of up to
// 27 rows by 132 columns in four byte planes (each as large as the display's
// own size needs), the cursor, the flag that the
// screen changed since the field lists were last built, and the published
// status text that says whether the keyboard is locked ("SYSTEM",
// "SENDING", "WAITING" or empty). The 3270 and 5250 displays derive from it.
//
// Threads: a display belongs to its session and is touched only on the
// session's strand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "uZebSessionLog.h"

namespace zeb {

inline constexpr int kMaxScreenRows = 27;
inline constexpr int kMaxScreenColumns = 132;
// One byte per cell of the largest screen, plus one.
inline constexpr size_t kPlaneSize = kMaxScreenRows * kMaxScreenColumns + 1;

// One byte per cell, all 0 at first. Made without a size it holds the
// largest screen (kPlaneSize); a display makes its planes one cell larger
// than its own size.
class TScreenPlane {
 public:
  TScreenPlane() : bytes_(kPlaneSize, 0) {}
  explicit TScreenPlane(size_t size) : bytes_(size, 0) {}

  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  auto begin() { return bytes_.begin(); }
  auto end() { return bytes_.end(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  void fill(uint8_t value) { std::fill(bytes_.begin(), bytes_.end(), value); }

 private:
  std::vector<uint8_t> bytes_;
};

// Bit of the cell-flags plane: the cell changed since the last flush.
inline constexpr uint8_t kCellChanged = 0x08;

// Called when a status text differs from the one before.
using TStatusChangeProc = std::function<void()>;

class TZebdisplay {
 public:
  // columns are held to 1..132 and rows to what the largest screen holds at
  // that width (43 x 80 of a model 4 fits; 27 x 132 is the largest wide
  // screen). planeSize: the size of each plane, never less than one more
  // than the cells (0: the largest screen's; kFitPlanes: just what the cells
  // need).
  static constexpr size_t kFitPlanes = 1;
  TZebdisplay(int rows, int columns, size_t planeSize = 0);
  virtual ~TZebdisplay() = default;
  TZebdisplay(const TZebdisplay&) = delete;
  TZebdisplay& operator=(const TZebdisplay&) = delete;

  // The screen holds at least one field attribute (set by the derived
  // displays, cleared by Clear).
  bool Formatted = false;
  // The screen changed since the session last rebuilt its field lists.
  bool Changed = false;
  TStatusChangeProc OnStatusChange;
  // The log of the session the display belongs to; none: the process log.
  TZebSessionLog* Log = nullptr;

  // The planes, indexed by the 0-based cell offset row * Columns() + column.
  // Characters are ANSI bytes; 0 and 1 show as blanks, 1 marks an attribute
  // cell.
  TScreenPlane Chars;
  TScreenPlane FieldAttrs;
  TScreenPlane CellFlags;
  TScreenPlane ExtAttrs;

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int CellCount() const { return rows_ * columns_; }

  // 0-based cell offset, and the same as 1-based row and column.
  int Cursor() const { return cursor_; }
  uint8_t CursorRow() const { return cursorRow_; }
  uint8_t CursorCol() const { return cursorCol_; }
  // An offset outside the screen puts the cursor at 0.
  void SetCursor(int offset);

  const std::string& StatusText() const { return statusText_; }
  // Stores the text, logs the old and new text at level 5, and calls
  // OnStatusChange when the text differs from the old one.
  void SetStatus(std::string_view text);

  // Cursor to 0, not formatted, every cell null, without attributes and
  // marked changed.
  virtual void Clear();
  // SetStatus with an empty text.
  virtual void ResetStatus();
  // Clears the changed mark of every cell and sets Changed, so the session
  // rebuilds its field lists after the current block.
  virtual void FlushChanges();

 private:
  int rows_;
  int columns_;
  int cursor_ = 0;
  uint8_t cursorRow_ = 1;
  uint8_t cursorCol_ = 1;
  std::string statusText_;
};

}  // namespace zeb
