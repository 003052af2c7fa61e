/*
 * Runs a TN5250E printer session, turning host 5250 print records into documents. The print stream
 * sorts each inbound record by its flags: start-up responses yield a four-character code whose
 * failure entries become the session's error text, and print records add their SCS data to a
 * document that begins at the first role and ends at the last or single role. Every print record
 * gets a reply, which goes out before the document is ended. The session creates the stream, keeps
 * its charset in step with the code page, refuses TN3270E and answers NEW-ENVIRON SEND with the
 * printer's variables. When the connection drops, an open document is delivered before the event
 * is reported.
 */
#include "uZeb3812.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "engine/uZebConnString.h"
#include "engine/uZebEnviron.h"
#include "engine/uZebTables.h"
#include "engine/uZebTelnetParser.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"

namespace zeb {

namespace {

// Bytes 4-5 of an inbound record.
constexpr uint16_t kStartupBit = 0x8000;
constexpr uint16_t kPrintBit = 0x0100;
// Byte 7 of a start-up response.
constexpr uint8_t kStartupFlags = 0x60;
constexpr uint8_t kRoleMask = 0x18;
constexpr uint8_t kOpClear = 0x02;
// Length, type (2) and the reserved word, then the header length byte.
constexpr size_t kHeaderLengthAt = 6;
// Bytes up to index 9 are read (the role in byte 7, the operation in byte 9), so shorter records
// get an error reply instead.
constexpr size_t kShortestPrintRecord = 10;

struct TCodeName {
  std::string_view name;
  std::string_view code;  // value bytes before escaping
};

using namespace std::string_view_literals;

// Names are looked up by CodeOf; a name found in neither table yields an empty value.
constexpr TCodeName kPaperSources[] = {
    {"*NONE", "\xFF"sv},      {"*MFRTYPMDL", "\x00"sv}, {"*LETTER", "\x01"sv}, {"*LEGAL", "\x02"sv},
    {"*EXECUTIVE", "\x03"sv}, {"*A4", "\x04"sv},        {"*A5", "\x05"sv},     {"*B5", "\x06"sv},
    {"*CONT80", "\x07"sv},    {"*CONT132", "\x08"sv},   {"*A3", "\x0E"sv},     {"*B4", "\x0F"sv},
    {"*LEDGER", "\x10"sv},
};

constexpr TCodeName kEnvelopes[] = {
    {"*NONE", "\xFF"sv},    {"*MFRTYPMDL", "\x00"sv}, {"*B5", "\x06"sv}, {"*MONARCH", "\x09"sv},
    {"*NUMBER9", "\x0A"sv}, {"*NUMBER10", "\x0B"sv},  {"*C5", "\x0C"sv}, {"*DL", "\x0D"sv},
};

std::string CodeOf(std::span<const TCodeName> table, std::string_view name) {
  // Matching is case-insensitive because the input is uppercased against names stored in upper
  // case.
  const std::string upper = UpperAscii(name);
  for (const TCodeName& entry : table) {
    if (entry.name == upper) return std::string(entry.code);
  }
  return {};
}

// "*NONE" in any case is the value 0xFF; other texts go as they are.
std::string NoneValue(const std::string& text) {
  return UpperAscii(text) == "*NONE" ? std::string("\xFF") : text;
}

uint16_t Word(std::span<const uint8_t> r, size_t at) {
  // Big-endian: bytes at and at + 1 form the word; callers make sure both exist.
  return static_cast<uint16_t>(r[at] << 8 | r[at + 1]);
}

}  // namespace

// --- the print stream ---

TZeb3812PrintStream::TZeb3812PrintStream(TZeb3812& session) : session_(session) {
  // The title is set for every document this stream produces.
  JobTitle = std::string(kJobTitle3812);
}

std::array<uint8_t, 12> TZeb3812PrintStream::Reply(std::span<const uint8_t> record, bool error) {
  // Bytes 2-3 of the received record are echoed, 0 when the record is too short to hold them.
  const uint8_t t0 = record.size() > 2 ? record[2] : 0;
  const uint8_t t1 = record.size() > 3 ? record[3] : 0;
  // The error status fills both status bytes; a good reply has 0x00 in both.
  const uint8_t status = error ? 0x81 : 0x00;
  return {0x00, 0x0A, t0, t1, 0x01, 0x02, 0x04, status, status, 0x01, telnet::kIAC, telnet::kEOR};
}

void TZeb3812PrintStream::ClearScreen() {
  // While a document is open, the base clear is skipped, so the data gathered so far is kept.
  if (DocumentOpen()) return;
  TZebPrintStream::ClearScreen();
}

void TZeb3812PrintStream::ConnectionEnded() {
  // With no open document there is nothing to deliver.
  if (!DocumentOpen()) return;
  Logger().Write(1, "Connection ended in the middle of a document: delivering what arrived");
  EndOfJob();
}

void TZeb3812PrintStream::LogRecord(const char* format, std::span<const uint8_t> record,
                                    bool ebcdic) {
  TZebSessionLog& log = Logger();
  if (!log.On(6)) return;
  char title[64];
  // The format gets the record size; snprintf cuts a title longer than 63 characters.
  std::snprintf(title, sizeof title, format, static_cast<int>(record.size()));
  if (ebcdic)
    log.DumpEbcdic(6, title, record, {}, EbcdicToAnsi);
  else
    log.Dump(6, title, record);
}

void TZeb3812PrintStream::SendReply(std::span<const uint8_t> record, bool error) {
  const std::array<uint8_t, 12> reply = Reply(record, error);
  // The record type is echoed: a 255 in it is doubled on the wire, so the
  // reply cannot end early.
  std::vector<uint8_t> wire;
  wire.reserve(reply.size() + 2);
  // Only the 10 record bytes are escaped; the IAC EOR that ends the array is added unescaped
  // below, so it stays the record end.
  for (size_t i = 0; i < 10; ++i) {
    wire.push_back(reply[i]);
    if (reply[i] == telnet::kIAC) wire.push_back(telnet::kIAC);
  }
  wire.push_back(telnet::kIAC);
  wire.push_back(telnet::kEOR);
  LogRecord("TN STREAM SENT (EBCDIC): %d BYTES", reply, true);
  // Counts every reply sent, good or error.
  ++repliesSent_;
  session_.SendRaw(wire.data(), wire.size());
}

void TZeb3812PrintStream::InterpretRecord(std::span<const uint8_t> record) {
  const size_t n = record.size();
  try {
    // Start-up detection comes first: the flag word needs 6 bytes and the byte-7 test needs 8, so
    // neither reads past a short record.
    const bool startup =
        (n >= 6 && (Word(record, 4) & kStartupBit) != 0) || (n >= 8 && record[7] == kStartupFlags);
    if (startup) {
      StartupResponse(record);
    } else if (n < 4) {
      // Under 4 bytes there is no record type to echo, so no reply is sent.
      Logger().Printf(1, "5250 record of %zu bytes dropped", n);
    } else if (n < kShortestPrintRecord) {
      LogRecord("TN STREAM RECEIVED (ASCII): %d BYTES", record, false);
      Logger().Printf(1, "5250 record of %zu bytes too short: error reply", n);
      SendReply(record, true);
    } else if ((Word(record, 4) & kPrintBit) != 0) {
      PrintRecord(record);
    } else {
      LogRecord("TN STREAM RECEIVED (EBCDIC): %d BYTES", record, true);
      // Records that are neither start-up nor print are logged and get no reply.
      Logger().Printf(1, "5250 record with flags %02X %02X %02X ignored", record[4], record[5],
                      record[7]);
    }
  } catch (const std::exception& e) {
    Logger().Printf(1, "Exception in TZeb3812PrintStream.ProcessData. ERROR: %s", e.what());
  }
}

void TZeb3812PrintStream::StartupResponse(std::span<const uint8_t> record) {
  LogRecord("TN STREAM RECEIVED (EBCDIC): %d BYTES", record, true);
  // The response code follows the variable header: 5 bytes after it (byte
  // 16 for the header length 5 that IBM i sends).
  const size_t at = record.size() > kHeaderLengthAt ? kHeaderLengthAt + record[kHeaderLengthAt] + 5
                                                    : record.size();
  if (at + 4 > record.size()) {
    Logger().Printf(1, "Start-up record too short (%zu bytes)", record.size());
    return;
  }
  std::string code;
  // Each of the four EBCDIC bytes is converted through the session table before the lookup.
  for (size_t i = at; i < at + 4; ++i) code += static_cast<char>(EbcdicToAnsi[record[i]]);
  SetStartupCode(code);
  // Only a known failure code sets the error text; an unknown code is just stored.
  if (const auto entry = FindStartupCode(code); entry && !entry->success)
    session_.StartupFailed(entry->message);
}

void TZeb3812PrintStream::PrintRecord(std::span<const uint8_t> record) {
  // The data follows the variable header: header length 4 puts the data at 10. dataAt equal to the
  // size means empty data, which is accepted.
  const size_t dataAt = kHeaderLengthAt + record[kHeaderLengthAt];
  if (dataAt > record.size()) {
    LogRecord("TN STREAM RECEIVED (ASCII): %d BYTES", record, false);
    Logger().Printf(1, "5250 print record of %zu bytes with header length %u: error reply",
                    record.size(), record[kHeaderLengthAt]);
    SendReply(record, true);
    return;
  }
  LogRecord("TN STREAM RECEIVED (EBCDIC): %d BYTES", record, true);
  const uint8_t role = record[7] & kRoleMask;
  bool failed = false;
  try {
    if (record[9] == kOpClear) {
      Logger().Write(1, "Clearing print buffers");
      // The base clear is called directly because this stream's own ClearScreen does nothing while
      // a document is open.
      TZebPrintStream::ClearScreen();
    } else {
      // Only the first role starts a document; later records append to it.
      if (role == roFirst) StartDocument();
      AppendScsData(record.subspan(dataAt));
    }
  } catch (const std::exception& e) {
    Logger().Printf(1, "Exception in TZeb3812PrintStream.ProcessData. ERROR: %s", e.what());
    failed = true;
  }
  // The host waits for the reply before it sends more; it goes before the
  // conversion at the document's end.
  SendReply(record, failed);
  if (role == roLast || role == roSingle) {
    EndOfJob();
    Logger().Write(1, "Closing print. Clearing output file");
  }
}

// --- the session ---

TZeb3812::TZeb3812(TZebStrand strand) : TZebTelnet(std::move(strand)) {
  // The stream exists as soon as the session does, so GetPrintStream is usable from construction
  // on.
  kind_ = "TN3812";
  subKey_ = "Zeb3812";
  CreateStream();
}

TZeb3812::~TZeb3812() {
  // Set first, so FireEvent ignores events raised during teardown.
  SetDestroying();
}

void TZeb3812::CreateStream() {
  SetStream(std::make_unique<TZeb3812PrintStream>(*this));
  const std::string_view charset = CodePageCharset(codePage_);
  // The stream keeps its own charset when the code page has none.
  if (!charset.empty()) GetPrintStream()->Charset = std::string(charset);
}

TZebPrintStream* TZeb3812::PrintStream() const {
  return GetPrintStream();
}

TZeb3812PrintStream* TZeb3812::GetPrintStream() const {
  return static_cast<TZeb3812PrintStream*>(Stream());
}

const std::string& TZeb3812::GetDocumentText() const {
  return GetPrintStream()->DocumentText();
}

void TZeb3812::SetDeviceName(std::string value) {
  // The name is trimmed, uppercased and checked on the caller's thread, so an invalid name throws
  // there and deviceName_ stays as it was.
  std::string name = UpperAscii(TrimBlanks(value));
  if (!Valid5250DeviceName(name)) throw std::invalid_argument("Invalid device name");
  RunOnStrand([&] { deviceName_ = std::move(name); });
}

std::string TZeb3812::PaperSourceCode(std::string_view name) {
  return CodeOf(kPaperSources, name);
}

std::string TZeb3812::EnvelopeCode(std::string_view name) {
  return CodeOf(kEnvelopes, name);
}

std::string TZeb3812::GetRowText(int) {
  // A printer session has no screen rows, so every row is empty text.
  return {};
}

void TZeb3812::SetCodePage(std::string value) {
  TZebTelnet::SetCodePage(std::move(value));
  const std::string_view charset = CodePageCharset(codePage_);
  // The stream is checked because the code page can be set before a stream exists.
  if (GetPrintStream() && !charset.empty()) GetPrintStream()->Charset = std::string(charset);
}

void TZeb3812::StartupFailed(std::string_view message) {
  SetErrorText(std::string(message));
}

void TZeb3812::FireEvent(TSessionEvent kind) {
  if (Destroying()) return;
  // The document is delivered before the session reports the loss.
  if (kind == ceSessionDisconnected) {
    try {
      // Exceptions here are logged and swallowed, so the disconnect event below is still fired.
      if (TZeb3812PrintStream* s = GetPrintStream()) s->ConnectionEnded();
    } catch (const std::exception& e) {
      log_.Printf(1, "Exception in TZeb3812PrintStream.ProcessData. ERROR: %s", e.what());
    }
  }
  TZebTelnet::FireEvent(kind);
}

void TZeb3812::HandleOption(uint8_t verb, uint8_t option) {
  if (option == telnet::kOptTN3270E) {
    // A TN5250E printer never speaks TN3270E, whatever Extended says.
    if (verb == telnet::kDO) SendOptionReply(telnet::kWONT, option);
    if (verb == telnet::kWILL) SendOptionReply(telnet::kDONT, option);
    return;
  }
  TZebTelnet::HandleOption(verb, option);
}

std::vector<uint8_t> TZeb3812::EnvironAnswer() const {
  using newenv::kUserVar;
  TEnvironAnswer a;
  if (!deviceName_.empty()) a.Add(kUserVar, "DEVNAME", deviceName_);
  if (!MsgQueueName.empty()) a.Add(kUserVar, "IBMMSGQNAME", NoneValue(MsgQueueName));
  if (!MsgQueueLib.empty()) a.Add(kUserVar, "IBMMSGQLIB", NoneValue(MsgQueueLib));
  a.Add(kUserVar, "IBMTRANSFORM", "0");
  if (!PrinterModel.empty()) a.Add(kUserVar, "IBMMFRTYPMDL", PrinterModel);
  // The WSCST name and library are sent only for the *WSCST model.
  if (PrinterModel == "*WSCST") {
    a.Add(kUserVar, "IBMWSCSTNAME", WscstName);
    a.Add(kUserVar, "IBMWSCSTLIB", WscstLib);
  }
  a.Add(kUserVar, "IBMFONT", "12");
  a.Add(kUserVar, "IBMFORMFEED", "C");
  // A paper source or envelope name not in its table is sent as an empty value.
  a.Add(kUserVar, "IBMPPRSRC1", PaperSourceCode(PaperSource));
  a.Add(kUserVar, "IBMPPRSRC2", "\xFF");
  a.Add(kUserVar, "IBMENVELOPE", EnvelopeCode(Envelope));
  return a.Finish();
}

void TZeb3812::HandleSubnegotiation(const uint8_t* data, size_t count) {
  // NEW-ENVIRON subnegotiation is handled entirely here: a message other than SEND gets no answer
  // and never reaches the base handler.
  if (count >= 1 && data[0] == telnet::kOptNewEnviron) {
    // Whatever the host asks for, the whole list is the answer.
    if (count >= 2 && data[1] == newenv::kSend) {
      const std::vector<uint8_t> answer = EnvironAnswer();
      if (log_.On(6)) {
        char title[64];
        std::snprintf(title, sizeof title, "TN STREAM SENT (ASCII): %zu BYTES", answer.size());
        log_.Dump(6, title, answer);
      }
      SendRaw(answer.data(), answer.size());
    }
    return;
  }
  TZebTelnet::HandleSubnegotiation(data, count);
}

// --- connection string ---

void TZeb3812::SetConnectionString(std::string text) {
  // Parsing runs on the session's strand; an invalid DEV= throws std::invalid_argument.
  RunOnStrand([&] { ApplyConnectionString(text); });
}

void TZeb3812::ApplyConnectionString(const std::string& text) {
  TZebComApi::SetConnectionString(text);
  // Port, device name and code page go back to their defaults first, so an item left out of the
  // string does not keep an old value; the message queue, model, paper and envelope settings
  // change only when their item is present.
  Port = 23;
  deviceName_.clear();
  SetCodePage(std::string(kDefaultCodePage));
  const TConnectionItems parsed = TConnectionItems::Parse(text);
  SetHost(parsed.host);
  for (const auto& [key, value] : parsed.items) {
    if (key == "DEV=") {
      std::string name = UpperAscii(TrimBlanks(value));
      // Items before an invalid DEV= have already been applied when this throws.
      if (!Valid5250DeviceName(name)) throw std::invalid_argument("Invalid device name");
      deviceName_ = std::move(name);
    } else if (key == "MSGQNAME=") {
      MsgQueueName = TrimBlanks(value);
    } else if (key == "MSGQLIB=") {
      MsgQueueLib = TrimBlanks(value);
    } else if (key == "WSCSTLIB=") {
      WscstLib = TrimBlanks(value);
    } else if (key == "MFRTYPMDL=") {
      PrinterModel = TrimBlanks(value);
    } else if (key == "PPRSRC1=") {
      PaperSource = TrimBlanks(value);
    } else if (key == "ENVELOPE=") {
      Envelope = TrimBlanks(value);
    } else {
      // TRM= names this session's kind.
      ApplyLinkItem(key, value);
    }
  }
}

}  // namespace zeb
