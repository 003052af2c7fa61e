#include "uZebTelnetEd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "engine/uZebConnString.h"
#include "engine/uZebProfiles.h"
#include "engine/uZebTelnet.h"
#include "platform/uZebAscii.h"
#include "platform/uZebPaths.h"

namespace zeb {
namespace {

constexpr size_t kMaxValue = 255;
constexpr size_t kMaxSecurityValue = 10;
constexpr size_t kMaxTableName = 64;  // as the table loader allows

// A value that may stand as an item of a connection string: not empty, at
// most maxLen bytes, no ";" (which would start another item), no control
// character, no blank at either end.
bool CleanValue(std::string_view value, size_t maxLen = kMaxValue) {
  if (value.empty() || value.size() > maxLen) return false;
  if (value.front() == ' ' || value.back() == ' ') return false;
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == ';';
  });
}

// The device names the TN5250 session takes: 1 to 10 of A-Z 0-9 # $ @ _.
bool DeviceNameAccepted(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '$' || c == '@' ||
           c == '_';
  });
}

// 1 to 65535, in at most five decimal digits.
bool PortAccepted(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The entry of list equal to value in any letter case, or nullptr.
const std::string* Find(const std::vector<std::string>& list, std::string_view value) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::string& entry) { return EqualsNoCase(entry, value); });
  return it == list.end() ? nullptr : &*it;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const std::string ua = UpperAscii(a), ub = UpperAscii(b);
  return ua != ub ? ua < ub : a < b;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Items kept as read and written again unchanged.
constexpr std::string_view kCarried[] = {"GWIP=", "GWPORT=", "GWUSR=", "SSLPIN=", "SSLVERIFY="};

}  // namespace

std::string_view ConnFieldName(TConnField field) {
  switch (field) {
    case TConnField::Address:
      return "address";
    case TConnField::Port:
      return "port";
    case TConnField::TermType:
      return "termType";
    case TConnField::DeviceName:
      return "deviceName";
    case TConnField::CodePage:
      return "codePage";
    case TConnField::TableName:
      return "tableName";
    case TConnField::MsgQueueName:
      return "msgQueueName";
    case TConnField::MsgQueueLib:
      return "msgQueueLib";
    case TConnField::WscstLib:
      return "wscstLib";
    case TConnField::PrinterType:
      return "printerType";
    case TConnField::UserId:
      return "userId";
    case TConnField::Password:
      return "password";
    case TConnField::Profile:
      return "profile";
  }
  return "";
}

// --- what the dialog offers ---

const std::vector<std::string>& TZebConnDlg::TermTypes(std::string_view kind) {
  static const std::vector<std::string> k3270 = {"IBM-3278-2",   "IBM-3278-2-E", "IBM-3278-3",
                                                 "IBM-3278-3-E", "IBM-3278-4",   "IBM-3278-4-E",
                                                 "IBM-3278-5",   "IBM-3278-5-E"};
  static const std::vector<std::string> k5250 = {"IBM-3179-2",  "IBM-5251-11", "IBM-3180-2",
                                                 "IBM-3477-FC", "IBM-3477-FG", "IBM-3196-A1",
                                                 "IBM-5292-2",  "IBM-5291-1"};
  static const std::vector<std::string> k3287 = {"IBM-3287-1"};
  static const std::vector<std::string> k3812 = {"IBM-3812-1"};
  if (kind == "TN3270") return k3270;
  if (kind == "TN5250") return k5250;
  if (kind == "TN3287") return k3287;
  return k3812;
}

std::string_view TZebConnDlg::ExtendedCaption(std::string_view kind) {
  if (kind == "TN3287") return "Associate";
  if (kind == "TN3812") return "";
  return "TN Extended";
}

const std::vector<std::string>& TZebConnDlg::PaperList() {
  static const std::vector<std::string> list = {
      "*NONE", "*MFRTYPMDL", "*LETTER",  "*LEGAL", "*EXECUTIVE", "*A4",    "*A5",
      "*B5",   "*CONT80",    "*CONT132", "*A3",    "*B4",        "*LEDGER"};
  return list;
}

const std::vector<std::string>& TZebConnDlg::EnvelopeList() {
  static const std::vector<std::string> list = {"*NONE",    "*MFRTYPMDL", "*B5", "*MONARCH",
                                                "*NUMBER9", "*NUMBER10",  "*C5", "*DL"};
  return list;
}

std::vector<std::string> TZebConnDlg::TableNames() {
  std::vector<std::string> names;
  const int dirFd = open(TablesDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return names;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!EndsWithNoCase(name, ".ebc") || !IsBareFileName(name, kMaxTableName) ||
        !CleanValue(name, kMaxTableName))
      continue;
    struct stat st {};
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

bool TZebConnDlg::IsTableName(std::string_view name) {
  if (name == "Default") return true;
  if (!CleanValue(name, kMaxTableName) || !IsBareFileName(name, kMaxTableName)) return false;
  const int fd = OpenBeneath(TablesDir(), name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

std::string TZebConnDlg::StripPasswords(std::string_view connectionString) {
  std::string out;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t semi = connectionString.find(';', start);
    const std::string_view item = connectionString.substr(
        start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    const bool secret =
        !first && (StartsWithNoCase(item, "PWD=") || StartsWithNoCase(item, "GWPWD="));
    if (!secret) {
      if (!first) out += ';';
      out += item;
    }
    first = false;
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

// --- binding ---

void TZebConnDlg::SetSession(TZebTelnet* session) {
  session_ = session;
  kind_ = session ? session->Kind() : "TN3270";
  fields_ = TConnDlgFields{};
  fields_.TermType = TermTypes(kind_).front();
  password_.clear();
  carried_.clear();
  connectionString_.clear();
  profiles_.clear();
  current_.clear();
  if (!session) return;
  ParseConnectionString(session->GetConnectionString());
  LoadProfileList();
}

// --- fields ---

TConnDlgFields TZebConnDlg::Fields() const {
  TConnDlgFields out = fields_;
  out.Password.clear();
  return out;
}

void TZebConnDlg::SetFields(const TConnDlgFields& answer) {
  std::string password = answer.Password.empty() ? password_ : answer.Password;
  fields_ = answer;
  fields_.Password.clear();
  fields_.DeviceName = UpperAscii(answer.DeviceName);
  password_ = std::move(password);
}

void TZebConnDlg::UseDefaultTable() {
  fields_.TableName = "Default";
  fields_.CodePage = std::string(kDefaultCodePage);
}

void TZebConnDlg::Reset() {
  fields_.CodePage = std::string(kDefaultCodePage);
  fields_.Address.clear();
  fields_.Port = "23";
  fields_.KeepAlive = session_ && session_->KeepAlive;
  fields_.TermType = TermTypes(kind_).front();
  fields_.Extended = true;
  carried_.clear();
}

void TZebConnDlg::ParseConnectionString(std::string_view text) {
  connectionString_ = std::string(text);
  Reset();
  if (StartsWithNoCase(text, "HTTP://") || StartsWithNoCase(text, "HTTPS://")) {
    const size_t query = text.find('?');
    if (query != std::string_view::npos) text.remove_prefix(query + 1);
  }
  bool skipFirst = true;
  if (!StartsWithNoCase(text, "CONNSTRING=")) {
    fields_.Address = std::string(text.substr(0, text.find(';')));
  } else {
    text.remove_prefix(std::string_view("CONNSTRING=").size());
    const size_t amp = text.find('&');
    fields_.Address = std::string(text.substr(0, amp));
    if (amp == std::string_view::npos) return;
    text.remove_prefix(amp + 1);
    for (std::string_view key : {"CONNTYPE=", "CONNPARAM="}) {
      if (!StartsWithNoCase(text, key)) continue;
      const size_t next = text.find('&');
      if (next != std::string_view::npos) text.remove_prefix(next + 1);
    }
    skipFirst = false;
  }

  const auto trimmed = [](std::string_view value) { return TrimBlanks(value); };
  const auto choose = [](const std::vector<std::string>& list, std::string_view value) {
    const std::string* entry = Find(list, value);
    return entry ? *entry : std::string();
  };
  for (size_t start = 0;;) {
    const size_t semi = text.find(';', start);
    const std::string_view item =
        text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    const bool address = skipFirst && start == 0;
    start = semi + 1;
    if (!address) {
      const size_t eq = item.find('=');
      const std::string key =
          eq == std::string_view::npos ? "" : UpperAscii(item.substr(0, eq + 1));
      const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
      if (key == "TBL=") {
        fields_.TableName = std::string(value);
      } else if (key == "CP=") {
        const std::string* entry = Find(CodePageList(), value);
        fields_.CodePage = entry ? *entry : CodePageList().front();
      } else if (key == "DBG=") {
        fields_.Dump = IntOr(value, 0) > 0;
      } else if (key == "EXT=") {
        fields_.Extended = UpperAscii(value) == "Y";
      } else if (key == "KA=") {
        fields_.KeepAlive = UpperAscii(value) == "Y";
      } else if (key == "TRM=") {
        const std::string* entry = Find(TermTypes(kind_), value);
        fields_.TermType = entry ? *entry : TermTypes(kind_).front();
      } else if (key == "PORT=") {
        fields_.Port = std::string(value);
      } else if (key == "DEV=") {
        fields_.DeviceName = UpperAscii(trimmed(value));
      } else if (key == "USR=") {
        fields_.UserId = trimmed(value);
      } else if (key == "PWD=") {
        password_ = trimmed(value);
      } else if (key == "SSL=") {
        fields_.SSL = value == "1";
      } else if (key == "MSGQNAME=") {
        fields_.MsgQueueName = trimmed(value);
      } else if (key == "MSGQLIB=") {
        fields_.MsgQueueLib = trimmed(value);
      } else if (key == "WSCSTLIB=") {
        fields_.WscstLib = trimmed(value);
      } else if (key == "MFRTYPMDL=") {
        fields_.PrinterType = trimmed(value);
      } else if (key == "PPRSRC1=") {
        fields_.Paper = choose(PaperList(), trimmed(value));
      } else if (key == "ENVELOPE=") {
        fields_.Envelope = choose(EnvelopeList(), trimmed(value));
      } else if (std::find(std::begin(kCarried), std::end(kCarried), key) != std::end(kCarried)) {
        carried_.emplace_back(item);
      }
      // GWPWD= is read and dropped; unknown items are skipped.
    }
    if (semi == std::string_view::npos) break;
  }
}

std::string TZebConnDlg::BuildConnectionString() {
  const TConnDlgFields& f = fields_;
  // Written only when not empty after trimming; then it must be clean.
  const auto optional = [](std::string_view value, TConnField field, size_t maxLen = kMaxValue) {
    if (TrimBlanks(value).empty()) return false;
    if (!CleanValue(value, maxLen)) throw EConnDlgInput(field);
    return true;
  };

  if (TrimBlanks(f.Address).empty() || !CleanValue(f.Address))
    throw EConnDlgInput(TConnField::Address);
  if (!PortAccepted(f.Port)) throw EConnDlgInput(TConnField::Port);
  const std::vector<std::string>& types = TermTypes(kind_);
  if (std::find(types.begin(), types.end(), f.TermType) == types.end())
    throw EConnDlgInput(TConnField::TermType);
  const bool device = optional(f.DeviceName, TConnField::DeviceName);
  if (device && !DeviceNameAccepted(f.DeviceName)) throw EConnDlgInput(TConnField::DeviceName);
  const bool user = optional(f.UserId, TConnField::UserId, kMaxSecurityValue);
  const bool password = optional(password_, TConnField::Password, kMaxSecurityValue);
  const bool printer = kind_ == "TN3812";
  struct TPrinterItem {
    const char* key;
    const std::string& value;
    TConnField field;
  };
  const TPrinterItem printerItems[] = {
      {";MSGQNAME=", f.MsgQueueName, TConnField::MsgQueueName},
      {";MSGQLIB=", f.MsgQueueLib, TConnField::MsgQueueLib},
      {";WSCSTLIB=", f.WscstLib, TConnField::WscstLib},
      {";MFRTYPMDL=", f.PrinterType, TConnField::PrinterType},
  };
  std::array<bool, std::size(printerItems)> printerWritten{};
  if (printer)
    for (size_t i = 0; i < std::size(printerItems); ++i)
      printerWritten[i] = optional(printerItems[i].value, printerItems[i].field);
  const std::vector<std::string>& codePages = CodePageList();
  if (std::find(codePages.begin(), codePages.end(), f.CodePage) == codePages.end())
    throw EConnDlgInput(TConnField::CodePage);
  if (!IsTableName(f.TableName)) throw EConnDlgInput(TConnField::TableName);

  std::string out = f.Address;
  if (f.Port != "23") out += ";PORT=" + f.Port;
  if ((kind_ == "TN3270" || kind_ == "TN5250") && f.TermType != types.front())
    out += ";TRM=" + f.TermType;
  if (device) out += ";DEV=" + f.DeviceName;
  out += f.KeepAlive ? ";KA=Y" : ";KA=N";
  if (f.Dump && AllowDump) out += ";DBG=9";
  out += f.Extended ? ";EXT=Y" : ";EXT=N";
  if (user) out += ";USR=" + f.UserId;
  if (password) out += ";PWD=" + password_;
  if (f.SSL) out += ";SSL=1";
  if (printer) {
    for (size_t i = 0; i < std::size(printerItems); ++i)
      if (printerWritten[i]) out += printerItems[i].key + printerItems[i].value;
    // A paper or envelope that is not an entry of its list counts as none.
    if (std::ranges::find(PaperList(), f.Paper) != PaperList().end()) out += ";PPRSRC1=" + f.Paper;
    if (std::ranges::find(EnvelopeList(), f.Envelope) != EnvelopeList().end())
      out += ";ENVELOPE=" + f.Envelope;
  }
  out += ";CP=" + f.CodePage;
  if (f.TableName != "Default") out += ";TBL=" + f.TableName;
  for (const std::string& item : carried_) out += ";" + item;
  connectionString_ = out;
  return out;
}

void TZebConnDlg::ApplySettings() {
  const std::string text = BuildConnectionString();
  SaveProfile(current_);
  if (auto store = session_ ? session_->ZebProfiles() : nullptr)
    store->SetCurrentProfile(session_->SubKey(), current_);
  if (session_) session_->SetConnectionString(text);
}

// --- named connections ---

bool TZebConnDlg::HasProfileStore() const {
  return session_ && session_->ZebProfiles() != nullptr;
}

void TZebConnDlg::LoadProfileList() {
  profiles_.clear();
  auto store = session_ ? session_->ZebProfiles() : nullptr;
  if (!store) return;
  profiles_ = store->ListProfiles(session_->SubKey());
  std::sort(profiles_.begin(), profiles_.end(), LessNoCase);
  if (profiles_.empty()) return;
  const std::string* selected = Find(profiles_, store->GetCurrentProfile(session_->SubKey()));
  current_ = selected ? *selected : profiles_.front();
  LoadProfile(current_);
}

void TZebConnDlg::LoadProfile(std::string_view name) {
  auto store = session_ ? session_->ZebProfiles() : nullptr;
  if (name.empty() || !store) return;
  const std::vector<uint8_t> data = store->LoadProfile(session_->SubKey(), name);
  ParseConnectionString(std::string(data.begin(), data.end()));
}

void TZebConnDlg::SaveProfile(std::string_view name) {
  if (name.empty()) return;
  const std::string text = StripPasswords(BuildConnectionString());
  if (auto store = session_ ? session_->ZebProfiles() : nullptr)
    store->SaveProfile(session_->SubKey(), name,
                       {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void TZebConnDlg::SelectProfile(std::string_view name) {
  if (auto store = session_ ? session_->ZebProfiles() : nullptr)
    store->SetCurrentProfile(session_->SubKey(), name);
  LoadProfile(name);
  current_ = std::string(name);
}

void TZebConnDlg::CheckProfileName(std::string_view name) const {
  if (!CleanValue(name)) throw EConnDlgInput(TConnField::Profile);
}

void TZebConnDlg::SaveProfileAs(std::string_view name) {
  BuildConnectionString();
  if (name.empty()) return;
  CheckProfileName(name);
  if (Find(profiles_, name)) throw EConnDlgProfile("The specified connection already exists!");
  SaveProfile(name);
  profiles_.emplace_back(name);
  std::sort(profiles_.begin(), profiles_.end(), LessNoCase);
  current_ = std::string(name);
}

void TZebConnDlg::RenameProfile(std::string_view newName) {
  if (newName.empty() || current_.empty() || EqualsNoCase(newName, current_)) return;
  CheckProfileName(newName);
  if (Find(profiles_, newName)) throw EConnDlgProfile("The connection name already exists!");
  if (auto store = session_ ? session_->ZebProfiles() : nullptr)
    store->RenameProfile(session_->SubKey(), current_, newName);
  const std::string old = current_;
  std::erase(profiles_, old);
  profiles_.emplace_back(newName);
  std::sort(profiles_.begin(), profiles_.end(), LessNoCase);
  SelectProfile(newName);
}

void TZebConnDlg::DeleteProfile() {
  if (current_.empty()) return;
  if (auto store = session_ ? session_->ZebProfiles() : nullptr)
    store->DeleteProfile(session_->SubKey(), current_);
  std::erase(profiles_, current_);
  const std::string next = profiles_.empty() ? std::string() : profiles_.front();
  SelectProfile(next);
}

void TZebConnDlg::ChooseProfile(std::string_view name) {
  const std::string* chosen = Find(profiles_, name);
  if (!chosen) throw EConnDlgInput(TConnField::Profile);
  const std::string target = *chosen;
  BuildConnectionString();
  SaveProfile(current_);
  SelectProfile(target);
}

}  // namespace zeb
