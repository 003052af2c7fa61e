// The data stream object of a session, between the telnet transport and the
// 3270 and 5250 interpreters.
//
// TZebStreamBase holds what every stream has: the pair of EBCDIC tables, the
// send and event callbacks into the session, and the operations the
// transport calls (AddData for the bytes of an inbound record, ProcessData
// at its end). The printer streams derive from it directly.
//
// TZebStream adds the display, the inbound record being collected, the
// outbound send with 0xFF doubling, the AID of the next answer and the
// stream's own status text. The 3270 and 5250 streams derive from it and
// interpret whole records in InterpretRecord.
//
// Threads: a stream belongs to its session and is touched only on the
// session's strand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uZebDisplay.h"
#include "uZebEvents.h"
#include "uZebSessionLog.h"
#include "uZebTables.h"

namespace zeb {

// Hands a record to the transport, which appends IAC EOR and writes it.
using TSendProc = std::function<void(const uint8_t* buffer, size_t count)>;
// Fires a session event.
using TEventProc = std::function<void(TSessionEvent kind)>;

class TZebStreamBase {
 public:
  // The printer streams' own screen size is 24 x 80.
  TZebStreamBase() : TZebStreamBase(24, 80) {}
  virtual ~TZebStreamBase() = default;
  TZebStreamBase(const TZebStreamBase&) = delete;
  TZebStreamBase& operator=(const TZebStreamBase&) = delete;

  uint8_t ShowNulls = 0;
  // The conversion-table file last set.
  std::string ConversionTable;
  // Set by the session while it is connected, empty otherwise.
  TSendProc SendProc;
  TEventProc EventProc;
  TCodeTable EbcdicToAnsi{};
  TCodeTable AnsiToEbcdic{};
  // The log of the session the stream belongs to; without one the stream
  // follows the process-wide log.
  TZebSessionLog* Log = nullptr;
  TZebSessionLog& Logger() const;

  // Loads the conversion-table file into both tables (a name that cannot be
  // loaded leaves them as they are) and remembers the name.
  void SetConversionTable(std::string_view name);

  // Bytes of the inbound record collected so far; 0 between records.
  virtual size_t GetRecordLength() const = 0;
  virtual TStatusChangeProc GetOnStatusChange() const { return onStatusChange_; }
  virtual void SetOnStatusChange(TStatusChangeProc proc) { onStatusChange_ = std::move(proc); }
  virtual void ClearScreen() = 0;
  virtual int GetColumns() const { return columns_; }
  virtual int GetRows() const { return rows_; }
  virtual void Reset() = 0;
  virtual std::string GetStatusText() const { return {}; }
  // Appends bytes of the inbound record.
  virtual void AddData(const uint8_t* buffer, size_t count) = 0;
  // The record is complete (IAC EOR): interpret it and start the next one.
  virtual void ProcessData() = 0;

 protected:
  TZebStreamBase(int rows, int columns) : rows_(rows), columns_(columns) {}

 private:
  TStatusChangeProc onStatusChange_;
  int rows_;
  int columns_;
};

class TZebStream : public TZebStreamBase {
 public:
  // An inbound record may grow to this size; a longer one is dropped whole.
  static constexpr size_t kMaxRecord = 64 * 1024;
  // Room for a record the stream keeps between records (inbound or
  // outbound); a longer one's buffer is freed when it has been interpreted
  // or sent.
  static constexpr size_t kKeptRecordBytes = 256;

  // Both screen sizes become (rows, columns); the tables hold code page
  // CP037. The derived stream creates the display.
  TZebStream(int rows, uint8_t displayKind, int columns);
  ~TZebStream() override;

  // The AID of the next answer to the host.
  uint8_t Aid = 0;
  // The derived streams' default and alternate screen sizes.
  uint8_t DefaultRows = 0, DefaultColumns = 0;
  uint8_t AltRows = 0, AltColumns = 0;
  // The constructor's second argument (the 5250 session's monochrome flag).
  uint8_t DisplayKind = 0;
  // The host-side lock state the interpreter sets: "SYSTEM", "SENDING",
  // "WAITING" or empty. The transport publishes GetStatusText (this text,
  // unless an operator's lock stands over it) to the display.
  std::string StatusText = "WAITING";

  TZebdisplay* Display() const { return display_.get(); }
  // Replaces (and frees) the display held before.
  void SetDisplay(std::unique_ptr<TZebdisplay> display);

  // The inbound record collected so far.
  std::span<const uint8_t> Record() const { return record_; }

  size_t GetRecordLength() const override;
  TStatusChangeProc GetOnStatusChange() const override;
  void SetOnStatusChange(TStatusChangeProc proc) override;
  void ClearScreen() override;
  int GetColumns() const override;
  int GetRows() const override;
  void Reset() override;
  std::string GetStatusText() const override { return StatusText; }
  // A record that would grow beyond kMaxRecord is dropped whole: its bytes
  // are discarded up to its end, with one level-1 log line.
  void AddData(const uint8_t* buffer, size_t count) override;
  // Hands a whole record to InterpretRecord (a dropped one to nobody) and
  // empties it, also when InterpretRecord throws. At log level 6 the record
  // is dumped after it was interpreted, with the bytes the interpreter
  // marked in InboundMasked shown as '*'; what the interpreter sent
  // meanwhile is dumped after it, so the dump log keeps the order of cause
  // and answer.
  void ProcessData() final;

  // Sends count bytes to the host with every 0xFF doubled. At log level 6
  // the doubled bytes are dumped through EbcdicToAnsi; the bytes of the
  // masked ranges show there as 0x5C ('*'), the wire bytes are unchanged.
  // Without a SendProc nothing is sent.
  void Send(const uint8_t* buffer, size_t count, std::span<const TByteRange> masked = {});

  // From..To inclusive, wrapping after the last cell.
  virtual void EraseRange(int from, int to) = 0;
  // The answer with AID, cursor and fields.
  virtual void SendInput() = 0;
  // Clears the modified flags of the fields.
  virtual void ResetModified() = 0;
  // The Reset key: ends the locks the operator may end (an operator error,
  // an input inhibit), never the host's own (StatusText). True when it
  // ended one; the session then publishes the status. None here.
  virtual bool OperatorReset() { return false; }

 protected:
  // A complete inbound record. Does nothing here.
  virtual void InterpretRecord(std::span<const uint8_t> record);

  // True while the record being interpreted will be dumped: only then does
  // the interpreter collect InboundMasked.
  bool DumpingInbound() const { return dumpingInbound_; }
  // Offsets into the record of bytes written into non-display fields.
  std::vector<TByteRange> InboundMasked;

 private:
  struct TSentDump {
    std::string title;
    std::string bytes;
  };
  void ClearRecord();
  void FinishRecord() noexcept;
  void DumpSent(std::string title, std::string bytes);

  std::unique_ptr<TZebdisplay> display_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> outBuffer_;
  bool dumpingInbound_ = false;
  std::vector<TSentDump> deferredSent_;
  // The current record went over kMaxRecord; bytes seen of it.
  bool dropping_ = false;
  size_t droppedBytes_ = 0;
};

}  // namespace zeb
