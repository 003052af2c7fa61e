#include "uZebStream.h"

#include <cstdio>

namespace zeb {

TZebSessionLog& TZebStreamBase::Logger() const {
  // Never given a level of its own, so it only reads the process level.
  static TZebSessionLog processLog;
  return Log ? *Log : processLog;
}

void TZebStreamBase::SetConversionTable(std::string_view name) {
  LoadConversionTables(name, AnsiToEbcdic, EbcdicToAnsi);
  ConversionTable = std::string(name);
}

// The base's own size is not used by a stream that keeps a display.
TZebStream::TZebStream(int rows, uint8_t displayKind, int columns)
    : TZebStreamBase(0, 0),
      DefaultRows(static_cast<uint8_t>(rows)),
      DefaultColumns(static_cast<uint8_t>(columns)),
      AltRows(static_cast<uint8_t>(rows)),
      AltColumns(static_cast<uint8_t>(columns)),
      DisplayKind(displayKind) {
  LoadCodePage("CP037", AnsiToEbcdic, EbcdicToAnsi);
}

TZebStream::~TZebStream() = default;

void TZebStream::SetDisplay(std::unique_ptr<TZebdisplay> display) {
  display_ = std::move(display);
  if (display_) display_->Log = Log;
}

size_t TZebStream::GetRecordLength() const {
  return dropping_ ? droppedBytes_ : record_.size();
}

TStatusChangeProc TZebStream::GetOnStatusChange() const {
  return display_ ? display_->OnStatusChange : TStatusChangeProc();
}

void TZebStream::SetOnStatusChange(TStatusChangeProc proc) {
  if (display_) display_->OnStatusChange = std::move(proc);
}

void TZebStream::ClearScreen() {
  if (display_) display_->Clear();
}

// Without a display (only while a derived stream is being built) the
// default size stands in.
int TZebStream::GetColumns() const {
  return display_ ? display_->Columns() : DefaultColumns;
}

int TZebStream::GetRows() const {
  return display_ ? display_->Rows() : DefaultRows;
}

void TZebStream::Reset() {
  if (display_) display_->Clear();
  ClearRecord();
}

void TZebStream::AddData(const uint8_t* buffer, size_t count) {
  if (count == 0) return;
  if (!dropping_ && record_.size() + count > kMaxRecord) {
    Logger().Printf(1, "Inbound record longer than %zu bytes dropped", kMaxRecord);
    dropping_ = true;
    droppedBytes_ = record_.size();
    record_.clear();
    record_.shrink_to_fit();
  }
  if (dropping_) {
    droppedBytes_ += count;
    return;
  }
  record_.insert(record_.end(), buffer, buffer + count);
}

void TZebStream::ProcessData() {
  struct TFinish {
    TZebStream& stream;
    ~TFinish() { stream.FinishRecord(); }
  } finishAfter{*this};
  InboundMasked.clear();
  dumpingInbound_ = !dropping_ && Logger().On(6);
  if (!dropping_) InterpretRecord(record_);
}

void TZebStream::FinishRecord() noexcept {
  try {
    if (dumpingInbound_) {
      dumpingInbound_ = false;
      char title[64];
      std::snprintf(title, sizeof title, "DATA STREAM RECEIVED (EBCDIC): %zu BYTES",
                    record_.size());
      Logger().DumpEbcdic(6, title, record_, InboundMasked, EbcdicToAnsi);
    }
    for (const TSentDump& d : deferredSent_)
      Logger().DumpEbcdic(6, d.title,
                          {reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()}, {},
                          EbcdicToAnsi);
  } catch (...) {
  }
  dumpingInbound_ = false;
  deferredSent_.clear();
  InboundMasked.clear();
  ClearRecord();
}

void TZebStream::DumpSent(std::string title, std::string bytes) {
  if (dumpingInbound_) {
    deferredSent_.push_back({std::move(title), std::move(bytes)});
    return;
  }
  Logger().DumpEbcdic(6, title, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, {},
                      EbcdicToAnsi);
}

void TZebStream::InterpretRecord(std::span<const uint8_t>) {}

// A record buffer grown past kKeptRecordBytes is given back: an idle
// session holds no copy of the last screen.
void TZebStream::ClearRecord() {
  if (record_.capacity() > kKeptRecordBytes)
    std::vector<uint8_t>().swap(record_);
  else
    record_.clear();
  dropping_ = false;
  droppedBytes_ = 0;
}

void TZebStream::Send(const uint8_t* buffer, size_t count, std::span<const TByteRange> masked) {
  if (!SendProc) return;
  std::vector<uint8_t>& out = outBuffer_;
  out.clear();
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(buffer[i]);
    if (buffer[i] == 0xFF) out.push_back(0xFF);
  }
  const size_t n = out.size();
  if (Logger().On(6)) {
    char title[64];
    std::snprintf(title, sizeof title, "DATA STREAM SENT (EBCDIC): %zu BYTES", n);
    std::string shown(out.begin(), out.end());
    if (!masked.empty()) {
      std::vector<bool> hide(count, false);
      for (const TByteRange& range : masked)
        for (size_t i = range.offset; i < count && i - range.offset < range.count; ++i)
          hide[i] = true;
      shown.clear();
      for (size_t i = 0; i < count; ++i) {
        const char b = static_cast<char>(hide[i] ? 0x5C : buffer[i]);
        shown.push_back(b);
        if (buffer[i] == 0xFF) shown.push_back(b);
      }
    }
    DumpSent(title, std::move(shown));
  }
  SendProc(out.data(), n);
  // Kept for the next answer unless it was a large one (a whole screen).
  if (outBuffer_.capacity() > kKeptRecordBytes) std::vector<uint8_t>().swap(outBuffer_);
}

}  // namespace zeb
