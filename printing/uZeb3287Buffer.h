// The 3270-data printer of a TN3270E (or TN3270) printer session: LU3 and
// DSC print jobs, whose host records are 3270 Write commands.
//
// TZeb3287Buffer keeps a 132 x 132 character buffer that the commands and
// orders fill, and prints it (appends its text to Text() and clears it) when
// a Write Control Character asks for it (start print), before an erase and
// at the end of the document.
//
// The WCC's line-length bits choose the print format: unformatted (the
// buffer is a character stream of at most 132 characters a line, with NL,
// CR, FF and EM acting as printer controls) or formatted rows of 40, 64 or
// 80 characters. Text is bytes in the session's ANSI code page, lines end
// with CR LF, a form feed is written as 0x0C.
//
// Threads: owned by a print stream and used on that stream's strand only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/uZebTables.h"

namespace zeb {

class TZeb3287Buffer {
 public:
  static constexpr int kColumns = 132;
  static constexpr int kRows = 132;
  static constexpr int kCells = kColumns * kRows;

  enum class TResult : uint8_t {
    Ok,
    // A command this printer does not take (reads, unknown codes): the host
    // gets COMMAND-REJECT.
    Reject,
  };

  // The table stays the caller's; it must outlive the buffer.
  explicit TZeb3287Buffer(const TCodeTable& ebcdicToAnsi);

  // True for the commands Process takes: the writes, EAU, WSF (skipped) and
  // NOP; reads and unknown codes are rejected.
  static bool Accepts(uint8_t command);
  // One 3270 record: a command, its WCC and orders.
  TResult Process(std::span<const uint8_t> record);
  // The end of a document: prints what the buffer holds and ends the line
  // when anything was printed since the last erase.
  void EndDocument();
  // Empties the buffer, the line and the text (a new connection).
  void Reset();

  // What was printed so far.
  const std::string& Text() const { return text_; }
  // Hands the printed text over and empties it.
  std::string TakeText();
  // Empties the printed text (its room stays for the next).
  void ClearText() { text_.clear(); }
  // True when the buffer holds data not printed yet.
  bool Pending() const { return written_; }
  // The buffer address of the next character.
  int Address() const { return address_; }
  // 0 (unformatted), 40, 64 or 80: the line length of the last WCC.
  int LineLength() const { return lineLength_; }
  // What was wrong with the last record (a cut order, an address outside
  // the buffer), for the log; empty when nothing was.
  const std::string& Problem() const { return problem_; }

 private:
  enum class TCell : uint8_t {
    Null,   // never written: skipped by unformatted printing
    Blank,  // a blank (GE, the fill of SBA)
    Ctl,    // a code that is no graphic: a blank unformatted, a null formatted
    Char,   // a graphic character (EBCDIC, in chars_)
    Ansi,   // a character already in the text's code page (DUP, FM)
    Attr,   // a field attribute (in chars_): as Ctl
    NL,
    CR,
    FF,
    EM,
  };

  // A Write, Erase/Write or Erase/Write Alternate: data from the WCC on.
  void Write(std::span<const uint8_t> data, bool erase);
  // Prints the buffer and ends the line when a line end is owed.
  void EraseAndPrint();
  // Clears the buffer; the address goes to 0.
  void Erase();
  // Prints the buffer (when anything was written) and clears it.
  void Print();
  void PrintUnformatted();
  void PrintFormatted();
  void Store(TCell kind, uint8_t ch);
  // A data byte that is no order.
  void StoreByte(uint8_t b);
  bool ValidAddress(int address, const char* order);
  void SetAddress(int address);
  // Output of printing: the line being built (overstruck after CR) and its
  // column.
  // Inlined: it runs once per printed cell.
  [[gnu::always_inline]] inline void Put(uint8_t ansi);
  // The line so far goes to the text (trailing blanks cut when formatted);
  // a new line starts at column 0.
  void FlushLine();
  // The line and CR LF.
  void LineEnd();
  // The line and 0x0C: the next line starts on a new page.
  void FormFeed();

  const TCodeTable& table_;
  std::vector<TCell> cells_;
  std::vector<uint8_t> chars_;
  int address_ = 0;
  // Cells lo_..hi_-1 hold everything written since the last erase.
  int lo_ = kCells;
  int hi_ = 0;
  int lineLength_ = 0;
  bool written_ = false;
  // Something was printed since the last erase, EM or document end: the
  // next of these ends the line.
  bool lineEndOwed_ = false;
  std::string line_;
  int column_ = 0;
  std::string text_;
  std::string problem_;
};

}  // namespace zeb
