// The data stream object of a printer session.
//
// TZebPrintStream holds what the TN3270E and TN5250E printer streams share:
// the inbound record being collected, the SCS data of the open document, the
// SCS interpreter, the document text and the three document events. The
// protocol streams derive from it and interpret whole records in
// InterpretRecord.
//
// A document is closed until StartDocument (or the first text delivered),
// open while its data arrives, and closed again by EndDocument. EndOfJob
// converts the whole SCS data from a reset interpreter, delivers the text and
// ends the document; a job that gives no text closes silently (no event, no
// document). The SCS data of one document is capped at MaxDocumentBytes,
// and its text at twice that (room for every line end, not for pages of
// blank lines made by a few bytes): reaching either ends the document with
// what arrived (or what was converted), and the rest starts the next one;
// nothing is dropped. The stream so holds about one document at most.
//
// The document text is bytes in the session's ANSI code page; Charset names
// that code page for whoever turns the text into characters.
//
// Printing on a printer is optional (SendToPrinter) and goes through an
// IZebPrintSink made by PrinterFactory, only when the flag is on: the whole
// document is printed at its end, never record by record.
//
// Threads: a stream belongs to its session and is touched only on the
// session's strand; the events run there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebStream.h"
#include "uZebScsDataStream.h"

namespace zeb {

// A printer that takes whole text documents.
class IZebPrintSink {
 public:
  virtual ~IZebPrintSink() = default;
  virtual void BeginDoc(std::string_view title) = 0;
  // Bytes of the document text, in the document's charset.
  virtual void Write(std::string_view text, std::string_view charset) = 0;
  virtual void EndDoc() = 0;
  // Printed lines per page; 0 for no limit.
  virtual int Lines() const { return 0; }
};

// A TN5250E start-up response code and its message.
struct TStartupCode {
  std::string_view code;
  bool success;
  std::string_view message;
};

class TZebPrintStream : public TZebStreamBase {
 public:
  // A record may grow to this size; a longer one is dropped whole.
  static constexpr size_t kMaxRecord = 1024 * 1024;
  static constexpr size_t kDefaultMaxDocumentBytes = 64 * 1024 * 1024;
  static constexpr std::string_view kJobTitle = "zebsrv printer";

  TZebPrintStream();
  ~TZebPrintStream() override;

  // Print each document on the printer made by PrinterFactory.
  bool SendToPrinter = false;
  // The title of the printer's job (each protocol stream sets its own).
  std::string JobTitle = std::string(kJobTitle);
  std::function<std::unique_ptr<IZebPrintSink>()> PrinterFactory;
  // The charset of the document text (CodePageCharset of the session's code
  // page).
  std::string Charset = "windows-1252";
  // Host data of one document at most; 0 for no cap.
  size_t MaxDocumentBytes = kDefaultMaxDocumentBytes;

  std::function<void()> OnStartDocument;
  std::function<void()> OnDataAvailable;
  std::function<void()> OnEndDocument;

  size_t GetRecordLength() const override { return record_.size(); }
  // A printer has no screen: empties the SCS data.
  void ClearScreen() override;
  // Empties the record and the start-up code.
  void Reset() override;
  void AddData(const uint8_t* buffer, size_t count) override;
  // Hands the whole record to InterpretRecord and empties it, also when
  // InterpretRecord throws.
  void ProcessData() final;
  // Sends bytes to the host. Does nothing here.
  virtual void Send(const uint8_t* buffer, size_t count);

  // Opens a document: resets the interpreter, fires the start event. Does
  // nothing while one is open.
  virtual void StartDocument();
  // Delivers text (opening a document first); empty text does nothing.
  void DataAvailable(std::string_view text);
  // Closes the open document after its end event and printing; the SCS data
  // and the start-up code are emptied, the text stays until the next
  // document's conversion.
  virtual void EndDocument();

  // Appends host SCS data to the document (opening one). When the data
  // reaches MaxDocumentBytes the document ends with what arrived (EndOfJob),
  // and the rest starts the next one. Returns the number of documents ended.
  int AppendScsData(std::span<const uint8_t> bytes);
  // The end of a job: the whole SCS data from a reset interpreter becomes the
  // document text, which is delivered, and the document ends. A command cut
  // at the end of the data stays for the next document. When the text is
  // empty the document closes silently: no event, no printing.
  virtual void EndOfJob();
  // Converts the SCS data that arrived since the last call, from the
  // interpreter's current state (record by record); a command cut at the end
  // is converted by the next call.
  const std::string& ConvertNewData();

  bool DocumentOpen() const { return documentOpen_; }
  const std::string& DocumentText() const { return documentText_; }
  std::span<const uint8_t> ScsData() const { return scsData_; }
  TZebScsDataStream& Interpreter() { return scs_; }
  // The printer, made when SendToPrinter first needs it; null otherwise.
  IZebPrintSink* Printer() const { return printer_.get(); }

  const std::string& StartupCode() const { return startupCode_; }
  // Stores a TN5250E start-up code and logs what it means.
  void SetStartupCode(std::string_view code);
  // The code's entry among the start-up response codes, if it is one.
  static std::optional<TStartupCode> FindStartupCode(std::string_view code);

 protected:
  // A complete inbound record. Does nothing here.
  virtual void InterpretRecord(std::span<const uint8_t> record);
  // DataAvailable for a whole document's text, taken over without a copy.
  void DeliverText(std::string&& text);
  // Frees the last document's text before the next one is made.
  void ReleaseText() { std::string().swap(documentText_); }
  // The effective cap of one document's data (0: none), and of its text.
  size_t DocumentCap() const;
  size_t TextCap() const { return 2 * DocumentCap(); }

 private:
  IZebPrintSink* GetPrinter();
  void FireAndCall(TSessionEvent kind, const std::function<void()>& handler);
  void CloseDocument();
  void FinishJob(bool carryCutCommand);
  // The last part of a job: its text becomes the document (or, empty, the
  // document closes silently).
  void FinishLast(std::string text, bool carryCutCommand);

  std::vector<uint8_t> record_;
  bool dropping_ = false;
  std::vector<uint8_t> scsData_;
  // SCS data before this offset went through ConvertNewData.
  size_t convertedTo_ = 0;
  std::string startupCode_;
  TZebScsDataStream scs_;
  std::unique_ptr<IZebPrintSink> printer_;
  bool documentOpen_ = false;
  std::string documentText_;
};

}  // namespace zeb
