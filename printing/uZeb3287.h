// TZeb3287: the TN3270E printer session (device type IBM-3287-1).
//
// It connects through the telnet layer, asks for a printer device (CONNECT a
// named printer LU, or ASSOCIATE with a display LU), agrees the TN3270E
// functions and receives host print jobs. Its print stream,
// TZeb3287PrintStream, takes each record by its DATA-TYPE: SCS-DATA goes to
// the SCS interpreter of the print stream, 3270-DATA to the 3270 printer
// model (TZeb3287Buffer), PRINT-EOJ ends the document, and records that ask
// for a response get one (positive, or negative with COMMAND-REJECT or
// INTERVENTION-REQUIRED).
//
// Without TN3270E (Extended false, or a host that refuses it) every record is
// 3270 data with no header and no response; documents then end by the idle
// timer. A document is SCS or 3270: data of the other kind ends the open
// document and starts a new one. A document also ends after EojTimeoutMs
// without any record, and when the connection ends (with what arrived).
//
// Threads: the session, its stream, the idle timer and the document events
// run on the session's strand.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/uZebTelnet.h"
#include "printing/uZebPrintStream.h"

namespace zeb {

class TZeb3287;
class TZeb3287Buffer;

// The kind of a printer document: host SCS data or 3270 data.
enum class TZebDocumentKind : uint8_t { None, Scs, Data3270 };

// "SCS", "3270" or "" (None).
std::string_view DocumentKindName(TZebDocumentKind kind);

// The idle timer of a printer stream. The default runs a steady_timer on the
// session's strand; tests give one whose time they move by hand.
class IZebIdleTimer {
 public:
  virtual ~IZebIdleTimer() = default;
  // (Re)starts a full wait; a wait in progress ends without a call.
  virtual void Start(std::chrono::milliseconds wait, std::function<void()> expired) = 0;
  // Ends a wait in progress without a call.
  virtual void Stop() = 0;
};

class TZeb3287PrintStream : public TZebPrintStream {
 public:
  // TN3270E data types.
  enum : uint8_t {
    kData3270 = 0x00,
    kScsData = 0x01,
    kResponse = 0x02,
    kBindImage = 0x03,
    kUnbind = 0x04,
    kNvtData = 0x05,
    kRequest = 0x06,
    kSscpLuData = 0x07,
    kPrintEoj = 0x08,
  };
  // Negative response codes.
  enum : uint8_t { kCommandReject = 0x00, kInterventionRequired = 0x01 };

  explicit TZeb3287PrintStream(TZeb3287* session = nullptr);
  ~TZeb3287PrintStream() override;

  // Records carry the 5-byte TN3270E header (set by the session while the
  // TN3270E option is on).
  bool Tn3270eMode = false;
  // A document ends after this long without a record; 0 turns it off.
  int EojTimeoutMs = 5000;
  // Makes the idle timer; none gives the strand timer of the session.
  std::function<std::unique_ptr<IZebIdleTimer>()> TimerFactory;

  // The kind of the open document, or of the one being ended (also inside
  // OnEndDocument); None between documents.
  TZebDocumentKind DocumentKind() const { return kind_; }
  // The 3270 printer model.
  TZeb3287Buffer& Buffer() { return *buffer_; }
  // The LU type of the last BIND-IMAGE (byte 14), -1 before one.
  int BoundLuType() const { return boundLuType_; }

  // Ends the open document, of either kind, with what arrived: the 3270
  // buffer is printed first. An end with empty text closes silently.
  void EndJob();
  // The idle timer expired: the end of the job.
  void IdleExpired();
  // Stops the idle timer.
  void StopTimer();

  // The connection starts or ends: the open document is delivered with what
  // arrived, then the SCS data is emptied.
  void ClearScreen() override;
  void Reset() override;
  void EndDocument() override;
  // Sends a record to the host with every 0xFF doubled (IAC EOR follows).
  void Send(const uint8_t* buffer, size_t count) override;

 protected:
  void InterpretRecord(std::span<const uint8_t> record) override;

 private:
  void Respond(std::span<const uint8_t> header, bool positive, uint8_t code);
  void StartKind(TZebDocumentKind kind);
  void ScsRecord(std::span<const uint8_t> data);
  // true when the 3270 data was accepted.
  bool Data3270Record(std::span<const uint8_t> data);
  void RestartTimer();
  void CheckCap3270();

  TZeb3287* session_;
  std::unique_ptr<TZeb3287Buffer> buffer_;
  std::unique_ptr<IZebIdleTimer> timer_;
  TZebDocumentKind kind_ = TZebDocumentKind::None;
  std::string text3270_;
  size_t bytes3270_ = 0;
  int boundLuType_ = -1;
  bool ending_ = false;
};

class TZeb3287 : public TZebTelnet {
 public:
  enum TAttachMode { amConnect, amAssociate };

  explicit TZeb3287(TZebStrand strand = {});
  ~TZeb3287() override;

  // The print stream: documents, events, text and charset.
  TZebPrintStream* PrintStream() const;
  TZeb3287PrintStream* GetStream() const;

  // CONNECT the printer LU DeviceName, or ASSOCIATE with the display LU
  // AssociateName.
  TAttachMode AttachMode = amConnect;
  // A document ends after this long without a record; 0 turns it off.
  int EojTimeoutMs = 5000;
  // Host data of one document at most (split, nothing dropped); 0 no cap.
  size_t MaxDocumentBytes = TZebPrintStream::kDefaultMaxDocumentBytes;

  // 1 to 8 bytes of 0x21..0x7E, or empty for any printer; else raises
  // std::invalid_argument "Invalid device name".
  void SetDeviceName(std::string name);
  const std::string& DeviceName() const { return deviceName_; }
  // The display LU to associate with (the same rule as DeviceName). Empty
  // uses DeviceName.
  void SetAssociateName(std::string name);
  const std::string& AssociateName() const { return associateName_; }
  // The LU the host assigned (DEVICE-TYPE IS ... CONNECT name), empty
  // before one.
  const std::string& AssignedDeviceName() const { return assignedDeviceName_; }
  // Functions asked for, and those agreed on this connection.
  uint8_t RequestedFunctions = 0x1D;
  uint8_t AgreedFunctions() const { return agreedFunctions_; }

  // The document kind of the open document, or of the one being ended.
  TZebDocumentKind DocumentKind() const;
  // The text of the last document (bytes in the session's ANSI code page).
  const std::string& GetDocumentText() const;

  // --- TZebComApi ---
  // host;PORT=n;DEV=name;EXT=Y (associate);CP=..;TBL=..;DBG=n;GWIP=..;
  // GWPORT=..; TRM= is ignored.
  void SetConnectionString(std::string text) override;
  void SetCodePage(std::string value) override;
  void Connect() override;
  std::string GetRowText(int row) override;
  void BuildFields() override;

 protected:
  std::string GetTerminalTypeName() override;
  void CreateStream() override;
  void HandleSubnegotiation(const uint8_t* data, size_t count) override;
  void SetTn3270eMode(bool on) override;

 private:
  TZebAidKeys SessionKeys() const override;
  bool DoSendAid(uint8_t key) override;
  void TypeText(std::string_view run) override;
  void SendDeviceTypeRequest(bool withName);
  void SendFunctionsRequest(uint8_t functions);
  void ApplySettingsToStream();

  std::string deviceName_;
  std::string associateName_;
  std::string assignedDeviceName_;
  uint8_t agreedFunctions_ = 0;
};

}  // namespace zeb
