#include "view/uZebIndFileDlg.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <exception>

#include "engine/uZebProfiles.h"

namespace zeb {

namespace {

int Clamp(int value, TFtRange range) {
  return std::clamp(value, range.min, range.max);
}

bool HasControlChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The value of a check box or radio button.
std::optional<bool> Flag(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  if (text.empty() || text.size() > 11) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string RangeText(TFtRange range) {
  return "Value out of range (" + std::to_string(range.min) + " to " + std::to_string(range.max) +
         ")";
}

// The controls as the checker reads them.
class TAnswer {
 public:
  explicit TAnswer(const TFtControlTexts& controls) : controls_(controls) {}

  const std::string* Find(std::string_view name) const {
    for (const auto& [n, v] : controls_)
      if (n == name) return &v;
    return nullptr;
  }
  // Throws the error for a value that is there and bad.
  std::optional<bool> FlagOf(std::string_view name) const {
    const std::string* v = Find(name);
    if (!v) return std::nullopt;
    if (auto f = Flag(*v)) return f;
    throw TFtControlError{std::string(name), "Invalid value"};
  }
  std::optional<int> NumberOf(std::string_view name, TFtRange range) const {
    const std::string* v = Find(name);
    if (!v) return std::nullopt;
    auto n = Number(*v);
    if (!n) throw TFtControlError{std::string(name), "Not a number"};
    if (*n < range.min || *n > range.max)
      throw TFtControlError{std::string(name), RangeText(range)};
    return n;
  }
  std::optional<std::string> TextOf(std::string_view name, size_t max) const {
    const std::string* v = Find(name);
    if (!v) return std::nullopt;
    if (v->size() > max)
      throw TFtControlError{std::string(name),
                            "Text too long (at most " + std::to_string(max) + " characters)"};
    if (HasControlChar(*v)) throw TFtControlError{std::string(name), "Invalid character"};
    return *v;
  }
  // The index of the first checked button of a group: its position in
  // names, names.size() when a given button is checked by none, nothing when
  // the group is not in the answer.
  std::optional<int> GroupOf(std::initializer_list<std::string_view> names) const {
    bool any = false;
    int index = 0;
    std::optional<int> first;
    for (std::string_view name : names) {
      if (auto f = FlagOf(name)) {
        any = true;
        if (*f && !first) first = index;
      }
      ++index;
    }
    if (!any) return std::nullopt;
    return first.value_or(static_cast<int>(names.size()));
  }

 private:
  const TFtControlTexts& controls_;
};

}  // namespace

std::string FtBaseName(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out += c;
  }
  if (out == "." || out == "..") out.clear();
  if (out.size() > kFtMaxLocalFileName) out.resize(kFtMaxLocalFileName);
  return out.empty() ? "file" : out;
}

TFtControls LoadControls(const TIndFileSettings& s) {
  TFtControls c;
  auto num = [&c](const char* name, int value) { c.emplace_back(name, int64_t{value}); };
  auto flag = [&c](const char* name, bool value) { c.emplace_back(name, value); };
  num("cbHostKind", std::clamp<int>(s.HostKind, 0, 2));
  c.emplace_back("eFtProgram", s.FtCommand);
  num("eBlockSize", Clamp(s.BlkSize, kFtBlockSizeRange));
  flag("rbDefault", s.Recfm == 0);
  flag("rbFixed", s.Recfm == 1);
  flag("rbVariable", s.Recfm == 2);
  flag("rbUndefined", s.Recfm == 3);
  num("eFixed", Clamp(s.LRecl, kFtRecordLengthRange));
  num("udSpace", Clamp(s.PrimSpace, kFtSpaceRange));
  num("udIncrement", Clamp(s.SecSpace, kFtSpaceRange));
  // Average block checks none of the three.
  flag("rbBlocks", s.Units == 0);
  flag("rbTracks", s.Units == 1);
  flag("rbCylinders", s.Units == 2);
  c.emplace_back("eHostFileName", s.HostFileName);
  c.emplace_back("eLocalFileName",
                 s.LocalFilename.empty() ? std::string() : FtBaseName(s.LocalFilename));
  flag("rbSend", s.Direction == 0);
  flag("rbReceive", s.Direction != 0);
  num("eTimeout", Clamp(s.TimeOut, kFtTimeoutRange));
  flag("chAppend", s.Append);
  flag("chCrLf", s.CrLf);
  flag("chAscii", s.Ascii);
  return c;
}

std::optional<TFtControlError> StoreControls(const TFtControlTexts& controls,
                                             TIndFileSettings& out) {
  TAnswer a(controls);
  TIndFileSettings s = out;
  try {
    if (auto v = a.NumberOf("cbHostKind", {0, 2})) s.HostKind = static_cast<THostKind>(*v);
    if (auto v = a.TextOf("eFtProgram", kFtMaxProgramName)) {
      // One word the host can run.
      if (v->empty() || v->find(' ') != std::string::npos)
        throw TFtControlError{"eFtProgram", "Invalid program name"};
      s.FtCommand = *v;
    }
    if (auto v = a.NumberOf("eBlockSize", kFtBlockSizeRange)) s.BlkSize = *v;
    // Undefined, or none checked, is the fourth choice.
    if (auto v = a.GroupOf({"rbDefault", "rbFixed", "rbVariable", "rbUndefined"}))
      s.Recfm = static_cast<TRecordFmt>(std::min(*v, 3));
    if (auto v = a.NumberOf("eFixed", kFtRecordLengthRange)) s.LRecl = *v;
    if (auto v = a.NumberOf("udSpace", kFtSpaceRange)) s.PrimSpace = *v;
    if (auto v = a.NumberOf("udIncrement", kFtSpaceRange)) s.SecSpace = *v;
    if (auto v = a.GroupOf({"rbBlocks", "rbTracks", "rbCylinders"}))
      s.Units = static_cast<TUnits>(*v);
    if (auto v = a.TextOf("eHostFileName", kFtMaxHostFileName)) s.HostFileName = *v;
    if (auto v = a.TextOf("eLocalFileName", kFtMaxLocalFileName)) {
      if (v->find_first_of("/\\") != std::string::npos)
        throw TFtControlError{"eLocalFileName", "A file name without folders, please"};
      s.LocalFilename = *v;
    }
    auto send = a.FlagOf("rbSend");
    auto receive = a.FlagOf("rbReceive");
    if (send && *send && receive && *receive)
      throw TFtControlError{"rbSend", "Send or receive, not both"};
    if (send)
      s.Direction = *send ? ftSend : ftReceive;
    else if (receive)
      s.Direction = *receive ? ftReceive : ftSend;
    if (auto v = a.NumberOf("eTimeout", kFtTimeoutRange)) s.TimeOut = *v;
    if (auto v = a.FlagOf("chAppend")) s.Append = *v;
    if (auto v = a.FlagOf("chCrLf")) s.CrLf = *v;
    if (auto v = a.FlagOf("chAscii")) s.Ascii = *v;
  } catch (const TFtControlError& e) {
    return e;
  }
  out = std::move(s);
  return std::nullopt;
}

// --- queue ---

bool FtShownInMode(int startMode, int direction) {
  if (startMode == kFtSendOnly) return direction == 0;
  if (startMode == kFtReceiveOnly) return direction != 0;
  return true;
}

TFtQueueLine FtQueueLine(std::string_view name, const TIndFileSettings& s) {
  static constexpr const char* kKinds[] = {"CMS: ", "TSO: ", "CICS: "};
  TFtQueueLine line;
  line.name = std::string(name);
  line.pcFile = s.LocalFilename.empty() ? std::string() : FtBaseName(s.LocalFilename);
  line.dir = s.Direction == 0 ? "-->" : "<--";
  line.hostFile = std::string(kKinds[std::clamp<int>(s.HostKind, 0, 2)]) + s.HostFileName;
  return line;
}

std::string FtQueueEntryName(std::chrono::system_clock::time_point now,
                             const std::vector<std::string>& taken) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  std::string base = text;
  auto isTaken = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  if (!isTaken(base)) return base;
  for (size_t n = 2;; ++n) {
    std::string name = base + "_" + std::to_string(n);
    if (!isTaken(name)) return name;
  }
}

TIndFileSettings FtScratchSettings() {
  TIndFileSettings s;
  s.HostKind = hCics;
  s.Recfm = rfDefault;
  s.Ascii = false;
  s.BufSize = 2048;
  s.CrLf = false;
  s.LRecl = 0;
  s.FtCommand = "IND$FILE";
  return s;
}

TFtQueue::TFtQueue(std::shared_ptr<TZebProfiles> store, std::string section,
                   TIndFileSettings scratch)
    : store_(std::move(store)), section_(std::move(section)), scratch_(std::move(scratch)) {}

bool TFtQueue::ReadOnly() const {
  return store_ && store_->ReadOnly();
}

std::vector<TFtQueueLine> TFtQueue::List(int startMode) const {
  std::vector<TFtQueueLine> lines;
  if (!store_) return lines;
  for (const std::string& name : store_->ListProfiles(section_)) {
    TIndFileSettings s = scratch_;
    bool read = false;
    try {
      std::vector<uint8_t> data = store_->LoadProfile(section_, name);
      read = ReadSettings(data, s) == TSettingsRead::Ok;
    } catch (const std::exception&) {
    }
    if (!read) {
      TFtQueueLine line;
      line.name = name;
      line.damaged = true;
      line.pcFile = std::string(kFtQueueDamaged);
      lines.push_back(std::move(line));
      continue;
    }
    if (FtShownInMode(startMode, s.Direction)) lines.push_back(FtQueueLine(name, s));
  }
  return lines;
}

namespace {

// A change of the queue: refused without a message when there is no store,
// with one when it is read-only; a failure of the store's file is no result.
template <class Change>
TFtQueueResult ChangeQueue(TZebProfiles* store, Change change) {
  TFtQueueResult r;
  if (!store) return r;
  if (store->ReadOnly()) {
    r.message = std::string(kFtQueueReadOnly);
    return r;
  }
  try {
    change(*store, r);
  } catch (const std::exception&) {
  }
  return r;
}

bool HasEntry(const TZebProfiles& store, std::string_view section, std::string_view name) {
  auto names = store.ListProfiles(section);
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TFtQueueResult TFtQueue::Add(const TIndFileSettings& settings,
                             std::chrono::system_clock::time_point now) {
  return ChangeQueue(store_.get(), [&](TZebProfiles& store, TFtQueueResult& r) {
    std::string name = FtQueueEntryName(now, store.ListProfiles(section_));
    store.SaveProfile(section_, name, SettingsRecord(settings));
    r.ok = true;
    r.line = FtQueueLine(name, settings);
  });
}

TFtQueueResult TFtQueue::Replace(std::string_view name, const TIndFileSettings& settings) {
  return ChangeQueue(store_.get(), [&](TZebProfiles& store, TFtQueueResult& r) {
    if (!HasEntry(store, section_, name)) return;
    store.SaveProfile(section_, name, SettingsRecord(settings));
    r.ok = true;
    r.line = FtQueueLine(name, settings);
  });
}

TFtQueueResult TFtQueue::Delete(std::string_view name) {
  return ChangeQueue(store_.get(), [&](TZebProfiles& store, TFtQueueResult& r) {
    if (!HasEntry(store, section_, name)) return;
    store.DeleteProfile(section_, name);
    r.ok = true;
  });
}

std::optional<TIndFileSettings> TFtQueue::Load(std::string_view name) const {
  if (!store_) return std::nullopt;
  try {
    std::vector<uint8_t> data = store_->LoadProfile(section_, name);
    TIndFileSettings s = scratch_;
    if (ReadSettings(data, s) == TSettingsRead::Ok) return s;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace zeb
