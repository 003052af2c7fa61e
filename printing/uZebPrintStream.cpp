#include "uZebPrintStream.h"

#include <algorithm>
#include <array>

namespace zeb {

namespace {

// The start-up response codes of a TN5250E printer session (RFC 4777).
constexpr std::array<TStartupCode, 29> kStartupCodes{{
    {"I901", true, "Virtual device has less function than source device"},
    {"I902", true, "Session successfully started"},
    {"I906", true,
     "Automatic sign-on requested, but not allowed. Session still allowed; a sign-on screen "
     "will be coming."},
    {"2702", false, "Device description not found."},
    {"2703", false, "Controller description not found."},
    {"2777", false, "Damaged device description."},
    {"8901", false, "Device not varied on."},
    {"8902", false, "Device not available."},
    {"8903", false, "Device not valid for session."},
    {"8906", false, "Session initiation failed."},
    {"8907", false, "Session failure."},
    {"8910", false, "Controller not valid for session."},
    {"8916", false, "No matching device found."},
    {"8917", false, "Not authorized to object."},
    {"8918", false, "Job canceled."},
    {"8920", false, "Object partially damaged."},
    {"8921", false, "Communications error."},
    {"8922", false, "Negative response received."},
    {"8923", false, "Start-up record built incorrectly."},
    {"8925", false, "Creation of device failed."},
    {"8928", false, "Change of device failed."},
    {"8929", false, "Vary on or vary off failed."},
    {"8930", false, "Message queue does not exist."},
    {"8934", false, "Start-up for S/36 WSF received."},
    {"8935", false, "Session rejected."},
    {"8936", false, "Security failure on session attempt."},
    {"8937", false, "Automatic sign-on rejected."},
    {"8940", false, "Automatic configuration failed or not allowed."},
    {"I904", false, "Source system at incompatible release."},
}};

// Below this a cap could not hold the longest SCS command (257 bytes) with
// room to spare, and a cut command carried to the next document would reach
// the cap again by itself.
constexpr size_t kSmallestCap = 1024;

}  // namespace

TZebPrintStream::TZebPrintStream() : scs_(EbcdicToAnsi) {}

TZebPrintStream::~TZebPrintStream() = default;

void TZebPrintStream::ClearScreen() {
  scsData_.clear();
  scsData_.shrink_to_fit();
  convertedTo_ = 0;
}

void TZebPrintStream::Reset() {
  record_.clear();
  dropping_ = false;
  startupCode_.clear();
}

void TZebPrintStream::AddData(const uint8_t* buffer, size_t count) {
  if (dropping_) return;
  if (record_.size() + count > kMaxRecord) {
    Logger().Write(1,
                   "Printer record longer than " + std::to_string(kMaxRecord) + " bytes dropped");
    record_.clear();
    dropping_ = true;
    return;
  }
  record_.insert(record_.end(), buffer, buffer + count);
}

void TZebPrintStream::ProcessData() {
  struct Clear {
    TZebPrintStream& self;
    ~Clear() {
      self.record_.clear();
      if (self.record_.capacity() > 64 * 1024) self.record_.shrink_to_fit();
      self.dropping_ = false;
    }
  } clear{*this};
  if (!dropping_) InterpretRecord(record_);
}

void TZebPrintStream::InterpretRecord(std::span<const uint8_t>) {}

void TZebPrintStream::Send(const uint8_t*, size_t) {}

IZebPrintSink* TZebPrintStream::GetPrinter() {
  if (!printer_ && PrinterFactory) printer_ = PrinterFactory();
  return printer_.get();
}

void TZebPrintStream::FireAndCall(TSessionEvent kind, const std::function<void()>& handler) {
  if (!handler) return;
  if (EventProc) EventProc(kind);
  handler();
}

void TZebPrintStream::StartDocument() {
  if (documentOpen_) return;
  scs_.Reset();
  FireAndCall(ceStartDocument, OnStartDocument);
  documentOpen_ = true;
}

void TZebPrintStream::DataAvailable(std::string_view text) {
  if (text.empty()) return;
  if (!documentOpen_) StartDocument();
  if (documentText_ != text) documentText_.assign(text);
  FireAndCall(ceScreenChanged, OnDataAvailable);
}

void TZebPrintStream::CloseDocument() {
  documentOpen_ = false;
  startupCode_.clear();
  ClearScreen();
}

void TZebPrintStream::EndDocument() {
  if (!documentOpen_) return;
  struct Close {
    TZebPrintStream& self;
    ~Close() { self.CloseDocument(); }
  } close{*this};
  FireAndCall(ceEndDocument, OnEndDocument);
  if (SendToPrinter && !documentText_.empty()) {
    if (IZebPrintSink* printer = GetPrinter()) {
      printer->BeginDoc(JobTitle);
      printer->Write(documentText_, Charset);
      printer->EndDoc();
    }
  }
}

const std::string& TZebPrintStream::ConvertNewData() {
  const std::string& text = scs_.Process(scsData_, convertedTo_);
  convertedTo_ = scs_.Consumed();
  return text;
}

void TZebPrintStream::DeliverText(std::string&& text) {
  if (text.empty()) return;
  if (!documentOpen_) StartDocument();
  documentText_ = std::move(text);
  FireAndCall(ceScreenChanged, OnDataAvailable);
}

size_t TZebPrintStream::DocumentCap() const {
  return MaxDocumentBytes == 0 ? 0 : std::max(MaxDocumentBytes, kSmallestCap);
}

void TZebPrintStream::FinishJob(bool carryCutCommand) {
  ReleaseText();
  scs_.Reset();
  if (SendToPrinter) {
    if (IZebPrintSink* printer = GetPrinter()) scs_.SetBottomMargin(printer->Lines());
  }
  const size_t cap = TextCap();
  scs_.MaxOutput = cap;
  for (;;) {
    scs_.Process(scsData_, 0);
    std::string text = scs_.TakeOutput();
    const size_t stop = scs_.Consumed();
    if (cap == 0 || stop >= scsData_.size() || text.size() < cap) {
      FinishLast(std::move(text), carryCutCommand);
      return;
    }
    // The text reached the cap before the data's end: what was converted is
    // a document of its own, and the rest goes on in the next one from the
    // same format state. The rest waits aside while this part ends (which
    // empties the data), and comes back also when a handler throws.
    Logger().Write(1, "Print document text reached " + std::to_string(cap) +
                          " bytes: ended, the rest of the data starts a new one");
    scsData_.erase(scsData_.begin(), scsData_.begin() + static_cast<std::ptrdiff_t>(stop));
    struct Aside {
      TZebPrintStream& self;
      std::vector<uint8_t> rest;
      ~Aside() { self.scsData_ = std::move(rest); }
    } aside{*this, std::move(scsData_)};
    scsData_.clear();
    DeliverText(std::move(text));
    EndDocument();
    FireAndCall(ceStartDocument, OnStartDocument);
    documentOpen_ = true;
  }
}

void TZebPrintStream::FinishLast(std::string text, bool carryCutCommand) {
  // The cut command starts the next document, also when a handler throws.
  struct Carry {
    TZebPrintStream& self;
    bool active;
    std::vector<uint8_t> bytes;
    ~Carry() {
      if (active) self.scsData_ = std::move(bytes);
    }
  } carry{*this, carryCutCommand, {}};
  if (carryCutCommand) {
    carry.bytes.assign(scsData_.begin() + static_cast<std::ptrdiff_t>(scs_.Consumed()),
                       scsData_.end());
  }
  if (text.empty()) {
    // Nothing to show: the job leaves no document behind.
    scs_.Reset();
    CloseDocument();
  } else {
    DeliverText(std::move(text));
    EndDocument();
  }
}

void TZebPrintStream::EndOfJob() {
  FinishJob(false);
}

int TZebPrintStream::AppendScsData(std::span<const uint8_t> bytes) {
  if (!documentOpen_) StartDocument();
  const size_t cap = DocumentCap();
  int ended = 0;
  while (!bytes.empty()) {
    size_t take = bytes.size();
    if (cap != 0) take = std::min(take, cap - scsData_.size());
    scsData_.insert(scsData_.end(), bytes.begin(), bytes.begin() + take);
    bytes = bytes.subspan(take);
    if (cap == 0 || scsData_.size() < cap) break;
    Logger().Write(1, "Print document reached " + std::to_string(cap) +
                          " bytes of host data: ended, the rest starts a new one");
    FinishJob(true);
    ++ended;
    if (!bytes.empty() || !scsData_.empty()) StartDocument();
  }
  return ended;
}

std::optional<TStartupCode> TZebPrintStream::FindStartupCode(std::string_view code) {
  for (const TStartupCode& entry : kStartupCodes) {
    if (entry.code == code) return entry;
  }
  return std::nullopt;
}

void TZebPrintStream::SetStartupCode(std::string_view code) {
  startupCode_.assign(code);
  if (code.empty()) return;
  const auto entry = FindStartupCode(code);
  if (!entry) {
    Logger().Write(1, "Unknown response code in Start-Up: (" + std::string(code) + ").");
  } else {
    Logger().Write(1, std::string(entry->success ? "Start-Up. Success response code: ("
                                                 : "Start-Up. Error response code: (") +
                          std::string(code) + ") " + std::string(entry->message));
  }
}

}  // namespace zeb
