// Host print data in SNA Character String (SCS) form, turned into plain text.
//
// TZebScsDataStream reads the SCS bytes of a print job and writes one line per
// printed line, each ended by CR LF, trailing blanks removed. Graphic bytes go
// through the session's EBCDIC-to-ANSI table, so the text is bytes in the
// session's ANSI code page; transparent data (TRN) is copied untranslated and
// no form feed character is ever written (pages become blank lines).
//
// The interpreter keeps its format state (margins, tab stops, line, column)
// between calls, so a job can be converted record by record; a conversion of
// a whole job starts from Reset. A command cut by the end of the input is not
// applied: Consumed() then points at its first byte, where the next call
// starts again.
//
// Threads: owned by a print stream and used on that stream's strand only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "engine/uZebTables.h"

namespace zeb {

// Turns a host data stream into text. Does nothing useful here.
class TZebDataStreamProcessor {
 public:
  virtual ~TZebDataStreamProcessor() = default;
  // Converts input from byte offset start to its end and returns the text,
  // which the processor owns until its next call.
  virtual const std::string& Process(std::span<const uint8_t> input, size_t start);
  // Where the last Process stopped: the input's end, the first byte of a
  // command the input ended inside, or the first command after the text
  // reached MaxOutput.
  size_t Consumed() const { return consumed_; }
  // Gives the text of the last Process away (the processor's copy is left
  // empty).
  std::string TakeOutput() { return std::exchange(output_, {}); }

  // The text one Process call may write (0: no bound): the conversion stops
  // at the first command after the text reaches it, so a few bytes of host
  // data cannot grow into gigabytes of blank lines.
  size_t MaxOutput = 0;

 protected:
  std::string output_;
  size_t consumed_ = 0;
};

class TZebScsDataStream : public TZebDataStreamProcessor {
 public:
  static constexpr int kMaxColumns = 132;
  static constexpr int kMaxLines = 108;

  // The table stays the caller's; it must outlive the interpreter.
  explicit TZebScsDataStream(const TCodeTable& ebcdicToAnsi);

  const std::string& Process(std::span<const uint8_t> input, size_t start) override;

  // Both formats to their defaults, then line 1, column 1, a blank line.
  void Reset();
  // Line length 132, left margin 1, a tab stop at column 1 only.
  void ResetHorizontalFormat();
  // Page length 1, top and bottom margin 1, a vertical tab stop at line 1.
  void ResetVerticalFormat();
  // The last printed line of a page: lines when 0 < lines <= page length,
  // else the page length.
  void SetBottomMargin(int lines);

  int Column() const { return column_; }
  int Line() const { return line_; }
  int LineLength() const { return lineLength_; }
  int PageLength() const { return pageLength_; }
  int LeftMargin() const { return leftMargin_; }
  int TopMargin() const { return topMargin_; }
  int BottomMargin() const { return bottomMargin_; }

 private:
  // Writes the line (up to its last non-blank), CR LF, and moves down.
  void EndLine(bool toMargin);
  // Fills the rest of the page with blank lines and moves to the top margin.
  void NewPage();
  void PutChar(uint8_t c);
  void LineEnd();
  void HorizontalTab();
  void VerticalTab();
  void FormFeed();
  void RelativeFormFeed();
  // The command at position pos (its first byte already known to be b);
  // returns its length, or 0 when the input ends inside it.
  size_t Command(std::span<const uint8_t> in, size_t pos);
  void SetHorizontalFormat(std::span<const uint8_t> params);
  void SetVerticalFormat(std::span<const uint8_t> params);
  void PositionCommand(uint8_t kind, uint8_t value);

  const TCodeTable& table_;
  // Positions 1..132 hold the line; position 0 is never printed.
  std::array<uint8_t, kMaxColumns + 1> lineBuffer_{};
  std::array<bool, kMaxColumns + 1> tabStops_{};
  std::array<bool, kMaxLines + 1> verticalStops_{};
  int leftMargin_ = 1;
  int topMargin_ = 1;
  int bottomMargin_ = 1;
  int lineLength_ = kMaxColumns;
  int pageLength_ = 1;
  int column_ = 1;
  int line_ = 1;
  bool lineHasContent_ = false;
};

}  // namespace zeb
