#include "uZeb5250.h"

#include "platform/uZebAscii.h"
#include "uZebConnString.h"
#include "uZebEnviron.h"
#include "uZebKeys.h"
#include "uZebPasswordSubst.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>

#include "engine/uZebTables.h"
#include "platform/uZebStrand.h"
#include "platform/uZebText.h"

namespace zeb {

namespace {

struct TypeInfo {
  const char* name;
  int rows, columns;
  bool monochrome;
};

constexpr TypeInfo kTypes[] = {
    {"IBM-5211-2", 24, 80, true},  {"IBM-3179-2", 24, 80, false},  {"IBM-3477-FC", 27, 132, false},
    {"IBM-3180-2", 27, 132, true}, {"IBM-3477-FG", 27, 132, true}, {"IBM-3196-A1", 24, 80, true},
    {"IBM-5292-2", 24, 80, false}, {"IBM-5291-1", 24, 80, true},   {"IBM-5251-11", 24, 80, true},
};

using newenv::kEsc;
using newenv::kSend;
using newenv::kUserVar;
using newenv::kValue;
using newenv::kVar;

// The AIDs of the keys akPgUp to akRecBackspace.
constexpr uint8_t kPageAids[] = {aid5250::kRollDown,       aid5250::kRollUp, aid5250::kRollRight,
                                 aid5250::kRollLeft,       aid5250::kPrint,  aid5250::kHelp,
                                 aid5250::kRecordBackspace};
static_assert(std::size(kPageAids) == akRecBackspace - akPgUp + 1);

constexpr uint8_t kPaAids[3] = {aid5250::kPA1, aid5250::kPA2, aid5250::kPA3};

// The keys of a 5250: those of a 3270, the page keys, Print, Help and
// Record Backspace.
constexpr TZebAidKeys kKeys = AidKeyRange(akEnter, akRecBackspace);

}  // namespace

TZeb5250::TZeb5250(TZebStrand strand) : TZebTelnet(std::move(strand)) {
  kind_ = "TN5250";
  subKey_ = "Zeb5250";
  terminalType_ = tt3477mFC;  // differs, so that the next line makes the stream
  ApplyTerminalType(tt3179m2);
}

TZeb5250::~TZeb5250() {
  SetDestroying();
  editFields_.Clear();
  fields_.FreeFields();
}

std::string_view TZeb5250::TerminalTypeName(TZeb5250TerminalType type) {
  return kTypes[type].name;
}

void TZeb5250::SetTerminalType(TZeb5250TerminalType value) {
  RunOnStrand([&] { ApplyTerminalType(value); });
}

void TZeb5250::ApplyTerminalType(TZeb5250TerminalType value) {
  if (IsConnected()) return;
  if (value == terminalType_ && Stream()) return;
  terminalType_ = value;
  rows_ = kTypes[value].rows;
  columns_ = kTypes[value].columns;
  colorFlag_ = kTypes[value].monochrome ? 1 : 0;
  CreateStream();
}

void TZeb5250::SetTerminalTypeName(std::string_view name) {
  const std::string upper = UpperAscii(name);
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    if (upper == kTypes[i].name) {
      ApplyTerminalType(static_cast<TZeb5250TerminalType>(i));
      return;
    }
  }
  throw std::invalid_argument("Invalid terminal type.");
}

std::string TZeb5250::GetTerminalTypeName() {
  return kTypes[terminalType_].name;
}

void TZeb5250::SetUserId(std::string value) {
  RunOnStrand([&] { userId_ = UpperAscii(TrimBlanks(value)); });
}

void TZeb5250::SetPassword(std::string value) {
  RunOnStrand([&] { password_ = TrimBlanks(value); });
}

void TZeb5250::SetDeviceName(std::string value) {
  std::string name = UpperAscii(TrimBlanks(value));
  if (!Valid5250DeviceName(name)) throw std::invalid_argument("Invalid device name");
  RunOnStrand([&] { deviceName_ = std::move(name); });
}

void TZeb5250::CreateStream() {
  if (rows_ == 0) return;
  SetStream(std::make_unique<TZeb5250stream>(rows_, colorFlag_, columns_));
  TZeb5250stream* s = GetStream();
  s->TerminalTypeName = kTypes[terminalType_].name;
  s->SetErrorLineToMessage(true);
  BuildFields();
}

void TZeb5250::Connect() {
  randomSeed_.clear();
  TZebTelnet::Connect();
}

void TZeb5250::Disconnect() {
  randomSeed_.clear();
  TZebTelnet::Disconnect();
}

const std::vector<TByteRange>* TZeb5250::OutboundMasked() const {
  const auto* s = GetStream();
  return s ? &s->SendingMasked : nullptr;
}

// --- events and fields ---

void TZeb5250::FireEvent(TSessionEvent kind) {
  if (Destroying()) return;
  if (kind == ceSessionDisconnected || kind == ceSessionConnectedFail) randomSeed_.clear();
  if (kind == ceSessionConnected || kind == ceSessionDisconnected) {
    editFields_.Clear();
    fields_.FreeFields();
    if (kind == ceSessionDisconnected) {
      BuildFields();
      FireEvent(ceScreenChanged);
    }
  }
  TZebTelnet::FireEvent(kind);
}

void TZeb5250::BuildFields() {
  TZeb5250stream* s = GetStream();
  if (!s) return;
  TZeb5250FieldLists lists{fields_, editFields_, snapshot_};
  lists.excludeEmptyFields = ExcludeEmptyFields;
  zeb::BuildFields(*s, lists);
  blankScreen_ = lists.blankScreen;
}

void TZeb5250::SetErrorLine(std::string_view text) {
  RunOnStrand([&] { ApplyErrorLine(text); });
}

// The operator's error messages: they stay on the message line through
// host writes until the operator presses Reset (or the view clears them).
void TZeb5250::ApplyErrorLine(std::string_view text) {
  TZebTelnet::SetErrorLine(text);
  fields_.StatusField().StoreData(text);
  if (TZeb5250stream* s = GetStream()) {
    s->MessageText = std::string(text);
    s->OperatorError = !text.empty();
  }
}

std::string TZeb5250::GetRowText(int row) {
  std::string text;
  RunOnStrand([&] {
    const int cols = GetColumns();
    if (row < 1 || row > GetRows()) throw std::out_of_range("Invalid row");
    text.assign(static_cast<size_t>(cols), ' ');
    const size_t from = static_cast<size_t>(row - 1) * static_cast<size_t>(cols);
    for (int c = 0; c < cols; ++c) {
      const size_t k = from + static_cast<size_t>(c);
      const uint8_t ch = k < snapshot_.size() ? snapshot_[k] : 0;
      text[static_cast<size_t>(c)] = ch < 2 ? ' ' : static_cast<char>(ch);
    }
  });
  return text;
}

// Plain text from a host that did not agree to binary mode: one field per
// line, as far as the screen reaches.
void TZeb5250::ShowNvtText(const uint8_t* data, size_t count) {
  if (count == 0) return;
  if (Extended) {
    if (count <= 5) return;
    data += 5;
    count -= 5;
  }
  const size_t nul = std::find(data, data + count, 0) - data;
  const std::string text(reinterpret_cast<const char*>(data), nul);
  const int rows = GetRows(), cols = GetColumns();
  if (!text.empty()) {
    editFields_.Clear();
    fields_.FreeFields();
    snapshot_.assign(static_cast<size_t>(rows * cols), 0);
    int row = 0;
    size_t start = 0;
    while (start <= text.size() && row < rows) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, std::min(end - start, static_cast<size_t>(cols)));
      ++row;
      auto f =
          std::make_unique<TZeb5250Field>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
      f->SetRow(static_cast<int16_t>(row));
      f->SetCol(1);
      f->SetLen(static_cast<int16_t>(line.size()));
      f->SetAttrAsIs(AttrSet({attUnProtected, attDisplay}));
      f->StoreData(line);
      fields_.Add(std::move(f));
      std::copy(line.begin(), line.end(), snapshot_.begin() + (row - 1) * cols);
      if (end == text.size()) break;
      start = end + 2;
    }
    fields_.Cursor = static_cast<int16_t>(std::min(cols * (row + 1), rows * cols));
  }
  FireEvent(ceScreenChanged);
}

// --- NEW-ENVIRON ---

void TZeb5250::HandleSubnegotiation(const uint8_t* data, size_t count) {
  if (count >= 1 && data[0] == telnet::kOptNewEnviron) {
    // The payload ends with the 255 of the closing IAC SE.
    const size_t n = count - 1;
    if (n >= 2 && data[1] == kSend) AnswerEnviron(data, n);
    return;
  }
  TZebTelnet::HandleSubnegotiation(data, count);
}

void TZeb5250::AnswerEnviron(const uint8_t* payload, size_t count) {
  // The request, undone from its escapes: (type, name, value) items.
  size_t i = 2;
  auto read = [&](std::string& out) {
    while (i < count) {
      uint8_t b = payload[i];
      if (b == kEsc && i + 1 < count) {
        out += static_cast<char>(payload[i + 1]);
        i += 2;
        continue;
      }
      if (b == kVar || b == kValue || b == kUserVar) return;
      out += static_cast<char>(b);
      ++i;
    }
  };
  std::optional<TSignOnSeed> hostSeed;
  bool asksPassword = false;  // IBMRSEED without a seed, or IBMSUBSPW
  while (i < count) {
    const uint8_t type = payload[i++];
    if (type != kVar && type != kUserVar) continue;
    std::string name, value;
    read(name);
    const bool hasValue = i < count && payload[i] == kValue;
    if (hasValue) {
      ++i;
      read(value);
    }
    if (type != kUserVar) continue;
    const std::string upper = UpperAscii(name);
    if (upper == "IBMSUBSPW") asksPassword = true;
    if (upper != "IBMRSEED") continue;
    if (value.empty()) {
      asksPassword = true;
    } else if (value.size() != 8) {
      log_.Printf(1, "IBMRSEED of %zu bytes ignored", value.size());
    } else {
      randomSeed_ = HexOf(value, THexCase::Upper) + "    ";
      hostSeed.emplace();
      std::copy(value.begin(), value.end(), hostSeed->begin());
    }
  }

  // IS: VAR "USER", the sign-on password as the host's seed allows, and
  // USERVAR "DEVNAME", each when set.
  TEnvironAnswer answer;
  if (!userId_.empty()) answer.Add(kVar, "USER", userId_);
  if (!userId_.empty() && !password_.empty()) AddSignOn(answer, hostSeed, asksPassword);
  if (!deviceName_.empty()) answer.Add(kUserVar, "DEVNAME", deviceName_);
  const std::vector<uint8_t>& sb = answer.Finish();
  if (log_.On(6)) {
    char title[64];
    std::snprintf(title, sizeof title, "TN STREAM SENT (ASCII): %zu BYTES", sb.size());
    log_.Dump(6, title, sb, answer.Values());
  }
  SendRaw(sb.data(), sb.size());
}

void TZeb5250::AddSignOn(TEnvironAnswer& answer, const std::optional<TSignOnSeed>& hostSeed,
                         bool asksPassword) {
  auto asText = [](const auto& bytes) { return std::string(bytes.begin(), bytes.end()); };
  if (hostSeed) {
    const TSignOnSeed clientSeed = RandomSignOnSeed();
    const std::vector<uint8_t> substitute =
        PasswordSubstitute(userId_, password_, *hostSeed, clientSeed);
    if (substitute.empty()) {
      log_.Printf(1, "Automatic sign-on: the user or password cannot be sent as a substitute");
      return;
    }
    answer.Add(kUserVar, "IBMRSEED", asText(clientSeed));
    answer.Add(kUserVar, "IBMSUBSPW", asText(substitute));
    log_.Printf(2, "Automatic sign-on: %s password substitute sent",
                substitute.size() == 8 ? "DES" : "SHA-1");
    return;
  }
  if (!asksPassword) return;
  // Without a seed the password would go as it is: only inside TLS.
  if (!LinkIsTls()) {
    log_.Printf(1,
                "Automatic sign-on: the host sent no seed; the password is not sent on a link "
                "without TLS");
    return;
  }
  answer.Add(kUserVar, "IBMRSEED", "");
  answer.Add(kUserVar, "IBMSUBSPW", password_);
  log_.Printf(2, "Automatic sign-on: password sent inside TLS");
}

// --- AIDs and keys ---

bool TZeb5250::DoSendAid(uint8_t index) {
  TZebComApi::SendAid(index);
  TZeb5250stream* s = GetStream();
  if (!s || (!IsConnected() && !RawSink)) return false;
  const auto key = static_cast<TZebAidKey>(index);
  if (key == akReset) {
    // Reset acts on the terminal only, also while the keyboard is locked: it
    // ends the error state and its message; the host's own lock stays.
    SetAidName(std::string(AidKeyName(akReset)));
    if (ResetKeyboard()) {
      KeepKeyedData();  // the rebuild reads the display
      BuildFields();
      FireEvent(ceScreenChanged);
    }
    return false;
  }
  // In the error state Help is taken too (the host explains the error),
  // unless the host holds the keyboard as well.
  const bool helpOnError = key == akHelp && s->ErrorState && s->StatusText.empty();
  if (IsSystemLocked() && !helpOnError) return false;
  if (index > akRecBackspace) {
    char text[48];
    std::snprintf(text, sizeof text, "ERROR. Invalid AidKey value:$%.2X", index);
    log_.Write(1, text);
    throw std::invalid_argument(text);
  }
  if (key == akNone) return false;
  auto notify = [&] {
    FireEvent(ceSendAid);
    if (OnSendAid) SyncCall(OnSendAid);
  };
  if (key == akSysReq) {
    SetAidName(std::string(AidKeyName(akSysReq)));
    notify();
    s->SendRecord(tn5250::kFlagSysReq, 0, tn5250::kOpNoOp, {});
    return true;
  }
  TZeb5250display& d = s->Display5250();
  const int cursor = editFields_.Cursor;
  if (cursor < 1 || cursor > d.CellCount()) {
    log_.Printf(1, "AID refused: cursor position %d is off the screen", cursor);
    return false;
  }
  if (!s->Invited || !s->Ready) {
    log_.Write(1, "AID refused: the host has not asked for input since the last one");
    return false;
  }
  uint8_t code = 0;
  if (key == akEnter)
    code = aid5250::kEnter;
  else if (key == akClear)
    code = aid5250::kClear;
  else if (key == akAttn)
    code = aid5250::kAttention;
  else if (const int pf = PfNumber(key))
    code = static_cast<uint8_t>(pf <= 12 ? aid5250::kF1 + pf - 1 : aid5250::kF13 + pf - 13);
  else if (const int pa = PaNumber(key))
    code = kPaAids[pa - 1];
  else
    code = kPageAids[key - akPgUp];
  SetAidName(std::string(AidKeyName(key)));
  s->Aid = code;
  notify();

  d.SetCursor(cursor - 1);
  KeepKeyedData();
  // The MDT of an entry the input fields show follows them: a field that
  // wraps is held as several fields of one slot, and when one part is
  // modified the whole entry goes back. Entries no input field shows keep
  // theirs.
  std::array<int8_t, kFormatSlots + 1> mdt;
  mdt.fill(-1);
  for (TZebField* f : editFields_) {
    const int slot = d.SlotAt(f->Pos() - 1);
    if (slot == 0) continue;
    if (mdt[static_cast<size_t>(slot)] < 0) mdt[static_cast<size_t>(slot)] = 0;
    if (f->Modified()) mdt[static_cast<size_t>(slot)] = 1;
  }
  for (int slot = 1; slot <= kFormatSlots; ++slot)
    if (TZeb5250FormatEntry* e = d.Entry(slot); e && mdt[static_cast<size_t>(slot)] >= 0)
      e->Modified = static_cast<uint8_t>(mdt[static_cast<size_t>(slot)]);
  if (helpOnError) s->ErrorState = false;  // the host's answer ends the error
  s->SendInput();
  if (code == aid5250::kAttention) FireEvent(ceSystemUnLocked);
  return true;
}

TZebAidKeys TZeb5250::SessionKeys() const {
  return kKeys;
}

// A typed run becomes the current field's text, in the display at once;
// without a field it is dropped.
void TZeb5250::TypeText(std::string_view run) {
  if (TZebField* f = FieldAtCursor(editFields_)) f->SetData(run);
  KeepKeyedData();
}

void TZeb5250::KeepKeyedData() {
  TZeb5250stream* s = GetStream();
  if (!s) return;
  TZeb5250display& d = s->Display5250();
  const int cols = d.Columns();
  for (TZebField* f : editFields_) {
    if (!f->Keyed()) continue;
    f->ClearKeyed();
    const int cell = f->Pos() - 1;
    // A field list of another screen size has nothing to put.
    if (f->ScreenColumns() != cols || !d.PutKeyedText(cell, f->Len(), f->Data())) continue;
    const size_t end = std::min(snapshot_.size(), static_cast<size_t>(cell + f->Len()));
    for (size_t k = static_cast<size_t>(cell); k < end; ++k) snapshot_[k] = d.Chars[k];
  }
}

void TZeb5250::EndOfRecord() {
  KeepKeyedData();
  TZebTelnet::EndOfRecord();
}

// --- connection string ---

void TZeb5250::SetConnectionString(std::string text) {
  RunOnStrand([&] { ApplyConnectionString(text); });
}

void TZeb5250::ApplyConnectionString(const std::string& text) {
  TZebComApi::SetConnectionString(text);
  Port = 23;
  deviceName_.clear();
  userId_.clear();
  password_.clear();
  ApplyTerminalType(tt3179m2);
  SetCodePage(std::string(kDefaultCodePage));
  SSL = false;
  GatewayIP.clear();
  GatewayPort.clear();
  SslPin.clear();
  SslVerify = true;
  const TConnectionItems parsed = TConnectionItems::Parse(text);
  SetHost(parsed.host);
  for (const auto& [key, value] : parsed.items) {
    if (key == "TRM=") {
      SetTerminalTypeName(value);
    } else if (key == "DEV=") {
      std::string name = UpperAscii(TrimBlanks(value));
      if (!Valid5250DeviceName(name)) throw std::invalid_argument("Invalid device name");
      deviceName_ = std::move(name);
    } else if (key == "USR=") {
      userId_ = TrimBlanks(value);
    } else if (key == "PWD=") {
      password_ = TrimBlanks(value);
    } else {
      ApplyLinkItem(key, value);
    }
  }
}

}  // namespace zeb
