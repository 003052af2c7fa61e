// The 3270 screen in the unformatted modes: cleared at the alternate size on
// entry (SSCP-LU, NVT), and in NVT mode a line terminal that also takes the
// ANSI cursor moves and erases a host's banner or menu uses (CUP, CUU, CUD,
// CUF, CUB, ED, EL; other sequences, SGR included, show nothing).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "uZeb3270stream.h"

namespace zeb {

void TZeb3270stream::ClearScreen() {
  Display()->Clear();
  Display()->Changed = true;
  InputStart = 0;
  nvtEscape_ = 0;
  nvtWrapPending_ = false;
}

void TZeb3270stream::ClearUnformatted() {
  Resize(AltRows, AltColumns);
  NvtMode = false;
  ClearScreen();
}

void TZeb3270stream::NvtScroll() {
  TZeb3270display& d = Display3270();
  const int cols = d.Columns();
  const auto cells = static_cast<size_t>(d.CellCount());
  const auto row = static_cast<size_t>(cols);
  for (TScreenPlane* plane : {&d.Chars, &d.FieldAttrs, &d.ExtAttrs, &d.CharSets}) {
    std::copy(plane->begin() + row, plane->begin() + cells, plane->begin());
    std::fill(plane->begin() + (cells - row), plane->begin() + cells, 0);
  }
  std::fill(d.CellFlags.begin(), d.CellFlags.begin() + cells, cf::kChanged);
}

void TZeb3270stream::NvtErase(int from, int to) {
  TZeb3270display& d = Display3270();
  for (int k = std::max(0, from); k < std::min(to, d.CellCount()); ++k) {
    d.Chars[k] = 0;
    d.CellFlags[k] |= cf::kChanged;
  }
}

void TZeb3270stream::NvtControl(uint8_t final, int& row, int& col) {
  TZeb3270display& d = Display3270();
  const int cols = d.Columns(), rows = d.Rows();
  // A missing or zero count is one; a missing position is the first.
  const int n = std::max(1, nvtParams_[0]);
  const int at = row * cols + col;
  switch (final) {
    case 'A':
      row = std::max(0, row - n);
      break;
    case 'B':
      row = std::min(rows - 1, row + n);
      break;
    case 'C':
      col = std::min(cols - 1, col + n);
      break;
    case 'D':
      col = std::max(0, col - n);
      break;
    case 'H':
    case 'f':
      row = std::clamp(std::max(1, nvtParams_[0]), 1, rows) - 1;
      col = std::clamp(std::max(1, nvtParams_[1]), 1, cols) - 1;
      break;
    case 'J':  // 0: from the cursor to the end, 1: from the start to it, 2: all
      if (nvtParams_[0] == 0) NvtErase(at, d.CellCount());
      if (nvtParams_[0] == 1) NvtErase(0, at + 1);
      if (nvtParams_[0] == 2) NvtErase(0, d.CellCount());
      break;
    case 'K':  // the same within the cursor's row
      if (nvtParams_[0] == 0) NvtErase(at, (row + 1) * cols);
      if (nvtParams_[0] == 1) NvtErase(row * cols, at + 1);
      if (nvtParams_[0] == 2) NvtErase(row * cols, (row + 1) * cols);
      break;
    default:
      return;  // attributes (SGR) and the rest show nothing
  }
  nvtWrapPending_ = false;
}

void TZeb3270stream::NvtText(const uint8_t* p, size_t n) {
  using namespace nvt3270;
  if (!NvtMode) {
    ClearUnformatted();
    NvtMode = true;
  }
  OutboundDataType = tn3270e::kNvtData;
  DataStreamMode = false;
  TZeb3270display& d = Display3270();
  const int cols = d.Columns(), rows = d.Rows();
  int row = d.Cursor() / cols, col = d.Cursor() % cols;
  auto lineFeed = [&] {
    if (row + 1 < rows)
      ++row;
    else
      NvtScroll();
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (nvtEscape_ == 1) {
      // ESC [ opens a control sequence; any other byte ends a two-byte one.
      nvtEscape_ = b == '[' ? 2 : 0;
      nvtParams_.fill(0);
      nvtParamCount_ = 0;
      nvtPrivate_ = false;
      continue;
    }
    if (nvtEscape_ == 2) {
      // Parameters and intermediates until the final byte.
      if (b >= '0' && b <= '9') {
        if (nvtParamCount_ == 0) nvtParamCount_ = 1;
        int& v = nvtParams_[static_cast<size_t>(nvtParamCount_ - 1)];
        v = std::min(9999, v * 10 + (b - '0'));
      } else if (b == ';') {
        if (nvtParamCount_ == 0) nvtParamCount_ = 1;
        if (nvtParamCount_ < static_cast<int>(nvtParams_.size())) ++nvtParamCount_;
      } else if (b >= 0x3C && b <= 0x3F) {
        nvtPrivate_ = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        nvtEscape_ = 0;
        if (!nvtPrivate_) NvtControl(b, row, col);
      } else if (b < 0x20 || b > 0x2F) {
        nvtEscape_ = 0;  // not a control sequence after all: dropped
      }
      continue;
    }
    switch (b) {
      case kCr:
        col = 0;
        nvtWrapPending_ = false;
        break;
      case kLf:
      case kVt:
      case kFf:
        lineFeed();
        nvtWrapPending_ = false;
        break;
      case kBs:
        if (col > 0) --col;
        nvtWrapPending_ = false;
        break;
      case kHt:
        col = std::min(cols - 1, (col / kTabStop + 1) * kTabStop);
        break;
      case kEsc:
        nvtEscape_ = 1;
        break;
      default:
        // Other controls (NUL, BEL and the rest) and DEL show nothing.
        if (b < 0x20 || (b >= kDel && b < 0xA0)) break;
        if (nvtWrapPending_) {
          col = 0;
          lineFeed();
          nvtWrapPending_ = false;
        }
        {
          const int k = row * cols + col;
          d.Chars[k] = b;
          d.CellFlags[k] |= cf::kChanged;
        }
        if (col + 1 < cols)
          ++col;
        else
          nvtWrapPending_ = true;
        break;
    }
  }
  d.SetCursor(row * cols + col);
  CursorPlaced = true;
  InputStart = d.Cursor();
  Unlock();
  d.Changed = true;
  d.FlushChanges();
}

void TZeb3270stream::NvtSendLine() {
  TZeb3270display& d = Display3270();
  const uint8_t key = Aid;
  Aid = aid::kNone;
  Unlock();
  if (key == aid::kClear) {
    ClearScreen();
    return;
  }
  if (key != aid::kEnter) return;
  // The typed line: from where the host's text ended to the last character
  // typed (the display holds ANSI bytes, sent as they stand).
  const int cells = d.CellCount();
  int end = InputStart;
  for (int k = InputStart; k < cells; ++k)
    if (d.Chars[k] >= 2) end = k + 1;
  std::vector<uint8_t> line;
  for (int k = InputStart; k < end; ++k) line.push_back(d.Chars[k] >= 2 ? d.Chars[k] : ' ');
  line.push_back(nvt3270::kCr);
  line.push_back(nvt3270::kLf);
  OutboundDataType = tn3270e::kNvtData;
  Send3270(line);
  // The line's end echoed: the host's answer starts on the next row.
  d.SetCursor(end < cells ? end : cells - 1);
  nvtWrapPending_ = false;
  const uint8_t crlf[] = {nvt3270::kCr, nvt3270::kLf};
  NvtText(crlf, sizeof crlf);
}

}  // namespace zeb
