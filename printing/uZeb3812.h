// TZeb3812: the TN5250E printer session (an IBM-3812-1 printer device of
// RFC 4777). It negotiates as a printer, describes the printer to the host
// in NEW-ENVIRON variables, logs the host's start-up response (an error code
// also becomes the session's error text), and receives host print jobs as
// 5250 print records carrying SCS data.
//
// TZeb3812PrintStream collects the SCS data of a document record by record,
// answers every print record, and at the document's end converts the whole
// data from a reset interpreter and delivers it once (the document events of
// TZebPrintStream). A connection lost in the middle of a document delivers
// what arrived.
//
// Threads: everything runs on the session's strand; the property writers may
// be called before Connect from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebTelnet.h"
#include "printing/uZebPrintStream.h"

namespace zeb {

class TZeb3812;

// The inbound 5250 record of a printer session (the telnet layer has undone
// IAC EOR and doubled 0xFF): length (2), record type (2), flags word (2,
// 0x8000 start-up response, 0x0100 print record), variable header length
// (1), flags (1), flags (1), opcode (1), then the data from offset
// 6 + header length.
class TZeb3812PrintStream : public TZebPrintStream {
 public:
  static constexpr std::string_view kJobTitle3812 = "Halvern 3812";

  // The role of a print record in its document (flags byte & 0x18).
  enum TRole : uint8_t { roMiddle = 0x00, roLast = 0x08, roFirst = 0x10, roSingle = 0x18 };

  explicit TZeb3812PrintStream(TZeb3812& session);

  // The 12-byte reply to a print record: 00 0A, the record's type bytes,
  // 01 02 04, 00 00 (81 81 for the error reply), 01, IAC EOR.
  static std::array<uint8_t, 12> Reply(std::span<const uint8_t> record, bool error);

  // A printer has no screen. The telnet layer empties the stream when the
  // connection ends; the open document keeps its data for ConnectionEnded.
  void ClearScreen() override;
  // The connection ended: an open document is delivered with what arrived.
  void ConnectionEnded();

  // Print records answered so far (error replies included).
  uint64_t RepliesSent() const { return repliesSent_; }

 protected:
  void InterpretRecord(std::span<const uint8_t> record) override;

 private:
  void StartupResponse(std::span<const uint8_t> record);
  void PrintRecord(std::span<const uint8_t> record);
  void SendReply(std::span<const uint8_t> record, bool error);
  void LogRecord(const char* format, std::span<const uint8_t> record, bool ebcdic);

  TZeb3812& session_;
  uint64_t repliesSent_ = 0;
};

class TZeb3812 : public TZebTelnet {
 public:
  static constexpr std::string_view kTerminalType = "IBM-3812-1";

  explicit TZeb3812(TZebStrand strand = {});
  ~TZeb3812() override;

  // The session's print stream (a TZeb3812PrintStream).
  TZebPrintStream* PrintStream() const;
  TZeb3812PrintStream* GetPrintStream() const;
  // The text of the document last delivered (read by OnEndDocument).
  const std::string& GetDocumentText() const;

  // Trimmed and upper-cased; empty, or 1 to 10 of A-Z 0-9 # $ @ _.
  // Anything else raises std::invalid_argument "Invalid device name".
  const std::string& DeviceName() const { return deviceName_; }
  void SetDeviceName(std::string value);

  // The printer as the host sees it (NEW-ENVIRON). "*NONE" (any case) in the
  // message queue fields goes out as the value 0xFF; paper source and
  // envelope are names of the host's tables ("*LETTER", "*A4", "*DL"...),
  // unknown names go out empty.
  std::string MsgQueueName = "QSYSOPR";
  std::string MsgQueueLib = "*LIBL";
  std::string WscstLib = "*NONE";
  std::string WscstName = "*NONE";
  std::string PrinterModel = "*NONE";  // manufacturer type and model
  std::string PaperSource = "*NONE";
  std::string Envelope = "*NONE";

  // The NEW-ENVIRON IS answer, IAC SB ... IAC SE, as sent.
  std::vector<uint8_t> EnvironAnswer() const;
  // The value bytes of a paper source or envelope name, before escaping:
  // "*NONE" gives 0xFF, "*LETTER" 0x01; an unknown name gives nothing.
  static std::string PaperSourceCode(std::string_view name);
  static std::string EnvelopeCode(std::string_view name);

  // --- TZebComApi ---
  std::string GetRowText(int row) override;
  void SetConnectionString(std::string text) override;
  void SetCodePage(std::string value) override;
  void BuildFields() override {}
  void FireEvent(TSessionEvent kind) override;

 protected:
  std::string GetTerminalTypeName() override { return std::string(kTerminalType); }
  void CreateStream() override;
  void HandleOption(uint8_t verb, uint8_t option) override;
  void HandleSubnegotiation(const uint8_t* data, size_t count) override;

 private:
  friend class TZeb3812PrintStream;

  TZebAidKeys SessionKeys() const override { return {}; }
  bool DoSendAid(uint8_t) override { return false; }
  void TypeText(std::string_view) override {}
  void ApplyConnectionString(const std::string& text);
  // A start-up error code: the session's error text.
  void StartupFailed(std::string_view message);

  std::string deviceName_;
};

}  // namespace zeb
