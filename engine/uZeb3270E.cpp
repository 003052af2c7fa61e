#include "uZeb3270E.h"

#include "engine/uZeb3270Query.h"
#include "platform/uZebAscii.h"
#include "uZebConnString.h"
#include "uZebKeys.h"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace zeb {

namespace {

struct TypeInfo {
  const char* name;
  int columns, rows;
};

constexpr TypeInfo kTypes[] = {
    {"IBM-3278-2", 80, 24},   {"IBM-3278-2-E", 80, 24},  {"IBM-3278-3", 80, 32},
    {"IBM-3278-3-E", 80, 32}, {"IBM-3278-4", 80, 43},    {"IBM-3278-4-E", 80, 43},
    {"IBM-3278-5", 132, 27},  {"IBM-3278-5-E", 132, 27},
};

const char* const kRejectReasons[] = {
    "Connect partner",     "Device in use",   "Invalid associate", "Invalid device name",
    "Invalid device type", "Type name error", "Unknown error",     "Unsupported request"};

constexpr uint8_t kPfAids[24] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
                                 0xF9, 0x7A, 0x7B, 0x7C, 0xC1, 0xC2, 0xC3, 0xC4,
                                 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C};
constexpr uint8_t kPaAids[3] = {0x6C, 0x6E, 0x6B};

// The keys of a 3270: Enter, Clear, Attn, SysReq, PF1-PF24, PA1-PA3, Reset.
constexpr TZebAidKeys kKeys = AidKeyRange(akEnter, akReset);

bool PrintableName(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x21 && b <= 0x7E;
  });
}

}  // namespace

TZeb3270E::TZeb3270E(TZebStrand strand) : TZebTelnet(std::move(strand)) {
  KeepAlive = true;
  kind_ = "TN3270";
  subKey_ = "Zeb3270E";
  terminalType_ = tt3278m5E;  // differs, so that the next line makes the stream
  SetTerminalType(tt3278m2E);
  Extended = true;
}

TZeb3270E::~TZeb3270E() {
  SetDestroying();
  editFields_.Clear();
  fields_.FreeFields();
}

std::string_view TZeb3270E::TerminalTypeName(TZeb3270TerminalType type) {
  return kTypes[type].name;
}

int TZeb3270E::TerminalTypeRows(TZeb3270TerminalType type) {
  return kTypes[type].rows;
}

int TZeb3270E::TerminalTypeColumns(TZeb3270TerminalType type) {
  return kTypes[type].columns;
}

std::optional<TZeb3270TerminalType> TZeb3270E::FittingTerminalType(int address, int columns,
                                                                   bool extended) {
  if (address < 0 || columns <= 0) return std::nullopt;
  const int rows = address / columns + 1;
  std::optional<TZeb3270TerminalType> best;
  auto cells = [](int i) { return kTypes[i].rows * kTypes[i].columns; };
  // The same width first, then any that holds the cell; the smallest.
  for (int pass = 0; pass < 2 && !best; ++pass) {
    for (int i = extended ? 1 : 0; i < 8; i += 2) {
      const bool holds =
          pass == 0 ? kTypes[i].columns == columns && kTypes[i].rows >= rows : cells(i) > address;
      if (holds && (!best || cells(i) < cells(*best))) best = static_cast<TZeb3270TerminalType>(i);
    }
  }
  return best;
}

void TZeb3270E::SetTerminalType(TZeb3270TerminalType value) {
  if (IsConnected()) return;
  if (value == terminalType_ && Stream()) return;
  terminalType_ = value;
  columns_ = kTypes[value].columns;
  rows_ = kTypes[value].rows;
  CreateStream();
}

void TZeb3270E::SetTerminalTypeName(std::string_view name) {
  const std::string upper = UpperAscii(name);
  for (int i = 0; i < 8; ++i) {
    if (upper == kTypes[i].name) {
      SetTerminalType(static_cast<TZeb3270TerminalType>(i));
      return;
    }
  }
  throw std::invalid_argument("Invalid terminal type.");
}

std::string TZeb3270E::GetDeviceName() const {
  return IsConnected() ? assignedDeviceName_ : deviceName_;
}

void TZeb3270E::SetDeviceName(std::string name) {
  if (!PrintableName(name)) throw std::invalid_argument("Invalid input value");
  deviceName_ = std::move(name);
}

std::string TZeb3270E::GetTerminalTypeName() {
  std::string name = kTypes[terminalType_].name;
  if (!deviceName_.empty() && !tn3270eMode_ && GetSessionState() == ssNoSession)
    name += "@" + deviceName_;
  return name;
}

void TZeb3270E::CreateStream() {
  if (rows_ == 0) return;
  SetStream(std::make_unique<TZeb3270stream>(rows_, 0, columns_));
  GetStream()->TransferBufferSize = static_cast<uint16_t>(transferBufferSize_);
  GetStream()->StructuredFieldHandler = structuredFieldHandler_;
  BaseCgcsgid(CodePage(), GetStream()->BaseCharSet, GetStream()->BaseCodePage);
  BuildFields();
}

void TZeb3270E::SetCodePage(std::string value) {
  TZebTelnet::SetCodePage(std::move(value));
  if (GetStream()) BaseCgcsgid(CodePage(), GetStream()->BaseCharSet, GetStream()->BaseCodePage);
}

void TZeb3270E::SetTransferBufferSize(int value) {
  TZebComApi::SetTransferBufferSize(value);
  if (GetStream()) GetStream()->TransferBufferSize = static_cast<uint16_t>(value);
}

void TZeb3270E::SetStructuredFieldHandler(TStructuredFieldHandler handler) {
  if (GetStream()) GetStream()->StructuredFieldHandler = handler;
  TZebComApi::SetStructuredFieldHandler(handler);
}

TSessionState TZeb3270E::GetSessionState() const {
  return GetStream() ? GetStream()->SessionState : ssNoSession;
}

void TZeb3270E::SetTn3270eMode(bool on) {
  // TN3270E starting or ending: nothing is agreed, and records number from 0.
  if (!on || !tn3270eMode_) RestartFunctions();
  // TN3270E negotiated again after a session: unbound, the screen as after
  // an UNBIND, with no session until the next BIND.
  TZeb3270stream* s = GetStream();
  if (on && !tn3270eMode_ && s && s->SessionState != ssNoSession) {
    s->Unbind();
    s->SetSessionState(ssNoSession);
    s->OutboundDataType = tn3270e::k3270Data;
    screenChanged_ = true;  // the field lists follow the cleared screen
  }
  TZebTelnet::SetTn3270eMode(on);
  if (s) s->TN3270EMode = on;
}

void TZeb3270E::ShowNvtText(const uint8_t* data, size_t count) {
  TZeb3270stream* s = GetStream();
  // An end of record with no text before binary mode shows nothing.
  if (!s || (count == 0 && !tn3270eMode_)) return;
  s->NvtText(data, count);
  screenChanged_ = true;
}

const std::vector<TByteRange>* TZeb3270E::OutboundMasked() const {
  const auto* s = GetStream();
  return s ? &s->SendingMasked : nullptr;
}

void TZeb3270E::Connect() {
  if (GetStream()) {
    GetStream()->SessionState = ssNoSession;
    GetStream()->SequenceNumber = 0;
    GetStream()->NvtMode = false;
  }
  SetTn3270eMode(false);
  agreedFunctions_ = 0;
  assignedDeviceName_.clear();
  TZebTelnet::Connect();
}

void TZeb3270E::Disconnect() {
  TZebTelnet::Disconnect();
}

void TZeb3270E::FireEvent(TSessionEvent kind) {
  if (Destroying()) return;
  if (kind == ceSessionConnected || kind == ceSessionDisconnected) {
    editFields_.Clear();
    fields_.FreeFields();
    if (kind == ceSessionDisconnected) BuildFields();
  }
  TZebTelnet::FireEvent(kind);
}

// --- negotiation ---

void TZeb3270E::SendDeviceTypeRequest(bool withConnect) {
  const std::string_view name = kTypes[terminalType_].name;
  std::vector<uint8_t> sb;
  sb.reserve(8 + name.size() + deviceName_.size());
  sb.push_back(telnet::kOptTN3270E);
  sb.push_back(tn3270neg::kDeviceType);
  sb.push_back(tn3270neg::kRequest);
  sb.insert(sb.end(), name.begin(), name.end());
  if (withConnect && !deviceName_.empty()) {
    sb.push_back(tn3270neg::kConnect);
    sb.insert(sb.end(), deviceName_.begin(), deviceName_.end());
  }
  SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
}

void TZeb3270E::SendFunctions(uint8_t command, uint8_t functions) {
  std::vector<uint8_t> sb = {telnet::kOptTN3270E, tn3270neg::kFunctions, command};
  for (uint8_t c = 0; c <= tn3270neg::kFnLast; ++c)
    if (functions & (1 << c)) sb.push_back(c);
  if (command == tn3270neg::kRequest) {
    askedFunctions_ = functions;
    ++functionRequests_;
  }
  SendSubnegotiation(sb, "TN STREAM SENT (ASCII): %d BYTES");
}

void TZeb3270E::RestartFunctions() {
  agreedFunctions_ = askedFunctions_ = 0;
  functionRequests_ = 0;
  if (TZeb3270stream* s = GetStream()) {
    s->FunctionsSettled = false;
    s->ContentionResolution = false;
    s->SequenceNumber = 0;
  }
}

void TZeb3270E::AgreeFunctions(uint8_t functions) {
  agreedFunctions_ = functions;
  if (TZeb3270stream* s = GetStream()) {
    s->FunctionsSettled = true;
    s->ContentionResolution = (functions & tnfn::kContentionResolution) != 0;
  }
  log_.Printf(4, "TN3270E functions agreed: $%02X", functions);
}

// A FUNCTIONS list as a set (bit n for code n); codes this terminal does
// not know are left out.
static uint8_t FunctionSet(const uint8_t* d, size_t from, size_t n) {
  uint8_t set = 0;
  for (size_t k = from; k < n && d[k] != telnet::kIAC; ++k)
    if (d[k] <= tn3270neg::kFnLast) set |= static_cast<uint8_t>(1 << d[k]);
  return set;
}

// The sub-negotiation of RFC 2355: DEVICE-TYPE, then FUNCTIONS. Only what
// both sides agree on runs: a FUNCTIONS IS that names functions this
// terminal did not ask for is answered with a FUNCTIONS REQUEST of the
// ones both named (once; a host that insists gets only those). Records the
// host sends before the functions are settled are discarded by the stream.
void TZeb3270E::HandleSubnegotiation(const uint8_t* d, size_t n) {
  using namespace tn3270neg;
  TZebTelnet::HandleSubnegotiation(d, n);
  if (n < 2 || d[0] != telnet::kOptTN3270E) return;
  if (!tn3270eMode_) SetTn3270eMode(true);
  const auto requested = static_cast<uint8_t>(RequestedFunctions & ((1 << (kFnLast + 1)) - 1));
  auto nameAt = [&](size_t i, size_t& end) {
    std::string name;
    while (i < n && d[i] >= 0x20 && d[i] <= 0x7F) name += static_cast<char>(d[i++]);
    end = i;
    return name;
  };
  size_t i = 1;
  while (i < n) {
    const uint8_t b = d[i];
    const uint8_t next = i + 1 < n ? d[i + 1] : telnet::kIAC;
    if (b == kSend && next == kDeviceType) {
      // A negotiation (again): nothing stands until its functions settle.
      RestartFunctions();
      SendDeviceTypeRequest(true);
      return;
    }
    if (b == kDeviceType && next == kIs) {  // name, then CONNECT or not
      size_t end;
      nameAt(i + 2, end);
      i = end;
      if (i >= n || d[i] != kConnect) {
        SendFunctions(kRequest, requested);
        return;
      }
      continue;
    }
    if (b == kDeviceType && next == kReject) {
      if (i + 3 < n && d[i + 2] == kReason) {
        const uint8_t reason = d[i + 3];
        assignedDeviceName_.clear();
        SetErrorText(reason < 8 ? kRejectReasons[reason] : "");
        log_.Printf(1, "TN_ERROR: %s.", errorText_.c_str());
        CloseConnection();
      } else {
        deviceName_.clear();
        SendDeviceTypeRequest(false);
      }
      return;
    }
    if (b == kConnect) {
      size_t end;
      assignedDeviceName_ = nameAt(i + 1, end);
      SendFunctions(kRequest, requested);
      return;
    }
    if (b == kFunctions && next == kRequest) {  // the host's proposal
      bool known = true;
      for (size_t k = i + 2; k < n && d[k] != telnet::kIAC; ++k) known = known && d[k] <= kFnLast;
      const uint8_t asked = FunctionSet(d, i + 2, n);
      const uint8_t granted = static_cast<uint8_t>(asked & requested);
      if (known && granted == asked) {
        AgreeFunctions(granted);
        SendFunctions(kIs, granted);
      } else {
        SendFunctions(kRequest, granted);
      }
      return;
    }
    if (b == kFunctions && next == kIs) {  // the host agrees, or should
      const uint8_t named = FunctionSet(d, i + 2, n);
      const uint8_t asked = functionRequests_ ? askedFunctions_ : requested;
      const uint8_t both = static_cast<uint8_t>(named & asked);
      if (named == both || functionRequests_ > 1) {
        if (named != both)
          log_.Printf(1, "TN3270E host names functions $%02X not asked for; only $%02X run", named,
                      both);
        AgreeFunctions(both);
      } else {
        SendFunctions(kRequest, both);
      }
      return;
    }
    if (b == telnet::kIAC) return;
    ++i;
  }
}

// --- fields ---

void TZeb3270E::BuildFields() {
  TZeb3270stream* s = GetStream();
  if (!s) return;
  TZeb3270FieldLists lists{fields_, editFields_, snapshot_, log_};
  lists.showNulls = showNulls_ != 0;
  zeb::BuildFields(*s, lists);
  blankScreen_ = lists.blankScreen;
  builtCursor_ = editFields_.Cursor;
}

std::string TZeb3270E::GetRowText(int row) {
  TZeb3270stream* s = GetStream();
  const int cols = s ? s->Display3270().Columns() : columns_;
  const int rows = s ? s->Display3270().Rows() : rows_;
  if (row < 1 || row > rows) throw std::out_of_range("Invalid row");
  std::string text(static_cast<size_t>(cols), ' ');
  const size_t from = static_cast<size_t>(row - 1) * cols;
  for (int c = 0; c < cols; ++c) {
    const size_t k = from + c;
    const uint8_t ch = k < snapshot_.size() ? snapshot_[k] : 0;
    text[c] = ch < 2 ? ' ' : static_cast<char>(ch);
  }
  return text;
}

// --- AIDs and keys ---

bool TZeb3270E::DoSendAid(uint8_t index) {
  TZebComApi::SendAid(index);
  TZeb3270stream* s = GetStream();
  if (!s || (!IsConnected() && !RawSink)) return false;
  const auto key = static_cast<TZebAidKey>(index);
  if (key == akReset) {
    // Reset acts on the terminal only, also while the keyboard is locked.
    SetAidName(std::string(AidKeyName(akReset)));
    ResetKeyboard();
    return false;
  }
  if (IsSystemLocked()) return false;
  auto notify = [&] {
    FireEvent(ceSendAid);
    if (OnSendAid) SyncCall(OnSendAid);
  };
  // SYS REQ: with the TN3270E SYSREQ function agreed, IAC AO and the
  // SSCP-LU side of the session (below); on a basic TN3270 session a test
  // request read, which goes out like an AID; on TN3270E without the
  // function, nothing.
  const bool testRequest = key == akSysReq && !tn3270eMode_;
  if (key == akSysReq && tn3270eMode_ && !(agreedFunctions_ & tnfn::kSysreq)) return false;
  if (key == akEnter || key == akClear || PfNumber(key) || PaNumber(key) || testRequest) {
    uint8_t aidByte;
    if (testRequest)
      aidByte = aid::kSysReq;
    else if (key == akEnter)
      aidByte = aid::kEnter;
    else if (key == akClear)
      aidByte = aid::kClear;
    else if (const int pf = PfNumber(key))
      aidByte = kPfAids[pf - 1];
    else
      aidByte = kPaAids[PaNumber(key) - 1];
    SetAidName(std::string(AidKeyName(key)));
    s->Aid = aidByte;
    notify();
    TZeb3270display& d = s->Display3270();
    d.SetCursor(editFields_.Cursor - 1);
    // Only what was keyed: a field the host left modified keeps its cells
    // (its nulls stay nulls, which the read leaves out).
    KeepKeyedData();
    s->SendInput();
    if (s->NvtMode) {
      // The line terminal answered the key itself (the line's end echoed,
      // or the screen cleared).
      BuildFields();
      FireEvent(ceScreenChanged);
    } else if (!s->DataStreamMode && s->SessionState == ssSscpLu && aidByte == aid::kClear) {
      BuildFields();
      FireEvent(ceScreenChanged);
      FireEvent(ceSystemUnLocked);
    }
    return true;
  }
  if (key == akAttn) {
    SendInterruptProcess();
    FireEvent(ceSystemLocked);
    notify();
    return true;
  }
  if (key == akSysReq) {
    // The SSCP takes the input: plain text (SSCP-LU data), no AID.
    SendAbortOutput();
    s->Unbind(false);
    s->DataStreamMode = false;
    BuildFields();
    FireEvent(ceScreenChanged);
    return true;
  }
  return false;
}

TZebAidKeys TZeb3270E::SessionKeys() const {
  return kKeys;
}

void TZeb3270E::KeepKeyedData() {
  TZeb3270stream* s = GetStream();
  if (!s) return;
  TZeb3270display& d = s->Display3270();
  for (TZebField* f : editFields_) {
    if (!f->Keyed()) continue;
    f->ClearKeyed();
    // A field list of another screen size has nothing to put.
    if (f->ScreenColumns() != d.Columns()) continue;
    d.WriteFieldText(f->Pos() - 1, f->Len(), f->Data());
  }
}

void TZeb3270E::EndOfRecord() {
  // A cursor the operator moved goes into the buffer too, once: a Write
  // without Insert Cursor leaves it where the operator put it.
  TZeb3270stream* s = GetStream();
  if (s && !s->NvtMode && editFields_.Cursor >= 1 && editFields_.Cursor != builtCursor_) {
    s->Display3270().SetCursor(editFields_.Cursor - 1);
    builtCursor_ = editFields_.Cursor;
  }
  KeepKeyedData();
  TZebTelnet::EndOfRecord();
}

// Types over the current field from the cursor on; the cursor ends after
// the field's new text.
void TZeb3270E::TypeText(std::string_view run) {
  TZebField* f = FieldAtCursor(editFields_);
  if (!f) throw std::runtime_error("Invalid Cursor Position");
  std::string text = f->Data();
  if (static_cast<int>(text.size()) < f->Len()) text.resize(static_cast<size_t>(f->Len()), ' ');
  text.resize(static_cast<size_t>(editFields_.Cursor - f->Pos()));
  text += run;
  f->SetData(text);
  editFields_.Cursor = static_cast<int16_t>(f->Pos() + static_cast<int>(f->Data().size()));
}

// --- connection string ---

void TZeb3270E::SetConnectionString(std::string text) {
  const std::string oldDevice = deviceName_;
  TZebComApi::SetConnectionString(text);
  Port = 23;
  deviceName_.clear();
  SetTerminalType(tt3278m2);
  Extended = true;
  SetCodePage(std::string(kDefaultCodePage));
  SslPin.clear();
  SslVerify = true;
  const TConnectionItems parsed = TConnectionItems::Parse(text);
  SetHost(parsed.host);
  for (const auto& [key, value] : parsed.items) {
    if (key == "TRM=") {
      if (!PrintableName(value)) {
        deviceName_ = oldDevice;
        throw std::invalid_argument("Invalid input value");
      }
      SetTerminalTypeName(value);
    } else if (key == "DEV=") {
      const std::string name = TrimBlanks(value);
      if (!PrintableName(name)) {
        deviceName_ = oldDevice;
        throw std::invalid_argument("Invalid input value");
      }
      deviceName_ = name;
    } else if (key == "EXT=") {
      Extended = UpperAscii(TrimBlanks(value)) == "Y";
    } else {
      ApplyLinkItem(key, value);
    }
  }
}

}  // namespace zeb
