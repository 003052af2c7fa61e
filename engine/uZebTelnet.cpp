#include "uZebTelnet.h"

#include <boost/system/system_error.hpp>
#include <cstdio>
#include <stdexcept>

#include "engine/uZebConnString.h"
#include "engine/uZebEngineSettings.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebTables.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"

namespace zeb {

using namespace telnet;

namespace {

constexpr size_t kMaxNvtText = 27 * 132;

void DumpSent(TZebSessionLog& log, const char* format, const uint8_t* data, size_t count) {
  if (!log.On(6)) return;
  char title[64];
  std::snprintf(title, sizeof title, format, static_cast<int>(count));
  log.Dump(6, title, {data, count});
}

// The length of the telnet commands that open a block. Data records that
// may follow in the same block are dumped by the stream, with the contents
// of non-display fields masked, so they are left out here.
size_t CommandPrefix(const uint8_t* data, size_t count) {
  size_t i = 0;
  while (i + 1 < count && data[i] == kIAC) {
    const uint8_t verb = data[i + 1];
    if (verb == kSB) {
      size_t j = i + 2;
      while (j + 1 < count && !(data[j] == kIAC && data[j + 1] == kSE))
        j += data[j] == kIAC ? 2 : 1;
      if (j + 1 >= count) return count;
      i = j + 2;
    } else if (verb >= kWILL && verb <= kDONT) {
      i += 3;
    } else if (verb == kIAC) {
      break;  // a data byte 0xFF
    } else {
      i += 2;
    }
  }
  return i < count ? i : count;
}

// True when the block holds an IAC EOR, that is the end of a data record.
bool HasEndOfRecord(const uint8_t* data, size_t count) {
  for (size_t i = 0; i + 1 < count; ++i) {
    if (data[i] != kIAC) continue;
    if (data[i + 1] == kEOR) return true;
    ++i;
  }
  return false;
}

}  // namespace

TZebTelnet::TZebTelnet(TZebStrand strand) : TZebComApi(std::move(strand)) {
  rows_ = 24;
  columns_ = 80;
}

void TZebTelnet::ApplySettings(const TEngineSettings& settings) {
  ConnectTimeoutMs = settings.connectTimeoutMs;
  LoopBlocks = settings.loopBlocks;
  LoopWindowMs = settings.loopWindowMs;
  TrustCAFile = settings.trustCAFile;
}

TZebTelnet::~TZebTelnet() {
  if (link_) link_->Close();
}

// --- sending ---

int TZebTelnet::SendRaw(const uint8_t* data, size_t count) {
  if (TrafficTap) TrafficTap(true, data, count);
  Write(data, count);
  return static_cast<int>(count);
}

void TZebTelnet::Write(const uint8_t* data, size_t count) {
  if (RawSink) {
    RawSink(data, count);
    return;
  }
  Write(std::vector<uint8_t>(data, data + count));
}

void TZebTelnet::Write(std::vector<uint8_t> bytes) {
  if (RawSink) {
    RawSink(bytes.data(), bytes.size());
    return;
  }
  if (!link_ || !link_->IsOpen()) throw std::runtime_error("Not connected.");
  link_->Send(std::move(bytes));
}

void TZebTelnet::SendOptionReply(uint8_t verb, uint8_t option) {
  const uint8_t reply[3] = {kIAC, verb, option};
  DumpSent(log_, "TN STREAM SENT (ASCII): %d BYTES", reply, 3);
  SendRaw(reply, 3);
}

void TZebTelnet::SendRecord(const uint8_t* data, size_t count) {
  std::vector<uint8_t> out(data, data + count);
  out.push_back(kIAC);
  out.push_back(kEOR);
  if (TrafficTap) {
    std::vector<uint8_t> copy = out;
    MaskOutbound(copy);
    TrafficTap(true, copy.data(), copy.size());
  }
  Write(std::move(out));
}

void TZebTelnet::MaskOutbound(std::vector<uint8_t>& record) const {
  constexpr uint8_t kMaskedByte = 0x5C;  // EBCDIC '*'
  const std::vector<TByteRange>* masked = OutboundMasked();
  if (!masked || masked->empty()) return;
  size_t undoubled = 0;
  for (size_t i = 0; i + 2 < record.size(); ++i) {
    const bool pair = record[i] == kIAC;
    for (const TByteRange& r : *masked) {
      if (undoubled >= r.offset && undoubled < r.offset + r.count) {
        record[i] = kMaskedByte;
        if (pair) record[i + 1] = kMaskedByte;
      }
    }
    if (pair) ++i;
    ++undoubled;
  }
}

uint8_t TZebTelnet::SendAid(uint8_t index) {
  RunOnStrand([&] { DoSendAid(index); });
  return index;
}

bool TZebTelnet::SendAidKey(std::string_view name) {
  const TZebAidKey key = SessionAidKeyOf(name, SessionKeys());
  bool sent = false;
  RunOnStrand([&] { sent = DoSendAid(key); });
  return sent;
}

void TZebTelnet::SendKeys(std::string_view keys) {
  const std::string copy(keys);
  RunOnStrand([&] {
    RunKeyString(
        copy, SessionKeys(), editFields_, fields_, [this](std::string_view run) { TypeText(run); },
        [this](TZebAidKey key) { DoSendAid(key); });
  });
}

void TZebTelnet::SendNop() {
  const uint8_t nop[2] = {kIAC, kNOP};
  DumpSent(log_, "TN STREAM SENT (ASCII): %d BYTES", nop, 2);
  SendRaw(nop, 2);
}

void TZebTelnet::SendAbortOutput() {
  if (!IsConnected() && !RawSink) return;
  const uint8_t ao[2] = {kIAC, kAO};
  DumpSent(log_, "TN STREAM SENT (EBCDIC): %d BYTES", ao, 2);
  SendRaw(ao, 2);
}

void TZebTelnet::SendInterruptProcess() {
  if (!IsConnected() && !RawSink) return;
  const uint8_t ip[2] = {kIAC, kIP};
  DumpSent(log_, "TN STREAM SENT (EBCDIC): %d BYTES", ip, 2);
  SendRaw(ip, 2);
}

void TZebTelnet::SendSubnegotiation(const std::vector<uint8_t>& payload, const char* logTitle) {
  std::vector<uint8_t> out = {kIAC, kSB};
  for (uint8_t b : payload) {
    out.push_back(b);
    if (b == kIAC) out.push_back(kIAC);
  }
  out.push_back(kIAC);
  out.push_back(kSE);
  DumpSent(log_, logTitle, out.data(), out.size());
  SendRaw(out.data(), out.size());
}

// --- connection ---

void TZebTelnet::ResetOptions() {
  localOn_.reset();
  remoteOn_.reset();
  parser_.Reset();
  nvt_.clear();
}

void TZebTelnet::Connect() {
  connectionClosed_ = false;
  closing_ = false;
  if (readerActive_) return;
  if (readers_->load() >= 5) {
    SetErrorText("The limit of concurrent conections has been reached");
    FireEvent(ceSessionConnectedFail);
    return;
  }
  SetTn3270eMode(false);
  termTypeCount_ = 0;
  gatewayPending_ = true;
  binary_ = false;
  if (stream_) stream_->ClearScreen();
  ResetOptions();

  std::string host = host_;
  long port = Port;
  if (!Trim(GatewayIP).empty()) {
    host = Trim(GatewayIP);
    char* end = nullptr;
    const long gwPort = std::strtol(GatewayPort.c_str(), &end, 10);
    port = gwPort > 0 ? gwPort : Port;
  }
  if (port < 0) port = 23;
  sslInfo_.clear();
  connectFailure_.clear();
  HookStream();
  TZebComApi::Connect();
  if (port == 0 || port > 65535 || host.empty() || !Strand()) {
    log_.Printf(1, "Connect: no host or port %ld out of range", port);
    connectFailure_ = "no host, or the port is out of range";
    UnhookStream();
    SetErrorText("Can't establish the connection.");
    FireEvent(ceSessionConnectedFail);
    return;
  }
  TTelnetEndpoint ep;
  ep.host = host;
  ep.port = static_cast<uint16_t>(port);
  ep.tls.enabled = SSL;
  ep.tls.verify = SslVerify;
  ep.tls.pinSha256 = SslPin;
  ep.tls.trustCaFile = TrustCAFile;
  ep.proxy = Proxy;
  ep.connectTimeoutMs = ConnectTimeoutMs;
  ep.idleTickMs = IdleTickMs;
  ep.quietMs = XLockDelay;
  if (SSL && !SslVerify) log_.Write(1, "TLS verification off");
  readerActive_ = true;
  try {
    link_ = TZebTelnetLink::Start(Strand(), std::move(ep), this, readers_);
  } catch (const boost::system::system_error& e) {
    // No socket or timer could be made (the process is out of file
    // descriptors): a failed connect like any other.
    link_.reset();
    LinkFailed("starting the connection: " + e.code().message());
  }
}

void TZebTelnet::Disconnect() {
  TZebComApi::Disconnect();
  if (readerActive_) CloseConnection();
}

void TZebTelnet::CloseConnection() {
  if (closing_ || !readerActive_) return;
  closing_ = true;
  const bool up = link_ && link_->IsOpen();
  if (link_) link_->Close();
  if (!up && !connectionClosed_) {
    connectionClosed_ = true;
    ReaderFinished();
    SetErrorText("Connection cancelled");
    FireEvent(ceSessionConnectedFail);
    return;
  }
  ReaderFinished();
  FireEvent(ceSessionDisconnected);
}

void TZebTelnet::ReaderFinished() {
  if (stream_) stream_->ClearScreen();
  UnhookStream();
  link_.reset();
  readerActive_ = false;
}

bool TZebTelnet::IsConnected() const {
  return link_ && link_->IsOpen();
}

void TZebTelnet::HookStream() {
  if (!stream_) return;
  stream_->SendProc = [this](const uint8_t* d, size_t n) { SendRecord(d, n); };
  stream_->EventProc = [this](TSessionEvent kind) { FireEvent(kind); };
  stream_->SetOnStatusChange([this] { StatusChanged(); });
}

void TZebTelnet::UnhookStream() {
  if (!stream_) return;
  stream_->SendProc = nullptr;
  stream_->EventProc = nullptr;
  stream_->SetOnStatusChange(nullptr);
}

void TZebTelnet::SetStream(std::unique_ptr<TZebStreamBase> stream) {
  const bool hooked = stream_ && stream_->SendProc;
  if (stream && stream_) {
    stream->AnsiToEbcdic = stream_->AnsiToEbcdic;
    stream->EbcdicToAnsi = stream_->EbcdicToAnsi;
    stream->ShowNulls = stream_->ShowNulls;
  } else if (stream) {
    LoadCodePage(codePage_, stream->AnsiToEbcdic, stream->EbcdicToAnsi);
    stream->ShowNulls = showNulls_;
  }
  stream_ = std::move(stream);
  if (stream_) stream_->Log = &log_;
  if (auto* s = dynamic_cast<TZebStream*>(stream_.get()); s && s->Display())
    s->Display()->Log = &log_;
  if (hooked) HookStream();
}

// --- reader callbacks ---

void TZebTelnet::LinkUp(const std::string& tlsInfo) {
  sslInfo_ = tlsInfo;
  idleCount_ = 0;
  runawayCount_ = 0;
  windowStart_ = Now();
  FireEvent(ceSessionConnected);
}

void TZebTelnet::LinkFailed(const std::string& why) {
  log_.Printf(1, "Connect failed: %s", why.c_str());
  if (connectionClosed_) return;
  connectionClosed_ = true;
  connectFailure_ = why;
  ReaderFinished();
  SetErrorText("Can't establish the connection.");
  FireEvent(ceSessionConnectedFail);
}

void TZebTelnet::LinkData(const uint8_t* data, size_t count) {
  if (TrafficTap) TrafficTap(false, data, count);
  recordsInBlock_ = 0;
  ReceiveBlock(data, count);
  if (!readerActive_) return;
  if (UnlockWhenDrained) PublishUnlockWhenDrained();
  // Runaway guard: blocks that complete no record, many within the window.
  if (recordsInBlock_ > 0) return;
  const auto now = Now();
  if (now - windowStart_ >= std::chrono::milliseconds(LoopWindowMs)) {
    windowStart_ = now;
    runawayCount_ = 0;
    return;
  }
  if (++runawayCount_ >= LoopBlocks) {
    log_.Write(1, "Receive error(loop).");
    CloseConnection();
  }
}

bool TZebTelnet::LinkIdle() {
  if (!IsConnected()) return false;
  if (idleCount_ == 5) {
    idleCount_ = 0;
    return KeepAliveTick();
  }
  ++idleCount_;
  return true;
}

void TZebTelnet::LinkQuiet() {
  if (stream_ && stream_->GetRecordLength() == 0) PublishStatus();
}

void TZebTelnet::LinkDown(const std::string& why) {
  log_.Printf(4, "Connection ended: %s", why.c_str());
  if (!readerActive_) return;
  ReaderFinished();
  FireEvent(ceSessionDisconnected);
}

bool TZebTelnet::KeepAliveTick() {
  FireEvent(ceKeepAlive);
  if (KeepAlive) {
    try {
      SendNop();
    } catch (const std::exception&) {
      return false;
    }
  }
  return IsConnected();
}

// --- parsing ---

void TZebTelnet::ReceiveBlock(const uint8_t* data, size_t count) {
  if (count > 0 && (data[0] == kIAC || !binary_) && log_.On(6)) {
    const size_t shown =
        binary_ || HasEndOfRecord(data, count) ? CommandPrefix(data, count) : count;
    if (shown > 0) DumpSent(log_, "TN STREAM RECEIVED (ASCII): %d BYTES", data, shown);
  }
  screenChanged_ = false;
  parser_.Feed(data, count);
  // A line terminal shows a plain telnet host's text as it comes, with or
  // without an end of record after it.
  if (!binary_ && !nvt_.empty() && ShowsNvtTextAsItComes()) {
    ShowNvtText(nvt_.data(), nvt_.size());
    nvt_.clear();
  }
  if (screenChanged_) {
    if (auto* s = dynamic_cast<TZebStream*>(stream_.get())) {
      s->Display()->Changed = false;
      BuildFields();
      FireEvent(ceScreenChanged);
    }
  }
}

void TZebTelnet::TelnetData(const uint8_t* data, size_t count) {
  if (binary_) {
    if (stream_) stream_->AddData(data, count);
    return;
  }
  const size_t room = kMaxNvtText > nvt_.size() ? kMaxNvtText - nvt_.size() : 0;
  nvt_.insert(nvt_.end(), data, data + (count < room ? count : room));
}

void TZebTelnet::TelnetEndOfRecord() {
  if (OnBeforeHostRecord) OnBeforeHostRecord();
  EndOfRecord();
}

void TZebTelnet::EndOfRecord() {
  ++recordsInBlock_;
  if (!binary_) {
    ShowNvtText(nvt_.data(), nvt_.size());
    nvt_.clear();
    return;
  }
  if (!stream_) return;
  auto* s = dynamic_cast<TZebStream*>(stream_.get());
  if (s && tn3270eMode_ && s->Record().size() >= 5 && s->Record()[0] == 0x05) {
    std::vector<uint8_t> text(s->Record().begin() + 5, s->Record().end());
    s->ProcessData();
    ShowNvtText(text.data(), text.size());
    return;
  }
  try {
    stream_->ProcessData();
  } catch (const std::exception& e) {
    log_.Printf(1, "Exception in TThSocketRead.Execute. ERROR: %s", e.what());
  }
  if (s && s->Display()->Changed) screenChanged_ = true;
}

void TZebTelnet::TelnetDataMark() {
  FireEvent(ceSystemUnLocked);
}

void TZebTelnet::TelnetOption(uint8_t verb, uint8_t option) {
  HandleOption(verb, option);
}

void TZebTelnet::TelnetSubnegotiation(const uint8_t* data, size_t count) {
  HandleSubnegotiation(data, count);
}

void TZebTelnet::TelnetSubnegotiationTooLong(uint8_t option) {
  log_.Printf(1, "Subnegotiation of option $%02X longer than %zu bytes ignored", option,
              TZebTelnetParser::kMaxSubnegotiation);
}

void TZebTelnet::ShowNvtText(const uint8_t* data, size_t count) {
  auto* s = dynamic_cast<TZebStream*>(stream_.get());
  if (!s) return;
  TZebdisplay& d = *s->Display();
  s->ClearScreen();
  const int cells = d.CellCount();
  int c = 0;
  for (size_t i = 0; i < count && c < cells; ++i) {
    const uint8_t b = data[i];
    if (b == '\r') {
      c = (c / d.Columns() + 1) * d.Columns();
    } else if (b == '\n') {
      continue;
    } else {
      d.Chars[c++] = b < 2 ? ' ' : b;
    }
  }
  d.SetCursor(0);
  d.Changed = true;
  screenChanged_ = true;
}

void TZebTelnet::HandleOption(uint8_t verb, uint8_t option) {
  auto acceptDo = [&] {
    if (localOn_[option]) return false;
    localOn_[option] = true;
    SendOptionReply(kWILL, option);
    return true;
  };
  auto acceptWill = [&] {
    if (remoteOn_[option]) return false;
    remoteOn_[option] = true;
    SendOptionReply(kDO, option);
    return true;
  };
  auto dont = [&] {
    if (!localOn_[option]) return false;
    localOn_[option] = false;
    SendOptionReply(kWONT, option);
    return true;
  };
  auto wont = [&] {
    if (!remoteOn_[option]) return false;
    remoteOn_[option] = false;
    SendOptionReply(kDONT, option);
    return true;
  };
  auto binaryOn = [&] {
    if (binary_) return;
    binary_ = true;
    nvt_.clear();
    if (stream_) stream_->Reset();
  };
  switch (option) {
    case kOptBinary:
      if (verb == kDO) {
        acceptDo();
        binaryOn();
      } else if (verb == kWILL) {
        acceptWill();
        binaryOn();
      } else {
        verb == kWONT ? wont() : dont();
        binary_ = false;
      }
      return;
    case kOptSGA:
    case kOptEOR:
    case kOptNewEnviron:
      if (verb == kDO)
        acceptDo();
      else if (verb == kWILL)
        acceptWill();
      else
        verb == kWONT ? wont() : dont();
      return;
    case kOptTimingMark:
      if (verb == kDO)
        SendOptionReply(kWILL, option);  // a request, answered every time
      else if (verb == kWILL)
        acceptWill();
      else if (verb == kWONT)
        wont();
      return;
    case kOptSendLocation:
    case kOptTerminalType:
      if (verb == kDO) {
        if (acceptDo() && option == kOptSendLocation) {
          std::vector<uint8_t> sb = {kOptSendLocation};
          sb.insert(sb.end(), LocationName.begin(), LocationName.end());
          SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
        }
      } else if (verb == kWILL) {
        SendOptionReply(kDONT, option);
      } else {
        verb == kWONT ? wont() : dont();
      }
      return;
    case kOptTN3270E:
      if (!Extended) {
        if (verb == kDO) SendOptionReply(kWONT, option);
        if (verb == kWILL) SendOptionReply(kDONT, option);
        return;
      }
      if (verb == kDO) {
        if (acceptDo()) {
          SetTn3270eMode(true);
          binaryOn();
        }
      } else if (verb == kWILL) {
        SendOptionReply(kDONT, option);
      } else if (localOn_[option]) {
        // The host ends TN3270E: say so and go on as basic TN3270.
        localOn_[option] = false;
        SendOptionReply(kWONT, option);
        SetTn3270eMode(false);
        binary_ = remoteOn_[kOptBinary] || localOn_[kOptBinary];
      }
      return;
    default:
      log_.Printf(1, "WARNING: Negociate option is ignored: $%02X.", option);
      if (verb == kDO) SendOptionReply(kWONT, option);
      if (verb == kWILL) SendOptionReply(kDONT, option);
      return;
  }
}

std::string TZebTelnet::GatewayTarget() const {
  const std::string& cs = connectionString_;
  if (cs.empty()) return host_ + " " + std::to_string(Port);
  const size_t semi = cs.find(';');
  if (semi == std::string::npos) return cs;
  std::string target = cs.substr(0, semi);
  const size_t p = cs.find(";PORT=");
  if (p != std::string::npos) {
    const size_t from = p + 6;
    const size_t to = cs.find(';', from);
    target += " " + cs.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return target;
}

void TZebTelnet::HandleSubnegotiation(const uint8_t* data, size_t count) {
  if (count < 2) return;
  if (data[0] == kOptTerminalType && data[1] == 1) {
    if (++termTypeCount_ == 1) {
      std::vector<uint8_t> sb = {kOptTerminalType, 0};
      const std::string name = GetTerminalTypeName();
      sb.insert(sb.end(), name.begin(), name.end());
      SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
    } else {
      SetErrorText("Invalid Terminal Type or LU Name");
      log_.Printf(1, "TN_ERROR: %s.", errorText_.c_str());
      CloseConnection();
    }
    return;
  }
  if (data[0] == kOptGateway && data[1] == 1) {
    if (gatewayPending_) {
      gatewayPending_ = false;
      std::vector<uint8_t> sb = {kOptGateway, 0};
      const std::string target = GatewayTarget();
      sb.insert(sb.end(), target.begin(), target.end());
      SendSubnegotiation(sb, "GATEWAY SENT (ASCII): %d BYTES");
    } else {
      SetErrorText("Invalid Terminal Type or LU Name");
      log_.Printf(1, "TN_ERROR: %s.", errorText_.c_str());
      CloseConnection();
    }
  }
}

// --- status ---

void TZebTelnet::PublishStatus() {
  if (auto* s = dynamic_cast<TZebStream*>(stream_.get()))
    s->Display()->SetStatus(s->GetStatusText());
}

void TZebTelnet::PublishUnlockWhenDrained() {
  if (!stream_ || stream_->GetRecordLength() != 0 || !stream_->GetStatusText().empty()) return;
  if (link_ && link_->InputPending()) return;
  PublishStatus();
}

std::string TZebTelnet::LockText() const {
  if (auto* s = dynamic_cast<TZebStream*>(stream_.get())) return s->Display()->StatusText();
  return stream_ ? stream_->GetStatusText() : std::string();
}

bool TZebTelnet::ResetKeyboard() {
  auto* s = dynamic_cast<TZebStream*>(stream_.get());
  if (!s || !s->OperatorReset()) return false;
  PublishStatus();
  // Also when the display showed no lock yet (the operator's lock had not
  // been published).
  if (systemLocked_ && s->Display()->StatusText().empty()) FireEvent(ceSystemUnLocked);
  return true;
}

void TZebTelnet::StatusChanged() {
  std::string text;
  if (auto* s = dynamic_cast<TZebStream*>(stream_.get()))
    text = s->Display()->StatusText();
  else if (stream_)
    text = stream_->GetStatusText();
  if (!text.empty() && !systemLocked_)
    FireEvent(ceSystemLocked);
  else if (text.empty() && systemLocked_)
    FireEvent(ceSystemUnLocked);
}

// --- events ---

void TZebTelnet::FireEvent(TSessionEvent kind) {
  auto sslLine = [&] {
    if (!sslInfo_.empty()) log_.Write(4, "SSLData:" + sslInfo_);
  };
  switch (kind) {
    case ceSessionConnected:
      if (stream_) stream_->Reset();
      log_.Write(4, "Notify event ceSessionConnected");
      sslLine();
      systemLocked_ = false;
      break;
    case ceSessionConnectedFail:
      sslLine();
      systemLocked_ = false;
      log_.Write(4, "Notify event ceSessionConnectedFail");
      break;
    case ceSessionDisconnected:
      log_.Write(4, "Notify event ceSessionDisconnected");
      systemLocked_ = false;
      break;
    case ceSessionState:
      log_.Write(4, "Notify event ceSessionState");
      break;
    case ceScreenChanged:
      log_.Write(4, "Notify event ceScreenChanged");
      break;
    case ceSystemLocked:
      log_.Write(4, "Notify event ceSystemLocked");
      break;
    case ceSystemUnLocked:
      log_.Write(4, "Notify event ceSystemUnLocked");
      break;
    default:
      break;
  }
  TZebComApi::FireEvent(kind);
}

// --- sizes, tables, levels ---

int TZebTelnet::GetColumns() const {
  if (auto* s = dynamic_cast<TZebStream*>(stream_.get())) return s->Display()->Columns();
  return columns_;
}

int TZebTelnet::GetRows() const {
  if (auto* s = dynamic_cast<TZebStream*>(stream_.get())) return s->Display()->Rows();
  return rows_;
}

std::string TZebTelnet::GetConversionTable() const {
  return conversionTable_;
}

void TZebTelnet::SetConversionTable(std::string name) {
  if (!stream_) return;
  if (LoadConversionTables(name, stream_->AnsiToEbcdic, stream_->EbcdicToAnsi))
    conversionTable_ = std::move(name);
}

void TZebTelnet::SetAnsiToEbcdicTable(std::string name) {
  if (name == ansiToEbcdicTable_) return;
  if (stream_) LoadAnsiToEbcdicTable(name, stream_->AnsiToEbcdic);  // raises "Invalid table"
  TZebComApi::SetAnsiToEbcdicTable(std::move(name));
}

void TZebTelnet::SetEbcdicToAnsiTable(std::string name) {
  if (name == ebcdicToAnsiTable_) return;
  if (stream_) LoadEbcdicToAnsiTable(name, stream_->EbcdicToAnsi);
  TZebComApi::SetEbcdicToAnsiTable(std::move(name));
}

void TZebTelnet::SetCodePage(std::string value) {
  std::string name = value;
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "CP%03d", std::atoi(value.c_str()));
    name = buf;
  }
  if (CodePageCharset(name).empty()) {
    log_.Printf(1, "Unknown code page %s; tables unchanged", name.c_str());
    return;
  }
  const bool changed = name != codePage_;
  TZebComApi::SetCodePage(std::move(value));
  if (changed && stream_) LoadCodePage(codePage_, stream_->AnsiToEbcdic, stream_->EbcdicToAnsi);
}

void TZebTelnet::SwapTableChars(uint8_t a, uint8_t b) {
  if (!stream_) return;
  TCodeTable& toEbcdic = stream_->AnsiToEbcdic;
  TCodeTable& toAnsi = stream_->EbcdicToAnsi;
  const uint8_t ea = toEbcdic[a];
  const uint8_t eb = toEbcdic[b];
  toAnsi[ea] = b;
  toAnsi[eb] = a;
  toEbcdic[b] = ea;
  toEbcdic[a] = eb;
}

std::string TZebTelnet::SaveEbcdicTable(int filterIndex) const {
  TCodeTable toAnsi;
  if (stream_) {
    toAnsi = stream_->EbcdicToAnsi;
  } else {
    TCodeTable toEbcdic;
    for (int i = 0; i < 256; ++i) toAnsi[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    toEbcdic = toAnsi;
    LoadCodePage(codePage_, toEbcdic, toAnsi);
  }
  if (filterIndex == 2) return std::string(toAnsi.begin(), toAnsi.end());
  return EbcdicTableIniText(toAnsi);
}

void TZebTelnet::SetShowNulls(uint8_t value) {
  TZebComApi::SetShowNulls(value);
  if (stream_) stream_->ShowNulls = value;
}

TSessionState TZebTelnet::GetSessionState() const {
  return IsConnected() ? ssLuLu : ssNoSession;
}

int TZebTelnet::GetLogLevel() {
  return LogLevel();
}

void TZebTelnet::SetLogLevel(int level) {
  LogSetLevel(level);
}

bool TZebTelnet::ApplyLinkItem(std::string_view key, const std::string& value) {
  if (key == "TBL=") {
    SetConversionTable(value);
  } else if (key == "CP=") {
    SetCodePage(value);
  } else if (key == "DBG=") {
    log_.SetLevel(IntOr(value, 0) > 0 ? 9 : 0);
  } else if (key == "PORT=") {
    Port = IntOr(value, 23);
  } else if (key == "GWPORT=") {
    GatewayPort = value;
  } else if (key == "GWIP=") {
    GatewayIP = TrimBlanks(value);
  } else if (key == "SSL=") {
    SSL = TrimBlanks(value) == "1";
  } else if (key == "SSLPIN=") {
    SslPin = TrimBlanks(value);
  } else if (key == "SSLVERIFY=") {
    SslVerify = UpperAscii(TrimBlanks(value)) != "N";
  } else if (key == "GWE=" || key == "GWUSR=" || key == "GWPWD=") {
    // read and dropped: nothing uses them, and a password is not kept
  } else {
    return false;
  }
  return true;
}

}  // namespace zeb
