#include "uZeb3287.h"

#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/uZeb3270Codes.h"
#include "engine/uZebConnString.h"
#include "engine/uZebTables.h"
#include "platform/uZebStrandAsio.h"
#include "printing/uZeb3287Buffer.h"

namespace zeb {

namespace {

constexpr std::string_view kTerminalType = "IBM-3287-1";

// DEVICE-TYPE REJECT reasons (RFC 2355).
const char* const kRejectReasons[] = {
    "Connect partner",     "Device in use",   "Invalid associate", "Invalid device name",
    "Invalid device type", "Type name error", "Unknown error",     "Unsupported request"};

// The TN3270E functions a printer knows: BIND-IMAGE to SYSREQ.
constexpr uint8_t kLastFunction = 0x04;

// Responses to a record.
constexpr uint8_t kErrorResponse = 0x01, kAlwaysResponse = 0x02;

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E) return false;
  }
  return true;
}

// The idle timer on the session's strand. A wait that was stopped or
// restarted never calls back, even when its expiry was already queued.
class TStrandIdleTimer final : public IZebIdleTimer {
 public:
  explicit TStrandIdleTimer(const TZebStrand& strand) : timer_(strand.Native().strand) {}
  ~TStrandIdleTimer() override { Stop(); }

  void Start(std::chrono::milliseconds wait, std::function<void()> expired) override {
    const uint64_t generation = ++*generation_;
    timer_.expires_after(wait);
    timer_.async_wait([generation, current = generation_,
                       expired = std::move(expired)](const boost::system::error_code& ec) {
      if (!ec && *current == generation) expired();
    });
  }

  void Stop() override {
    ++*generation_;
    timer_.cancel();
  }

 private:
  boost::asio::steady_timer timer_;
  std::shared_ptr<uint64_t> generation_ = std::make_shared<uint64_t>(0);
};

}  // namespace

std::string_view DocumentKindName(TZebDocumentKind kind) {
  switch (kind) {
    case TZebDocumentKind::Scs:
      return "SCS";
    case TZebDocumentKind::Data3270:
      return "3270";
    default:
      return "";
  }
}

// --- print stream ---

TZeb3287PrintStream::TZeb3287PrintStream(TZeb3287* session)
    : session_(session), buffer_(std::make_unique<TZeb3287Buffer>(EbcdicToAnsi)) {}

TZeb3287PrintStream::~TZeb3287PrintStream() {
  timer_.reset();
}

void TZeb3287PrintStream::Reset() {
  TZebPrintStream::Reset();
}

void TZeb3287PrintStream::StopTimer() {
  if (timer_) timer_->Stop();
}

void TZeb3287PrintStream::RestartTimer() {
  if (EojTimeoutMs <= 0) {
    StopTimer();
    return;
  }
  if (!timer_) {
    if (TimerFactory) {
      timer_ = TimerFactory();
    } else if (session_ && session_->Strand()) {
      timer_ = std::make_unique<TStrandIdleTimer>(session_->Strand());
    }
    if (!timer_) return;
  }
  timer_->Start(std::chrono::milliseconds(EojTimeoutMs), [this] { IdleExpired(); });
}

void TZeb3287PrintStream::IdleExpired() {
  if (!DocumentOpen() && kind_ == TZebDocumentKind::None) return;
  Logger().Printf(4, "No printer record for %d ms: end of the document", EojTimeoutMs);
  try {
    EndJob();
  } catch (const std::exception& e) {
    Logger().Printf(1, "Exception in TZeb3287PrintStream.IdleExpired. ERROR: %s", e.what());
  }
}

void TZeb3287PrintStream::EndDocument() {
  StopTimer();
  TZebPrintStream::EndDocument();
}

void TZeb3287PrintStream::EndJob() {
  if (ending_) return;
  StopTimer();
  struct Done {
    TZeb3287PrintStream& self;
    ~Done() {
      self.kind_ = TZebDocumentKind::None;
      self.text3270_.clear();
      self.bytes3270_ = 0;
      self.ending_ = false;
    }
  } done{*this};
  ending_ = true;
  if (kind_ == TZebDocumentKind::Data3270) {
    buffer_->EndDocument();
    text3270_ += buffer_->Text();
    buffer_->ClearText();
    if (text3270_.empty()) {
      // Nothing printed: closes silently.
      EndOfJob();
    } else {
      ReleaseText();
      DeliverText(std::move(text3270_));
      EndDocument();
    }
    return;
  }
  if (kind_ == TZebDocumentKind::Scs || DocumentOpen()) EndOfJob();
}

void TZeb3287PrintStream::ClearScreen() {
  // (A document being closed calls this too, after it is no longer open.)
  if (!ending_ && DocumentOpen()) {
    // The connection ends (or starts again): the open document is delivered
    // with what arrived.
    try {
      EndJob();
    } catch (const std::exception& e) {
      Logger().Printf(1, "Exception in TZeb3287PrintStream.ClearScreen. ERROR: %s", e.what());
    }
  }
  TZebPrintStream::ClearScreen();
}

void TZeb3287PrintStream::StartKind(TZebDocumentKind kind) {
  if (kind_ != TZebDocumentKind::None && kind_ != kind) {
    Logger().Printf(4, "%s data ends the open %s document",
                    std::string(DocumentKindName(kind)).c_str(),
                    std::string(DocumentKindName(kind_)).c_str());
    EndJob();
  }
  if (kind_ == kind) return;
  kind_ = kind;
  if (kind == TZebDocumentKind::Data3270) {
    text3270_.clear();
    bytes3270_ = 0;
    StartDocument();
  }
}

void TZeb3287PrintStream::Send(const uint8_t* buffer, size_t count) {
  std::vector<uint8_t> out;
  out.reserve(count + 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(buffer[i]);
    if (buffer[i] == 0xFF) out.push_back(0xFF);
  }
  if (Logger().On(6)) {
    char title[64];
    std::snprintf(title, sizeof title, "DATA STREAM SENT (EBCDIC): %d BYTES",
                  static_cast<int>(out.size()));
    Logger().DumpEbcdic(6, title, out, {}, EbcdicToAnsi);
  }
  if (SendProc) SendProc(out.data(), out.size());
}

void TZeb3287PrintStream::Respond(std::span<const uint8_t> header, bool positive, uint8_t code) {
  const uint8_t response[6] = {kResponse, 0x00,      static_cast<uint8_t>(positive ? 0x00 : 0x01),
                               header[3], header[4], static_cast<uint8_t>(positive ? 0x00 : code)};
  try {
    Send(response, sizeof response);
  } catch (const std::exception& e) {
    Logger().Printf(1, "Printer response not sent: %s", e.what());
  }
}

void TZeb3287PrintStream::ScsRecord(std::span<const uint8_t> data) {
  StartKind(TZebDocumentKind::Scs);
  if (!DocumentOpen()) StartDocument();
  AppendScsData(data);
  // The record's own text only serves a handler that takes it; the
  // document's text comes from the whole job at its end.
  if (!DocumentOpen() || !OnDataAvailable) return;
  if (SendToPrinter) {
    if (IZebPrintSink* printer = Printer()) Interpreter().SetBottomMargin(printer->Lines());
  }
  const std::string& text = ConvertNewData();
  if (!text.empty()) DataAvailable(text);
}

bool TZeb3287PrintStream::Data3270Record(std::span<const uint8_t> data) {
  if (!data.empty() && !TZeb3287Buffer::Accepts(data[0])) {
    Logger().Printf(1, "3270 command $%02X not supported by the printer: rejected", data[0]);
    return false;
  }
  StartKind(TZebDocumentKind::Data3270);
  bytes3270_ += data.size();
  buffer_->Process(data);
  if (!buffer_->Problem().empty()) Logger().Write(1, "3270 print data: " + buffer_->Problem());
  if (!buffer_->Text().empty()) {
    text3270_ += buffer_->Text();
    // The record's text for the handlers; the buffer keeps its room.
    const std::string text = buffer_->Text();
    buffer_->ClearText();
    DataAvailable(text);
  }
  // A few bytes of 3270 data can print a whole screen: the text is capped
  // as well as the data.
  const size_t cap = DocumentCap();
  if (cap != 0 && (bytes3270_ >= cap || text3270_.size() >= TextCap())) {
    Logger().Write(1, "Print document reached " + std::to_string(cap) +
                          " bytes of host data or text: ended, the rest starts a new one");
    EndJob();
  }
  return true;
}

void TZeb3287PrintStream::InterpretRecord(std::span<const uint8_t> record) {
  if (Logger().On(6)) {
    char title[64];
    std::snprintf(title, sizeof title, "TN STREAM RECEIVED (EBCDIC): %d BYTES",
                  static_cast<int>(record.size()));
    Logger().DumpEbcdic(6, title, record, {}, EbcdicToAnsi);
  }
  RestartTimer();
  if (!Tn3270eMode) {
    // Basic TN3270: the whole record is 3270 data, and no response goes back.
    try {
      Data3270Record(record);
    } catch (const std::exception& e) {
      Logger().Printf(1, "Exception in TZeb3287PrintStream.ProcessData. ERROR: %s", e.what());
    }
    return;
  }
  if (record.size() < 5) {
    Logger().Printf(1, "Printer record of %d bytes dropped: shorter than its header",
                    static_cast<int>(record.size()));
    return;
  }
  const uint8_t type = record[0];
  const uint8_t responseFlag = record[2];
  const auto data = record.subspan(5);
  const bool answerErrors = responseFlag == kErrorResponse || responseFlag == kAlwaysResponse;
  bool ok = true;
  uint8_t code = kInterventionRequired;
  try {
    switch (type) {
      case kScsData:
        ScsRecord(data);
        break;
      case kPrintEoj:
        if (!data.empty()) ScsRecord(data);
        EndJob();
        break;
      case kData3270:
        if (!Data3270Record(data)) {
          ok = false;
          code = kCommandReject;
        }
        break;
      case kBindImage:
        if (data.size() > 14) {
          Logger().Printf(4, "BIND-IMAGE: LU type %d", data[14]);
          boundLuType_ = data[14];
        } else {
          Logger().Printf(4, "BIND-IMAGE of %d bytes", static_cast<int>(data.size()));
        }
        break;
      default:
        Logger().Printf(4, "Printer record of data type %d ignored", type);
        ok = false;
        code = kCommandReject;
    }
  } catch (const std::exception& e) {
    // The text could not be delivered (a handler or the printer failed).
    Logger().Printf(1, "Exception in TZeb3287PrintStream.ProcessData. ERROR: %s", e.what());
    ok = false;
    code = kInterventionRequired;
  }
  if (ok ? responseFlag == kAlwaysResponse : answerErrors) Respond(record, ok, code);
}

// --- session ---

TZeb3287::TZeb3287(TZebStrand strand) : TZebTelnet(std::move(strand)) {
  kind_ = "TN3287";
  subKey_ = "Zeb3287";
  KeepAlive = true;
  Extended = true;
  CreateStream();
}

TZeb3287::~TZeb3287() {
  SetDestroying();
}

TZebPrintStream* TZeb3287::PrintStream() const {
  return GetStream();
}

TZeb3287PrintStream* TZeb3287::GetStream() const {
  return static_cast<TZeb3287PrintStream*>(Stream());
}

TZebDocumentKind TZeb3287::DocumentKind() const {
  return GetStream() ? GetStream()->DocumentKind() : TZebDocumentKind::None;
}

const std::string& TZeb3287::GetDocumentText() const {
  return GetStream()->DocumentText();
}

void TZeb3287::SetDeviceName(std::string name) {
  if (!name.empty() && !ValidName(name)) throw std::invalid_argument("Invalid device name");
  deviceName_ = std::move(name);
}

void TZeb3287::SetAssociateName(std::string name) {
  if (!name.empty() && !ValidName(name)) throw std::invalid_argument("Invalid device name");
  associateName_ = std::move(name);
}

void TZeb3287::CreateStream() {
  SetStream(std::make_unique<TZeb3287PrintStream>(this));
  ApplySettingsToStream();
}

void TZeb3287::ApplySettingsToStream() {
  if (TZeb3287PrintStream* s = GetStream()) {
    s->EojTimeoutMs = EojTimeoutMs;
    s->MaxDocumentBytes = MaxDocumentBytes;
    s->Charset = std::string(CodePageCharset(CodePage()));
    if (s->Charset.empty()) s->Charset = "windows-1252";
  }
}

void TZeb3287::SetCodePage(std::string value) {
  TZebTelnet::SetCodePage(std::move(value));
  ApplySettingsToStream();
}

void TZeb3287::SetTn3270eMode(bool on) {
  TZebTelnet::SetTn3270eMode(on);
  if (TZeb3287PrintStream* s = GetStream()) s->Tn3270eMode = on;
}

void TZeb3287::Connect() {
  const std::string& name =
      AttachMode == amAssociate && !associateName_.empty() ? associateName_ : deviceName_;
  if ((AttachMode == amAssociate || !name.empty()) && !ValidName(name)) {
    TZebComApi::Connect();
    SetErrorText("Invalid device name");
    log_.Printf(1, "TN_ERROR: %s.", errorText_.c_str());
    FireEvent(ceSessionConnectedFail);
    return;
  }
  assignedDeviceName_.clear();
  agreedFunctions_ = 0;
  ApplySettingsToStream();
  TZebTelnet::Connect();
}

std::string TZeb3287::GetTerminalTypeName() {
  std::string name(kTerminalType);
  // Basic TN3270 names the printer LU after the type.
  if (!tn3270eMode_ && AttachMode == amConnect && !deviceName_.empty() && ValidName(deviceName_))
    name += "@" + deviceName_;
  return name;
}

void TZeb3287::SendDeviceTypeRequest(bool withName) {
  using namespace tn3270neg;
  std::vector<uint8_t> sb;
  sb.reserve(32);
  sb.assign({telnet::kOptTN3270E, kDeviceType, kRequest});
  sb.insert(sb.end(), kTerminalType.begin(), kTerminalType.end());
  if (withName) {
    const bool associate = AttachMode == amAssociate;
    const std::string& name = associate && !associateName_.empty() ? associateName_ : deviceName_;
    if (ValidName(name)) {
      sb.push_back(associate ? kAssociate : kConnect);
      sb.insert(sb.end(), name.begin(), name.end());
    }
  }
  SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
}

void TZeb3287::SendFunctionsRequest(uint8_t functions) {
  using namespace tn3270neg;
  std::vector<uint8_t> sb = {telnet::kOptTN3270E, kFunctions, kRequest};
  for (uint8_t c = 0; c <= kLastFunction; ++c)
    if (functions & (1 << c)) sb.push_back(c);
  SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
}

// The TN3270E sub-negotiation of a printer (RFC 2355): DEVICE-TYPE, then
// FUNCTIONS.
void TZeb3287::HandleSubnegotiation(const uint8_t* d, size_t n) {
  using namespace tn3270neg;
  TZebTelnet::HandleSubnegotiation(d, n);
  if (n < 1 || d[0] != telnet::kOptTN3270E) return;
  if (!tn3270eMode_) SetTn3270eMode(true);
  const auto offered = static_cast<uint8_t>(RequestedFunctions & ((1 << (kLastFunction + 1)) - 1));
  size_t i = 1;
  auto nameAt = [&](size_t from) {
    std::string name;
    while (from < n && d[from] >= 0x20 && d[from] <= 0x7F) name += static_cast<char>(d[from++]);
    i = from;
    return name;
  };
  while (i < n && d[i] != telnet::kIAC) {
    const uint8_t b = d[i];
    const uint8_t next = i + 1 < n ? d[i + 1] : telnet::kIAC;
    if (b == kAssociate || b == kConnect) {
      assignedDeviceName_ = nameAt(i + 1);
      SendFunctionsRequest(offered);
      return;
    }
    if (b == kDeviceType && next == kIs) {
      nameAt(i + 2);
      // The CONNECT with the LU's name follows; a host that names none still
      // gets the functions asked.
      if (i >= n || (d[i] != kConnect && d[i] != kAssociate)) {
        SendFunctionsRequest(offered);
        return;
      }
      continue;
    }
    if (b == kDeviceType && next == kReject) {
      if (i + 3 < n && d[i + 2] == kReason) {
        const uint8_t reason = d[i + 3];
        SetErrorText(reason < 8 ? kRejectReasons[reason]
                                : "Device type rejected (reason " + std::to_string(reason) + ")");
        log_.Printf(1, "TN_ERROR: %s.", errorText_.c_str());
        CloseConnection();
      } else {
        deviceName_.clear();
        associateName_.clear();
        SendDeviceTypeRequest(false);
      }
      return;
    }
    if (b == kFunctions && next == kRequest) {
      // The host's proposal: agreed as a whole (IS), or the part this
      // printer takes asked back (REQUEST).
      std::vector<uint8_t> listed;
      bool all = true;
      for (size_t k = i + 2; k < n && d[k] != telnet::kIAC; ++k) {
        if (d[k] <= kLastFunction && (offered & (1 << d[k])))
          listed.push_back(d[k]);
        else
          all = false;
      }
      std::vector<uint8_t> sb;
      sb.reserve(8 + listed.size());
      sb.assign({telnet::kOptTN3270E, kFunctions, all ? kIs : kRequest});
      sb.insert(sb.end(), listed.begin(), listed.end());
      if (all) {
        agreedFunctions_ = 0;
        for (uint8_t c : listed) agreedFunctions_ |= static_cast<uint8_t>(1 << c);
      }
      SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
      return;
    }
    if (b == kFunctions && next == kIs) {
      uint8_t agreed = 0;
      size_t k = i + 2;
      for (; k < n && d[k] <= kLastFunction; ++k) agreed |= static_cast<uint8_t>(1 << d[k]);
      agreedFunctions_ = agreed;
      log_.Printf(4, "TN3270E functions agreed: $%02X", agreed);
      i = k;
      continue;
    }
    if (b == kSend && next == kDeviceType) {
      SendDeviceTypeRequest(true);
      return;
    }
    ++i;
  }
}

// --- connection string ---

void TZeb3287::SetConnectionString(std::string text) {
  TZebComApi::SetConnectionString(text);
  Port = 23;
  deviceName_.clear();
  SetCodePage(std::string(kDefaultCodePage));
  const TConnectionItems parsed = TConnectionItems::Parse(text);
  SetHost(parsed.host);
  for (const auto& [key, value] : parsed.items) {
    if (key == "DEV=") {
      // Checked by Connect, which refuses a name that cannot go on the wire.
      deviceName_ = TrimBlanks(value);
    } else if (key == "EXT=") {
      AttachMode = TrimBlanks(value) == "Y" ? amAssociate : amConnect;
    } else {
      // TRM= names the device type, which is fixed.
      ApplyLinkItem(key, value);
    }
  }
}

// --- a printer has no screen and no keys ---

std::string TZeb3287::GetRowText(int) {
  return {};
}

void TZeb3287::BuildFields() {}

TZebAidKeys TZeb3287::SessionKeys() const {
  return 0;
}

bool TZeb3287::DoSendAid(uint8_t index) {
  TZebComApi::SendAid(index);
  return false;
}

void TZeb3287::TypeText(std::string_view) {}

}  // namespace zeb
