/*
 * Parses 3270 Write records into a 132 x 132 cell buffer and turns that buffer into printed text.
 * Process picks the command, and Write reads the WCC and orders, storing typed cells through
 * Store, which also tracks the written range lo_..hi_ and wraps the address. Print chooses
 * unformatted or formatted output by the last WCC's line length. Both paths feed Put, which builds
 * line_ and overstrikes after CR, while FlushLine, LineEnd and FormFeed move finished lines into
 * text_. lineEndOwed_ carries a pending line end across prints, so EraseAndPrint and EndDocument
 * close the last line.
 */
#include "uZeb3287Buffer.h"

#include <algorithm>
#include <utility>

namespace zeb {

namespace {

// Command codes, in the code set of DFT controllers and in the SNA one.
bool IsWrite(uint8_t c) {
  return c == 0x01 || c == 0xF1;
}
bool IsEraseWrite(uint8_t c) {
  return c == 0x05 || c == 0xF5 || c == 0x0D || c == 0x7E;
}
bool IsEraseAllUnprotected(uint8_t c) {
  return c == 0x0F || c == 0x6F;
}
bool IsWriteStructuredField(uint8_t c) {
  return c == 0x11 || c == 0xF3;
}
constexpr uint8_t kNop = 0x03;

// Orders.
constexpr uint8_t kPT = 0x05, kGE = 0x08, kSBA = 0x11, kEUA = 0x12, kIC = 0x13, kSF = 0x1D,
                  kSA = 0x28, kSFE = 0x29, kMF = 0x2C, kRA = 0x3C;
// Printer controls and the characters that print as others.
constexpr uint8_t kFF = 0x0C, kCR = 0x0D, kNL = 0x15, kEM = 0x19, kDUP = 0x1C, kFM = 0x1E;
// The extended field attribute type of the 3270 field attribute.
constexpr uint8_t kAttrType = 0xC0;

// A buffer address of two bytes: 14-bit when the first two bits are 00,
// else 12-bit.
int DecodeAddress(uint8_t a, uint8_t b) {
  // Example: 0x01 0x00 has top bits 00 and gives (1 << 8) | 0 = 256; 0xC1 0x50 is 12-bit and gives
  // (0x01 << 6) | 0x10 = 80.
  if ((a & 0xC0) == 0) return ((a & 0x3F) << 8) | b;
  return ((a & 0x3F) << 6) | (b & 0x3F);
}

// Both 0x0C bits set marks the field non-display, e.g. 0x4C; its characters then print as blanks.
bool NonDisplay(uint8_t attr) {
  return (attr & 0x0C) == 0x0C;
}

}  // namespace

// lo_ = kCells with hi_ = 0 is the empty written range, so Erase has nothing to fill at first.
TZeb3287Buffer::TZeb3287Buffer(const TCodeTable& ebcdicToAnsi)
    : table_(ebcdicToAnsi), cells_(kCells, TCell::Null), chars_(kCells, 0) {}

// Drops the buffer's contents without printing them, unlike EraseAndPrint.
void TZeb3287Buffer::Reset() {
  Erase();
  lineLength_ = 0;
  lineEndOwed_ = false;
  line_.clear();
  column_ = 0;
  text_.clear();
  problem_.clear();
}

// The explicit clear leaves text_ empty whatever state the move left it in.
std::string TZeb3287Buffer::TakeText() {
  std::string out = std::move(text_);
  text_.clear();
  return out;
}

// Must accept the same codes that Process answers with Ok, or callers would pass records that
// Process then rejects.
bool TZeb3287Buffer::Accepts(uint8_t command) {
  return IsWrite(command) || IsEraseWrite(command) || IsEraseAllUnprotected(command) ||
         IsWriteStructuredField(command) || command == kNop;
}

TZeb3287Buffer::TResult TZeb3287Buffer::Process(std::span<const uint8_t> record) {
  // Problem() reports only this record, except where a later order overwrites an earlier note.
  problem_.clear();
  if (record.empty()) return TResult::Ok;
  const uint8_t command = record[0];
  const auto rest = record.subspan(1);
  if (IsWrite(command) || IsEraseWrite(command)) {
    Write(rest, IsEraseWrite(command));
    return TResult::Ok;
  }
  if (IsEraseAllUnprotected(command)) {
    // Erase All Unprotected prints and clears the buffer, with no WCC or orders read.
    EraseAndPrint();
    return TResult::Ok;
  }
  if (IsWriteStructuredField(command) || command == kNop) return TResult::Ok;
  return TResult::Reject;
}

void TZeb3287Buffer::EraseAndPrint() {
  Print();
  // Only a line that was started gets its CR LF; after an EM or an earlier line end the flag is
  // false and nothing is added.
  if (lineEndOwed_) LineEnd();
  lineEndOwed_ = false;
}

void TZeb3287Buffer::EndDocument() {
  EraseAndPrint();
}

void TZeb3287Buffer::Erase() {
  // Only cells inside the written range are reset, which keeps an erase cheap; Store must keep
  // lo_..hi_ covering every written cell.
  if (hi_ > lo_) {
    std::fill(cells_.begin() + lo_, cells_.begin() + hi_, TCell::Null);
  }
  lo_ = kCells;
  hi_ = 0;
  written_ = false;
  address_ = 0;
}

void TZeb3287Buffer::Store(TCell kind, uint8_t ch) {
  cells_[static_cast<size_t>(address_)] = kind;
  chars_[static_cast<size_t>(address_)] = ch;
  lo_ = std::min(lo_, address_);
  hi_ = std::max(hi_, address_ + 1);
  written_ = true;
  // At kCells the address goes back to 0, so a loop that stores up to a stop address always ends.
  if (++address_ == kCells) {
    address_ = 0;
    // Only the first wrap of a record is noted; a problem recorded earlier is kept.
    if (problem_.empty()) problem_ = "data past the end of the buffer wraps to its start";
  }
}

void TZeb3287Buffer::StoreByte(uint8_t b) {
  switch (b) {
    case kNL:
      Store(TCell::NL, 0);
      return;
    case kCR:
      Store(TCell::CR, 0);
      return;
    case kFF:
      Store(TCell::FF, 0);
      return;
    case kEM:
      Store(TCell::EM, 0);
      return;
    case kDUP:
      Store(TCell::Ansi, '*');
      return;
    case kFM:
      Store(TCell::Ansi, ';');
      return;
    default:
      // NUL, SUB, EO and the other codes that are not graphics.
      if (b < 0x40 || b == 0xFF)
        Store(TCell::Ctl, 0);
      else
        Store(TCell::Char, b);
  }
}

bool TZeb3287Buffer::ValidAddress(int address, const char* order) {
  if (address < kCells) return true;
  problem_ = std::string(order) + " address " + std::to_string(address) + " outside the buffer";
  return false;
}

void TZeb3287Buffer::SetAddress(int address) {
  if (!ValidAddress(address, "SBA")) return;
  // Formatted output prints by row position, so SBA simply moves the address, backwards as well.
  if (lineLength_ != 0) {
    address_ = address;
    return;
  }
  // Unformatted: a stream of characters that only moves forward, with
  // blanks up to the new address.
  while (address_ < address) Store(TCell::Blank, 0);
}

void TZeb3287Buffer::Write(std::span<const uint8_t> data, bool erase) {
  if (erase) {
    // The old contents are printed before the erase, so an Erase/Write never loses data not
    // printed yet.
    EraseAndPrint();
    Erase();
  }
  if (data.empty()) return;
  const uint8_t wcc = data[0];
  static constexpr int kLengths[4] = {0, 40, 64, 80};
  // Bits 4-5 of the WCC pick the format: WCC 0x20 gives index 2, so 64-character rows; index 0 is
  // unformatted.
  lineLength_ = kLengths[(wcc >> 4) & 0x03];
  const size_t n = data.size();
  size_t i = 1;
  auto need = [&](size_t count, const char* order) {
    if (i + count <= n) return true;
    problem_ = std::string(order) + " cut by the end of the record";
    // Setting i to n ends the record, so the bytes after a cut order are never read as data.
    i = n;
    return false;
  };
  while (i < n) {
    const uint8_t b = data[i++];
    switch (b) {
      case kSBA:
        if (need(2, "SBA")) {
          SetAddress(DecodeAddress(data[i], data[i + 1]));
          i += 2;
        }
        break;
      case kEUA:
        // EUA and SA operands are skipped; neither changes the buffer here.
        if (need(2, "EUA")) i += 2;
        break;
      case kSA:
        if (need(2, "SA")) i += 2;
        break;
      case kIC:
      case kPT:
        break;
      case kSF:
        if (need(1, "SF")) Store(TCell::Attr, data[i++]);
        break;
      case kSFE:
      case kMF: {
        if (!need(1, b == kSFE ? "SFE" : "MF")) break;
        const size_t pairs = data[i++];
        if (!need(2 * pairs, b == kSFE ? "SFE" : "MF")) break;
        uint8_t attr = 0;
        for (size_t k = 0; k < pairs; ++k) {
          // Only the field attribute pair counts; when it is repeated, the last one wins, and 0
          // means a default attribute.
          if (data[i + 2 * k] == kAttrType) attr = data[i + 2 * k + 1];
        }
        i += 2 * pairs;
        // MF only modifies an existing field, so it takes no cell; SFE takes one, like SF.
        if (b == kSFE) Store(TCell::Attr, attr);
        break;
      }
      case kGE:
        if (need(1, "GE")) {
          // The graphic-escape character is dropped and a blank takes its place.
          ++i;
          Store(TCell::Blank, 0);
        }
        break;
      case kRA: {
        if (!need(3, "RA")) break;
        const int stop = DecodeAddress(data[i], data[i + 1]);
        uint8_t ch = data[i + 2];
        i += 3;
        const bool graphicEscape = ch == kGE;
        if (graphicEscape) {
          if (!need(1, "RA")) break;
          // GE then the character: the whole repeat becomes blanks.
          ++i;
        }
        if (!ValidAddress(stop, "RA")) break;
        // 3270 rule: up to the stop address, wrapping; the whole buffer when
        // the stop is the current address.
        if (stop <= address_)
          problem_ = "RA to address " + std::to_string(stop) + " wraps the buffer";
        // do-while stores at least once, so stop == address_ fills all kCells cells before the
        // address comes back round.
        do {
          if (graphicEscape)
            Store(TCell::Blank, 0);
          else
            StoreByte(ch);
        } while (address_ != stop);
        break;
      }
      default:
        StoreByte(b);
    }
  }
  // WCC bit 0x08 (start print) prints and clears the buffer after the orders.
  if (wcc & 0x08) Print();
}

void TZeb3287Buffer::Print() {
  // With nothing written since the last erase, no line is started, but the buffer is still
  // cleared.
  if (written_) {
    if (lineLength_ == 0)
      PrintUnformatted();
    else
      PrintFormatted();
  }
  Erase();
}

inline void TZeb3287Buffer::Put(uint8_t ansi) {
  // Column 132 is the carriage width: a longer run wraps onto a new line.
  if (column_ >= kColumns) LineEnd();
  const auto col = static_cast<size_t>(column_);
  if (col < line_.size()) {
    // Overprinting after CR: a blank leaves what is there.
    if (ansi != ' ') line_[col] = static_cast<char>(ansi);
  } else {
    line_.push_back(static_cast<char>(ansi));
  }
  ++column_;
  lineEndOwed_ = true;
}

// Cells print in buffer order over the written range only; attribute and hidden state run on until
// the next attribute cell.
void TZeb3287Buffer::PrintUnformatted() {
  bool hidden = false;
  for (int i = lo_; i < hi_; ++i) {
    const uint8_t ch = chars_[static_cast<size_t>(i)];
    switch (cells_[static_cast<size_t>(i)]) {
      case TCell::Null:
        break;
      case TCell::Attr:
        hidden = NonDisplay(ch);
        Put(' ');
        break;
      case TCell::Blank:
      case TCell::Ctl:
        Put(' ');
        break;
      case TCell::Char:
        Put(hidden ? ' ' : table_[ch]);
        break;
      case TCell::Ansi:
        Put(hidden ? ' ' : ch);
        break;
      case TCell::NL:
        LineEnd();
        break;
      case TCell::CR:
        // A CR only moves back to column 0, so the Puts that follow overstrike line_ rather than
        // start a new line.
        column_ = 0;
        break;
      case TCell::FF:
        FormFeed();
        break;
      case TCell::EM:
        // The end of the message: the line ends, and the document's end
        // owes no other.
        if (column_ != 0) LineEnd();
        lineEndOwed_ = false;
        break;
    }
  }
}

// Prints the written range as rows of lineLength_ cells, each row a separate line, with nothing
// written for rows that hold no printable cell.
void TZeb3287Buffer::PrintFormatted() {
  const int length = lineLength_;
  // Whether the field being printed is non-display, in buffer order.
  bool hidden = false;
  auto attribute = [&](int i) {
    if (cells_[static_cast<size_t>(i)] == TCell::Attr)
      hidden = NonDisplay(chars_[static_cast<size_t>(i)]);
  };
  bool first = true;
  // The first row is aligned down to a row start: lo_ = 85 with length 80 starts at 80 and prints
  // cells 80..159.
  for (int start = lo_ - lo_ % length; start < hi_; start += length) {
    const int end = std::min(start + length, kCells);
    int last = -1;
    for (int i = start; i < end; ++i) {
      const TCell kind = cells_[static_cast<size_t>(i)];
      // last is the final printable cell of the row, so trailing nulls, codes and attributes add
      // no blanks.
      if (kind != TCell::Null && kind != TCell::Ctl && kind != TCell::Attr) last = i;
    }
    if (last >= 0) {
      // Rows are separated by LineEnd; the final row is left open for EraseAndPrint to end.
      if (!first) LineEnd();
      first = false;
    }
    for (int i = start; i <= last; ++i) {
      attribute(i);
      const uint8_t ch = chars_[static_cast<size_t>(i)];
      switch (cells_[static_cast<size_t>(i)]) {
        case TCell::Char:
          Put(hidden ? ' ' : table_[ch]);
          break;
        case TCell::Ansi:
          Put(hidden ? ' ' : ch);
          break;
        case TCell::FF:
          FormFeed();
          // The FF cell still takes its column, so the rest of the row keeps its position on the
          // new page.
          Put(' ');
          break;
        default:
          // Nulls, attributes, codes and the other controls.
          Put(' ');
      }
    }
    // Cells after last are not printed, but their attributes still set whether the next row's
    // field is hidden.
    for (int i = last + 1 > start ? last + 1 : start; i < end; ++i) attribute(i);
  }
}

void TZeb3287Buffer::FlushLine() {
  if (lineLength_ != 0) {
    // Formatted rows lose trailing blanks; unformatted lines keep them as stored.
    const size_t keep = line_.find_last_not_of(' ');
    line_.resize(keep == std::string::npos ? 0 : keep + 1);
  }
  text_ += line_;
  line_.clear();
  column_ = 0;
  // Marks a line end owed, so the next EraseAndPrint or document end writes CR LF.
  lineEndOwed_ = true;
}

void TZeb3287Buffer::LineEnd() {
  FlushLine();
  text_ += "\r\n";
}

void TZeb3287Buffer::FormFeed() {
  FlushLine();
  text_ += '\f';
}

}  // namespace zeb
