// TZeb3270stream: what a 3270 host sends, interpreted into the screen
// buffer (the TN3270E record header, commands, write control characters,
// orders and structured fields), and what goes back (the TN3270E header,
// responses, the answers to reads, the query reply and the AID answer).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/uZeb3270Codes.h"
#include "engine/uZeb3270ReplyMode.h"
#include "engine/uZeb3270display.h"
#include "engine/uZebComApi.h"
#include "engine/uZebEvents.h"
#include "engine/uZebStream.h"

namespace zeb {

// A record the stream cannot interpret ("Invalid data-type in TN3270E
// Header", the WSF texts); the rest of the record is not processed.
class EZeb3270Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZeb3270stream : public TZebStream {
 public:
  // rows x columns is the model's size, the alternate size; the default size
  // is 24 x 80.
  TZeb3270stream(int rows, uint8_t flag, int columns);

  TZeb3270display& Display3270() const { return static_cast<TZeb3270display&>(*Display()); }

  void EraseRange(int from, int to) override;
  void SendInput() override;
  void ResetModified() override;
  // A new connection: the screen cleared and the keyboard locked until the
  // host's first write.
  void Reset() override;

  // The first host write since the connect that addressed a cell past the
  // end of the buffer (a screen larger than this model's): that address and
  // the buffer's size at the time. The write ends at that order (a
  // TN3270E host that asked for a response gets a negative one); the screen
  // keeps what came before. address < 0: none. Cleared by Reset.
  struct TOverflow {
    int address = -1, rows = 0, columns = 0;
  };
  TOverflow Overflow;
  // Puts the TN3270E header in front (in TN3270E mode), then sends;
  // masked ranges (offsets into data) show as '*' in the dump only.
  void Send3270(std::vector<uint8_t>& data, std::span<const TByteRange> masked = {});
  void SetSessionState(TSessionState state);
  void ReadBuffer();
  // The local half of an UNBIND (also run for SYSREQ, where the session and
  // its BIND's sizes stay): the screen cleared at the alternate size, in
  // SSCP-LU mode. When the session ends, the model's sizes stand again.
  void Unbind(bool sessionEnds = true);
  // NVT text (TN3270E NVT-DATA records, or telnet before binary mode): the
  // screen becomes a line terminal. The first text clears it at the
  // alternate size; text then appends at the cursor, CR and LF move it, a
  // full last row scrolls the screen up.
  void NvtText(const uint8_t* p, size_t n);

  bool TN3270EMode = false;
  bool CursorPlaced = false;
  // The screen is a line terminal (NVT mode); any other record ends it.
  bool NvtMode = false;
  // The keyboard lock. The status text "SYSTEM" stands from the connect on;
  // the first Write, Erase/Write or Erase/Write Alternate of the host ends
  // it, whatever its WCC. An AID locks with "SENDING", which waits for the
  // host's keyboard restore (wcc::kKeyboardRestore, Erase All Unprotected, text mode,
  // BIND or UNBIND); a later write without restore leaves the lock as it
  // is. A host's Read command does not touch it. While the host writes, the
  // display shows "SYSTEM" until the transport publishes the status again.
  bool AwaitingFirstWrite = true;
  uint8_t OutboundDataType = tn3270e::k3270Data;
  TSessionState SessionState = ssNoSession;
  bool DataStreamMode = false;
  uint16_t TransferBufferSize = 2048;
  TStructuredFieldHandler StructuredFieldHandler;
  int InputStart = 0;
  // The TN3270E sequence number of the next record this terminal sends.
  uint16_t SequenceNumber = 0;
  static constexpr uint16_t kMaxSequenceNumber = 0x7FFF;
  // TN3270E: the functions are settled (FUNCTIONS IS sent or received);
  // while the session's negotiation holds this false, records are
  // discarded. Contention resolution is agreed: BID is answered and the
  // request flags SEND-DATA and KEYBOARD-RESTORE count.
  bool FunctionsSettled = true;
  bool ContentionResolution = false;
  // While Send3270 runs: the masked ranges of the record being sent, as
  // offsets into the record before 0xFF doubling.
  std::vector<TByteRange> SendingMasked;

  // The model's size, given at creation; DefaultRows/DefaultColumns and
  // AltRows/AltColumns are the sizes of Erase/Write and Erase/Write Alternate.
  const int ModelRows, ModelColumns;

  // The answer to a Read Partition query (rp: its structured field; empty:
  // a Query) for the model's size, the code page and the file transfer.
  std::vector<uint8_t> QueryReply(std::span<const uint8_t> rp = {}) const;
  // The base character set's CGCSGID in the query reply; the session sets
  // it from its code page.
  uint16_t BaseCharSet = 697, BaseCodePage = 37;
  // How Read Buffer and Read Modified answer (Set Reply Mode); Erase/Write
  // and Erase/Write Alternate set field mode again.
  TReplyMode ReplyMode;

  // The 3270 code of a 6-bit value (as in buffer addresses and field
  // attributes that go back to the host).
  static uint8_t CodedSixBits(uint8_t v);

  // 12-bit coded address of a cell.
  static void PutAddress(std::vector<uint8_t>& out, int cell);

  // The cells the per-cell arrays of host writes hold: the largest screen
  // this session has shown so far, not the model's alternate size.
  size_t HeldCellCount() const { return stamp_.size() - 1; }

 protected:
  void InterpretRecord(std::span<const uint8_t> record) override;

 private:
  // One host write's orders and characters on their way into the buffer.
  class TWriteCursor;

  struct Header {
    bool present = false;
    uint8_t type = 0, request = 0, response = 0, seq[2] = {0, 0};
  };

  void Data3270(const uint8_t* p, size_t n, bool textAllowed);
  // False when the write failed (an order cut short or out of the buffer).
  bool Write(uint8_t command, const uint8_t* p, size_t n);
  // Returns false when an order was cut short or addressed a cell outside
  // the buffer (the write then ends there).
  bool Orders(const uint8_t* p, size_t n, bool textMode);
  void StructuredFields(const uint8_t* p, size_t n);
  // StructuredFields with the response its header asks for.
  void StructuredFieldsAnswered(const uint8_t* p, size_t n);
  void Bind(const uint8_t* record, size_t n);
  void SscpLuData(const uint8_t* p, size_t n);
  void ReadModified(bool all);
  void SendResponse(bool positive, uint8_t code);
  // The response the record's header asks for once its work is done:
  // ALWAYS-RESPONSE gets one either way, ERROR-RESPONSE only a failure
  // (with failure as its sense).
  void Respond(bool ok, uint8_t failure);
  // The host's BID (contention resolution): answered positively; the
  // keyboard waits for the host's SEND-DATA.
  void Bid();
  void SetStatusBoth(const char* text);
  // The host restores the keyboard: no lock stands after it.
  void Unlock() {
    StatusText.clear();
    AwaitingFirstWrite = false;
  }
  void Resize(int rows, int columns);
  // The screen cleared at its size, marked changed, the cursor and input at
  // its start, the NVT line state reset.
  void ClearScreen() override;
  // The screen of a bound session or an unformatted mode (SSCP-LU, NVT):
  // out of NVT mode and cleared at the alternate size.
  void ClearUnformatted();
  // NVT mode: scrolls the screen up one row, the last row blank.
  void NvtScroll();
  // NVT mode, an AID: Enter sends the text typed since the host's last
  // text as a line (CR LF after it, echoed), Clear clears the screen.
  void NvtSendLine();

  // A host write places field attributes lazily: the flags and extended
  // attributes of a new attribute's field are spread at the end of the
  // write (or before something reads them), over the fields of the
  // attributes placed in the write only, so a screen written field by field
  // costs one walk over what it wrote, not one per field. stamp_ says when a
  // cell's character was last written, attrStamp_ when an attribute was
  // placed; both count up from 0 (see StartWrite).
  void PlaceAttribute(int cell, uint8_t attr);
  void Propagate();
  // Spreads the flags and extended attribute of the fresh attribute at g
  // over its field.
  void PropagateField(int g);
  // A write begins: the clock goes on from where it stands (back to 0, with
  // every stamp, before it could run over).
  void StartWrite();
  // The per-cell arrays of the stream hold a screen of this many cells.
  void HoldCells(int cells);
  // Per cell: true when it lies in a non-display field.
  std::vector<bool> HiddenCells() const;
  // Adds to InboundMasked the record bytes this write put into non-display
  // fields.
  void MaskHiddenWrites();
  uint8_t EffectiveEab(int cell) const;

  Header header_;
  // The record being interpreted, set only while it is dumped, and the
  // record offset of every character a write put on the screen with its cell.
  const uint8_t* recordStart_ = nullptr;
  size_t recordSize_ = 0;
  struct THostWrite {
    size_t offset;
    int cell;
  };
  std::vector<THostWrite> hostWrites_;
  // Per cell, sized for the largest screen this session has shown.
  std::vector<uint32_t> stamp_, attrStamp_;
  std::vector<uint8_t> fieldEab_;
  // The character set a Start Field Extended gave each field, by its
  // attribute cell; set whenever an attribute is placed.
  std::vector<uint8_t> fieldCharSet_;
  uint32_t clock_ = 0;
  uint32_t writeStart_ = 0;
  bool dirty_ = false;
  // The attribute cells placed in this write, in the order placed (a cell
  // may come more than once).
  std::vector<int> placed_;
  // A BID's keyboard lock, ended by SEND-DATA.
  bool bidLock_ = false;
  // NVT mode: inside an escape sequence (1: after ESC, 2: in a control
  // sequence), the sequence's numeric parameters so far (a private one,
  // "ESC [ ?", is not acted on), and a character waiting to wrap at the
  // end of the row.
  int nvtEscape_ = 0;
  std::array<int, 4> nvtParams_{};
  int nvtParamCount_ = 0;
  bool nvtPrivate_ = false;
  bool nvtWrapPending_ = false;
  // Acts on a control sequence's final byte: cursor moves and erases.
  void NvtControl(uint8_t final, int& row, int& col);
  void NvtErase(int from, int to);
};

}  // namespace zeb
