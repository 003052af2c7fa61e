// TZeb5250stream: what a 5250 host sends, interpreted into the screen
// buffer and its format table (the RFC 1205 record header, the commands of
// the 5250 display data stream, the Write To Display orders, the start-up
// response of RFC 4777), and what goes back (AID replies, read replies, the
// Save Screen image, the query reply).
//
// Records are checked before they are believed: the header length never
// reaches past the bytes received, every row and column must lie on the
// screen, operands of commands and orders that are not interpreted are
// skipped by their documented length, and anything unknown ends the record
// with a level-1 log line, keeping what was written before it.
//
// Threads: the stream belongs to its session and runs on its strand.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZeb5250Codes.h"
#include "engine/uZeb5250Display.h"
#include "engine/uZebStream.h"

namespace zeb {

class TZeb5250stream : public TZebStream {
 public:
  // rows x columns is the terminal's own size, the alternate size; the
  // screen starts at the normal size 24 x 80.
  TZeb5250stream(int rows, uint8_t monochrome, int columns);

  TZeb5250display& Display5250() const { return static_cast<TZeb5250display&>(*Display()); }

  // The terminal type name the query reply describes.
  std::string TerminalTypeName = "IBM-5251-11";
  // The message (error) line: its text and 1-based row.
  std::string MessageText;
  int MessageRow = 24;
  // The host allows input; a reply may go out now; the read the host last
  // asked for: kReadMdt (Read MDT Fields) or kReadInput (Read Input Fields).
  // kReadAlternate (Read MDT Alternate) sends nulls as nulls.
  static constexpr uint8_t kReadMdt = 0, kReadInput = 1, kReadAlternate = 2;
  bool Invited = false;
  bool Ready = false;
  uint8_t ReadMode = kReadMdt;
  // Error texts go to the message line (always on for sessions).
  bool ErrorLineToMessage = true;
  // The error state Write Error Code puts the display station in: input is
  // inhibited ("ERROR") over whatever the host's status says, until the
  // operator presses Reset (OperatorReset) or Help; a Clear Unit or Clear
  // Format Table ends it too. The host's unlocks do not.
  bool ErrorState = false;
  // The message line holds an operator error message the session put there
  // (SetErrorLine); Reset clears it as it ends the error state.
  bool OperatorError = false;
  // The start-of-header bytes: flags, reserved, resequence, error row and
  // the command-key switches for keys 24-17, 16-9 and 8-1.
  std::array<uint8_t, 7> HeaderBytes{};
  // Ranges of the record last sent (header included, before 0xFF doubling)
  // that hold input of non-display fields or screen contents.
  std::vector<TByteRange> SendingMasked;

  void SetErrorLineToMessage(bool on) { ErrorLineToMessage = on; }

  std::string GetStatusText() const override { return ErrorState ? "ERROR" : StatusText; }
  // Ends the error state and clears its message.
  bool OperatorReset() override;

  void EraseRange(int, int) override {}
  // The reply to the pending read for the AID in Aid.
  void SendInput() override;
  void ResetModified() override;
  void Reset() override;

  // Puts the RFC 1205 header in front of data and sends the record. masked
  // are offsets into data.
  void SendRecord(uint8_t flags1, uint8_t flags2, uint8_t opcode, std::span<const uint8_t> data,
                  std::span<const TByteRange> masked = {});

  // The Save Screen image (a Restore Screen command); masked receives the
  // ranges that carry screen or field contents.
  std::vector<uint8_t> SaveScreenImage(std::vector<TByteRange>* masked = nullptr) const;
  // The query reply for the terminal type.
  std::vector<uint8_t> QueryReply() const;
  // The reply fields of a read: row, column and AID, then the fields;
  // nullsKept sends nulls as 00 (the alternate reads) rather than blanks.
  std::vector<uint8_t> InputReply(uint8_t aid, bool withFields, bool flat,
                                  std::vector<TByteRange>* masked, bool nullsKept = false) const;
  // The Save Partial Screen image of a rectangle (a Restore Partial Screen
  // command); 1-based top row and left column.
  std::vector<uint8_t> SavePartialImage(int top, int left, int depth, int width) const;

 protected:
  void InterpretRecord(std::span<const uint8_t> record) override;

 private:
  // A parse error: the rest of the record is not interpreted.
  struct TStop {};

  // What the Write To Display orders share while one command runs.
  struct TWriteCursor {
    int cell = 0;                           // the write position
    int tabCounter = 0;                     // the tab order last given to a field
    uint8_t attribute = attr5250::kNormal;  // until the host sets one
    int cells = 0;                          // the screen's cell count
    void Advance() { cell = (cell + 1) % cells; }
  };

  void Parse(std::span<const uint8_t> record);
  void PlainText(std::span<const uint8_t> record);
  void StartUpResponse(std::span<const uint8_t> record);

  // The commands (after the escape byte); Commands reads them to the end
  // of the record.
  void Commands();
  void SaveScreen();
  void RestoreScreen();
  void ClearUnit();
  void ClearUnitAlternate();
  void ClearFormatTable();
  void Resize(int rows, int columns);
  void WriteToDisplay();
  void WriteErrorCode();
  void ReadFields(uint8_t mode);
  void ReadScreen();
  void ReadScreenReply();
  void ReadImmediate();
  void ReadImmediateAlternate();
  void Roll();
  void SavePartialScreen();
  void RestorePartialScreen();
  void ReadScreenExtended();
  void WriteErrorCodeToWindow();
  void WriteStructuredField(bool single);
  // The negative response a display station sends for a command, order or
  // structured field it lacks or whose operands are wrong (sense, 4 bytes);
  // the rest of the record is not interpreted.
  [[noreturn]] void NegativeResponse(uint32_t sense, const char* what, unsigned code);
  // Control character 1's reset bits: the MDT reset and the nulling of
  // entries, data and cells, with fill; true when a field was nulled.
  bool ResetFields(uint8_t cc1, uint8_t fill);

  // The orders of Write To Display; WriteOrder runs the one in b.
  void WriteOrder(TWriteCursor& w, uint8_t b);
  inline void WriteData(TWriteCursor& w, uint8_t b);  // inline, defined before its caller
  void StartOfHeader();
  void RepeatToAddress(TWriteCursor& w);
  void SetBufferAddress(TWriteCursor& w);
  void WriteExtendedAttribute();
  void EraseToAddress(TWriteCursor& w);
  void TransparentData(TWriteCursor& w);
  void InsertCursor(TWriteCursor& w);
  void WriteDataStructuredField();
  void StartOfField(TWriteCursor& w);
  void EndWriteToDisplay(uint8_t cc2);

  // Parsing helpers over the current record.
  bool Left(size_t n) const { return end_ - pos_ >= n; }
  uint8_t Take();
  void Need(size_t n, const char* what);
  void Skip(size_t n, const char* what);
  // The 0-based cell of a 1-based row and column, or a stop when it is
  // off the screen.
  int Cell(uint8_t row, uint8_t col, const char* what);
  [[noreturn]] void Stop(const char* text, unsigned value);

  void Touch(int cell);
  void ResetChangedBox();
  void WriteCell(int cell, uint8_t ch, uint8_t flags, uint8_t ext);

  std::span<const uint8_t> rec_;
  size_t pos_ = 0, end_ = 0;
  bool written_ = false;
  int pendingCursor_ = 0;
  bool cursorPlaced_ = false;
  std::vector<uint16_t> controlWords_;
  int minRow_ = 0, minCol_ = 0, maxRow_ = 0, maxCol_ = 0;
  int touchRow_ = 0, touchRowStart_ = -100000;  // the row Touch saw last
  std::array<uint8_t, kMaxScreenColumns> columnFlags_{};
};

}  // namespace zeb
