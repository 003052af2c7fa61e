#include "uZebTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "engine/uZebAnsiCharset.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebComApi.h"
#include "engine/uZebValueStream.h"
#include "platform/uZebAscii.h"
#include "platform/uZebCanvas.h"
#include "platform/uZebIniFile.h"
#include "platform/uZebPaths.h"
#include "platform/uZebText.h"

namespace zeb {

namespace {

bool ReadBool(const TZebIniFile& ini, std::string_view key, bool otherwise) {
  const std::string v = LowerAscii(ini.ReadString("Trace", key, otherwise ? "true" : "false"));
  if (v == "true" || v == "1" || v == "yes" || v == "on") return true;
  if (v == "false" || v == "0" || v == "no" || v == "off") return false;
  return otherwise;
}

uint32_t ThreadId() {
  thread_local const auto id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly n bytes at offset; false on a short read.
bool PreadAll(int fd, uint8_t* out, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

void BodyHead(TValueWriter& w, TTraceStamp stamp, std::string_view name, uint32_t thread, int kind,
              int32_t type) {
  w.WriteInteger(stamp.day);
  w.WriteInteger(stamp.ms);
  w.WriteInteger(kTraceFormat);
  w.WriteString(name);
  w.WriteInt64(thread);
  w.WriteInteger(kind);
  w.WriteInteger(type);
}

}  // namespace

TTraceSettings TTraceSettings::FromIni(const TZebIniFile& ini) {
  TTraceSettings s;
  s.active = ReadBool(ini, "Active", false);
  s.server = ReadBool(ini, "Server", false);
  s.keepDays = std::clamp(ini.ReadInteger("Trace", "KeepDays", 7), 0, 3650);
  std::string max = ini.ReadString("Trace", "MaxBytes", "268435456");
  int64_t bytes = 0;
  auto [end, ec] = std::from_chars(max.data(), max.data() + max.size(), bytes);
  if (ec != std::errc() || end != max.data() + max.size() || bytes < 4096) bytes = s.maxBytes;
  s.maxBytes = bytes;
  return s;
}

std::string TraceKindName(int kind) {
  switch (kind) {
    case tkError:
      return "Error";
    case tkHeader:
      return "Header";
    case tkText:
      return "Text";
    case tkCallStart:
      return "CallStart";
    case tkCallEnd:
      return "CallEnd";
    case tkEvent:
      return "Event";
    case tkScreen:
      return "Screen";
    case tkSentFields:
      return "SentFields";
    case tkHost:
      return "Host";
    case tkProfile:
      return "Profile";
    case tkAid:
      return "Aid";
    default:
      return "Kind" + std::to_string(kind);
  }
}

// ---- time ----------------------------------------------------------------

int32_t TraceDayNumber(int year, int month, int day) {
  // Days since 1970-01-01 (civil calendar), then the ordinal of that day.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return static_cast<int32_t>(days + 719163);
}

TTraceStamp TraceStampNow() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const int64_t secs = ms / 1000;
  // The local date and time of day are worked out once per second and
  // thread; records within it add the milliseconds.
  thread_local int64_t cachedSecond = -1;
  thread_local TTraceStamp cached;
  if (secs != cachedSecond) {
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    cached.day = TraceDayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    cached.ms = (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000;
    cachedSecond = secs;
  }
  return {cached.day, cached.ms + static_cast<int32_t>(ms % 1000)};
}

std::string TraceStampText(TTraceStamp stamp) {
  if (stamp.day == 0 && stamp.ms == 0) return {};
  // Back from the ordinal to the civil date.
  int64_t z = static_cast<int64_t>(stamp.day) - 719163 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  const int ms = std::clamp(stamp.ms, 0, 86399999);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02d:%02d:%02d.%03d",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

// ---- record bodies --------------------------------------------------------

void BuildTraceBody(std::vector<uint8_t>& out, TTraceStamp stamp, std::string_view name,
                    uint32_t thread, int kind, std::string_view text) {
  TValueWriter w(out);
  BodyHead(w, stamp, name, thread, kind, kTraceText);
  w.WriteString(text);
}

void BuildTraceBody(std::vector<uint8_t>& out, TTraceStamp stamp, std::string_view name,
                    uint32_t thread, int kind, std::span<const uint8_t> data) {
  TValueWriter w(out);
  BodyHead(w, stamp, name, thread, kind, kTraceBytes);
  w.WriteRaw(data);
}

TTraceRecord DecodeTraceBody(std::span<const uint8_t> body) {
  TValueReader r(body);
  TTraceRecord rec;
  rec.stamp.day = r.ReadInteger();
  rec.stamp.ms = r.ReadInteger();
  rec.format = r.ReadInteger();
  rec.name = r.ReadString();
  rec.thread = r.ReadInt64();
  rec.kind = r.ReadInteger();
  rec.type = r.ReadInteger();
  if (rec.type == kTraceText) {
    rec.text = r.ReadString();
  } else if (rec.type == kTraceBytes) {
    auto raw = r.ReadRaw(r.Remaining());
    rec.data.assign(raw.begin(), raw.end());
  } else {
    throw EReadError(EReadError::TKind::InvalidValue);
  }
  return rec;
}

TTraceFields DecodeTraceFields(std::span<const uint8_t> data) {
  TValueReader r(data);
  TTraceFields out;
  r.ReadInteger();
  out.cursor = r.ReadInteger();
  for (int i = 0; i < 5; ++i) r.ReadChar();
  r.ReadListBegin();
  bool first = true;
  while (!r.EndOfList()) {
    TTraceField f;
    f.row = r.ReadInteger();
    f.col = r.ReadInteger();
    f.len = r.ReadInteger();
    r.ReadInteger();
    f.attr = r.ReadInt64();
    r.ReadChar();
    f.text = r.ReadString();
    r.ReadInteger();
    if (first)
      out.status = std::move(f.text);
    else
      out.fields.push_back(std::move(f));
    first = false;
  }
  r.ReadListEnd();
  return out;
}

std::string TraceTerminalText(std::string_view ansi) {
  std::string plain;
  plain.reserve(ansi.size());
  for (const char c : ansi) {
    const auto byte = static_cast<uint8_t>(c);
    const char32_t ch = AnsiToUnicode(byte);
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      plain += hex;
    } else if (c == '\\') {
      plain += "\\\\";
    } else {
      AppendUtf8(plain, ch);
    }
  }
  return plain;
}

std::string TraceRecordText(const TTraceRecord& rec) {
  char head[96];
  std::snprintf(head, sizeof head, "%s %lld %-10s", TraceStampText(rec.stamp).c_str(),
                static_cast<long long>(rec.thread), TraceKindName(rec.kind).c_str());
  std::string out = head;
  if (rec.type == kTraceText) return out + ' ' + TraceTerminalText(rec.text) + '\n';
  try {
    const TTraceFields f = DecodeTraceFields(rec.data);
    out += " cursor " + std::to_string(f.cursor) + ", " + std::to_string(f.fields.size()) +
           " fields\n";
    for (const TTraceField& x : f.fields) {
      char place[64];
      std::snprintf(place, sizeof place, "    R%dC%dL%d %08llx ", x.row, x.col, x.len,
                    static_cast<unsigned long long>(x.attr));
      out += place + TraceTerminalText(x.text) + '\n';
    }
  } catch (const EReadError&) {
    out += ' ' + std::to_string(rec.data.size()) + " bytes\n";
  }
  return out;
}

std::string TraceRecordJson(const TTraceRecord& rec) {
  std::string out = "{\"day\":" + std::to_string(rec.stamp.day) +
                    ",\"ms\":" + std::to_string(rec.stamp.ms) + ",\"time\":";
  AppendJsonString(out, TraceStampText(rec.stamp));
  out += ",\"thread\":" + std::to_string(rec.thread) + ",\"kind\":" + std::to_string(rec.kind) +
         ",\"kindName\":";
  AppendJsonString(out, TraceKindName(rec.kind));
  out += ",\"name\":";
  AppendJsonString(out, AnsiToUtf8(rec.name));
  if (rec.type == kTraceText) {
    out += ",\"text\":";
    AppendJsonString(out, AnsiToUtf8(rec.text));
  } else {
    bool decoded = false;
    if (rec.kind == tkScreen || rec.kind == tkSentFields) {
      try {
        const TTraceFields f = DecodeTraceFields(rec.data);
        out += ",\"cursor\":" + std::to_string(f.cursor) + ",\"status\":";
        AppendJsonString(out, AnsiToUtf8(f.status));
        out += ",\"fields\":[";
        for (size_t i = 0; i < f.fields.size(); ++i) {
          const TTraceField& x = f.fields[i];
          out += (i ? ",{\"row\":" : "{\"row\":") + std::to_string(x.row) +
                 ",\"col\":" + std::to_string(x.col) + ",\"len\":" + std::to_string(x.len) +
                 ",\"attr\":" + std::to_string(x.attr) + ",\"text\":";
          AppendJsonString(out, AnsiToUtf8(x.text));
          out += '}';
        }
        out += ']';
        decoded = true;
      } catch (const EReadError&) {
      }
    }
    if (!decoded) out += ",\"bytes\":\"" + HexOf(rec.data, THexCase::Lower) + '"';
  }
  out += '}';
  return out;
}

// ---- file reader -----------------------------------------------------------

TTraceFileReader::TTraceFileReader(int fd) : fd_(fd) {}

TTraceFileReader::~TTraceFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TTraceFileReader> TTraceFileReader::Open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  return std::make_unique<TTraceFileReader>(fd);
}

bool TTraceFileReader::Head(uint32_t& n, int64_t limit) {
  if (fd_ < 0) return false;
  const uint64_t end =
      limit < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(limit);
  if (pos_ + 4 > end) return false;
  uint8_t head[4];
  if (!PreadAll(fd_, head, 4, pos_)) return false;
  n = GetLe32(head);
  return n <= kMaxTraceRecord && pos_ + 4 + n <= end;
}

bool TTraceFileReader::Next(std::vector<uint8_t>& body, int64_t limit) {
  uint32_t n = 0;
  if (!Head(n, limit)) return false;
  body.resize(n);
  if (n > 0 && !PreadAll(fd_, body.data(), n, pos_ + 4)) return false;
  pos_ += 4 + static_cast<uint64_t>(n);
  return true;
}

bool TTraceFileReader::Skip(int64_t limit) {
  uint32_t n = 0;
  if (!Head(n, limit)) return false;
  // A record cut short ends the reading here too: its last byte must be there.
  uint8_t last;
  if (n > 0 && !PreadAll(fd_, &last, 1, pos_ + 3 + n)) return false;
  pos_ += 4 + static_cast<uint64_t>(n);
  return true;
}

// ---- TTraceInfo -------------------------------------------------------------

std::shared_ptr<TTraceInfo> TTraceInfo::Create(const std::filesystem::path& folder,
                                               std::string_view stem, int number, bool purge) {
  if (!EnsureDir(folder, 0700)) return nullptr;
  for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%.2d", number);
    std::string name = std::string(stem) + suffix;
    std::filesystem::path path = folder / (name + ".hst");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    ::fchmod(fd, 0600);
    std::shared_ptr<TTraceInfo> info(new TTraceInfo());
    info->name_ = std::move(name);
    info->path_ = std::move(path);
    info->fd_ = fd;
    info->purge_ = purge;
    info->start_ = TraceStampNow();
    return info;
  }
  return nullptr;
}

TTraceInfo::~TTraceInfo() {
  if (fd_ >= 0) {
    // A trace freed unclosed keeps what its writer buffered.
    if (!purge_ && !buffer_.empty()) WriteLocked(nullptr, {}, {});
    ::close(fd_);
  }
  if (purge_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

TTraceStamp TTraceInfo::End() const {
  std::lock_guard lock(lock_);
  return end_;
}

uint64_t TTraceInfo::Bytes() const {
  std::lock_guard lock(lock_);
  return size_.load(std::memory_order_relaxed) + buffer_.size();
}

bool TTraceInfo::WriteLocked(const uint8_t* head, std::span<const uint8_t> body,
                             std::span<const uint8_t> tail) {
  iovec parts[4];
  int count = 0;
  auto add = [&](const uint8_t* p, size_t n) {
    if (n > 0) parts[count++] = {const_cast<uint8_t*>(p), n};
  };
  add(buffer_.data(), buffer_.size());
  size_t n = buffer_.size();
  if (head) {
    add(head, 4);
    add(body.data(), body.size());
    add(tail.data(), tail.size());
    n += 4 + body.size() + tail.size();
  }
  const uint64_t records = buffered_ + (head ? 1 : 0);
  // What was buffered is written now or dropped with a failed write.
  struct Drop {
    TTraceInfo& info;
    ~Drop() {
      info.buffer_.clear();
      info.buffered_ = 0;
    }
  } drop{*this};
  if (n == 0) return true;
  const uint64_t at = size_.load(std::memory_order_relaxed);
  iovec* next = parts;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwritev(fd_, next, count, static_cast<off_t>(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;  // the size stays: the next write overwrites the rest
    done += static_cast<size_t>(w);
    // Skip what was written (a short write is rare: a full disk, a signal).
    auto left = static_cast<size_t>(w);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  size_.store(at + n, std::memory_order_release);
  records_.fetch_add(records, std::memory_order_acq_rel);
  return true;
}

bool TTraceInfo::AppendRecord(std::span<const uint8_t> body, std::span<const uint8_t> tail) {
  const size_t n = body.size() + tail.size();
  if (n > kMaxTraceRecord) return false;
  uint8_t head[4];
  PutLe32(head, static_cast<uint32_t>(n));
  {
    std::lock_guard lock(lock_);
    if (fd_ < 0 || Finished()) return false;
    if (!WriteLocked(head, body, tail)) return false;
  }
  Wake();
  return true;
}

bool TTraceInfo::BufferRecord(std::span<const uint8_t> body, std::span<const uint8_t> tail) {
  const size_t n = body.size() + tail.size();
  {
    std::lock_guard lock(lock_);
    if (fd_ < 0 || Finished()) return false;
    if (buffer_.size() + 4 + n < kTraceBufferBytes) {
      const size_t at = buffer_.size();
      buffer_.resize(at + 4);
      PutLe32(buffer_.data() + at, static_cast<uint32_t>(n));
      buffer_.insert(buffer_.end(), body.begin(), body.end());
      buffer_.insert(buffer_.end(), tail.begin(), tail.end());
      ++buffered_;
      const bool ask = !flushAsked_;
      flushAsked_ = true;
      return ask;
    }
  }
  // A full buffer goes out with this record at once.
  AppendRecord(body, tail);
  return false;
}

bool TTraceInfo::Flush() {
  {
    std::lock_guard lock(lock_);
    flushAsked_ = false;
    if (buffer_.empty()) return true;
    if (fd_ < 0 || Finished()) return false;
    if (!WriteLocked(nullptr, {}, {})) return false;
  }
  Wake();
  return true;
}

void TTraceInfo::Close() {
  {
    std::lock_guard lock(lock_);
    if (finished_.load(std::memory_order_relaxed)) return;
    if (fd_ >= 0 && !buffer_.empty()) WriteLocked(nullptr, {}, {});
    end_ = TraceStampNow();
    finished_.store(true, std::memory_order_release);
    if (fd_ >= 0) {
      // A record cut short by a failed write is not part of the trace.
      if (::ftruncate(fd_, static_cast<off_t>(size_.load())) != 0) {
      }
      ::close(fd_);
      fd_ = -1;
    }
  }
  Wake();
}

uint64_t TTraceInfo::Listen(std::function<void()> wake) {
  std::lock_guard lock(lock_);
  const uint64_t key = nextListener_++;
  listeners_.emplace(key, std::move(wake));
  return key;
}

void TTraceInfo::Unlisten(uint64_t key) {
  std::lock_guard lock(lock_);
  listeners_.erase(key);
}

void TTraceInfo::Wake() {
  std::lock_guard lock(lock_);
  for (auto& [key, wake] : listeners_) wake();
}

// ---- TTraceServer (the list) ---------------------------------------------------

TTraceServer& TTraceServer::Instance() {
  static TTraceServer* server = new TTraceServer();  // lives to the process's end
  return *server;
}

std::filesystem::path TTraceServer::DefaultFolder() {
  return StateHome() / "log" / "traces";
}

std::filesystem::path TTraceServer::DefaultSocket() {
  return RuntimeHome() / "trace.sock";
}

void TTraceServer::Configure(const TTraceSettings& settings, const std::filesystem::path& folder) {
  std::lock_guard lock(lock_);
  settings_ = settings;
  folder_ = folder;
  if (EnsureDir(folder_, 0700)) ::chmod(folder_.c_str(), 0700);
}

TTraceSettings TTraceServer::Settings() const {
  std::lock_guard lock(lock_);
  return settings_;
}

std::filesystem::path TTraceServer::Folder() const {
  std::lock_guard lock(lock_);
  return folder_.empty() ? DefaultFolder() : folder_;
}

std::shared_ptr<TTraceInfo> TTraceServer::NewTrace(bool join, bool purge) {
  const std::filesystem::path folder = Folder();
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stem[32];
  std::strftime(stem, sizeof stem, "%Y%m%d_%H%M%S", &tm);
  if (!join) return TTraceInfo::Create(folder, stem, 1, purge);
  std::lock_guard lock(lock_);
  // Finished traces beyond a few hundred leave the list (their files stay).
  constexpr size_t kKeptFinished = 256;
  size_t finished = 0;
  for (const auto& t : traces_) finished += t->Finished();
  for (auto it = traces_.begin(); finished > kKeptFinished && it != traces_.end();) {
    if ((*it)->Finished()) {
      it = traces_.erase(it);
      --finished;
    } else {
      ++it;
    }
  }
  auto info = TTraceInfo::Create(folder, stem, static_cast<int>(traces_.size()), purge);
  if (info) traces_.push_back(info);
  return info;
}

std::vector<std::shared_ptr<TTraceInfo>> TTraceServer::Traces() const {
  std::lock_guard lock(lock_);
  return traces_;
}

std::shared_ptr<TTraceInfo> TTraceServer::Find(std::string_view name) const {
  std::lock_guard lock(lock_);
  for (const auto& t : traces_)
    if (EqualsNoCase(t->Name(), name)) return t;
  return nullptr;
}

void TTraceServer::Clear() {
  std::vector<std::shared_ptr<TTraceInfo>> gone;
  {
    std::lock_guard lock(lock_);
    gone.swap(traces_);
  }
}

int TTraceServer::RemoveOlderThan(int days) {
  const std::filesystem::path folder = Folder();
  std::error_code ec;
  const auto limit = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24) * days;
  int removed = 0;
  std::vector<std::string> live;
  for (const auto& t : Traces())
    if (!t->Finished()) live.push_back(t->Path().filename().string());
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".hst" || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (std::find(live.begin(), live.end(), path.filename().string()) != live.end()) continue;
    auto when = it->last_write_time(ec);
    if (ec || when >= limit) continue;
    if (std::filesystem::remove(path, ec)) ++removed;
  }
  return removed;
}

std::vector<uint8_t> TraceListBody(const std::vector<std::shared_ptr<TTraceInfo>>& traces) {
  std::vector<uint8_t> out;
  TValueWriter w(out);
  w.WriteListBegin();
  for (const auto& t : traces) {
    w.WriteInteger(t->Start().day);
    w.WriteInteger(t->Start().ms);
    w.WriteString(t->Name());
    const TTraceStamp end = t->End();
    w.WriteInteger(end.day);
    w.WriteInteger(end.ms);
  }
  w.WriteListEnd();
  return out;
}

// ---- TZebTrace -------------------------------------------------------------------

// The session is not touched here: it may be gone already, and its
// reference to this object is weak.
TZebTrace::~TZebTrace() {
  CloseCurrent();
}

void TZebTrace::SetZebCom(TZebComApi* session) {
  if (session_ == session) return;
  if (session_) session_->SetTrace({});
  // Nothing buffered waits for a task of the old strand.
  if (current_) current_->Flush();
  session_ = session;
  strand_ = session_ ? session_->Strand() : TZebStrand();
  if (session_) session_->SetTrace(weak_from_this());
}

void TZebTrace::SetActive(bool value) {
  if (!value) {
    CloseCurrent();
    active_ = false;
    return;
  }
  active_ = true;
  if (!current_ && Port <= 0) {
    current_ = TTraceServer::Instance().NewTrace(false, PurgeTraceFiles);
    maxBytes_ = TTraceServer::Instance().Settings().maxBytes;
    full_ = false;
  }
}

void TZebTrace::CloseCurrent() {
  if (current_) current_->Close();
  current_.reset();
  full_ = false;
}

void TZebTrace::WriteText(uint8_t kind, std::string_view text) {
  if (kind == tkHeader) pendingHeader_ = std::string(text);
  if (kind == tkText) pendingHeader_.clear();
  WriteRecord(kind, text, {}, false);
}

void TZebTrace::WriteTextArgs(uint8_t kind, std::string_view text,
                              std::span<const TTraceArg> args) {
  std::string all(text);
  for (const TTraceArg& a : args) {
    if (const auto* i = std::get_if<int32_t>(&a)) {
      all += "," + std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&a)) {
      char buf[32];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
      all += ",";
      if (ec == std::errc()) all.append(buf, end);
    } else if (const auto* s = std::get_if<std::string>(&a)) {
      all += ",'" + *s + "'";
    } else if (const auto* b = std::get_if<bool>(&a)) {
      all += *b ? ",True" : ",False";
    }
  }
  WriteRecord(kind, all, {}, false);
}

void TZebTrace::WriteData(uint8_t kind, std::span<const uint8_t> data) {
  WriteRecord(kind, {}, data, true);
}

bool TZebTrace::Append(int kind, std::string_view text, std::span<const uint8_t> data,
                       bool binary) {
  body_.clear();
  const TTraceStamp now = TraceStampNow();
  // A binary record's bytes follow the head as they are: they are written
  // from where they lie.
  if (binary)
    BuildTraceBody(body_, now, current_->Name(), ThreadId(), kind, std::span<const uint8_t>());
  else
    BuildTraceBody(body_, now, current_->Name(), ThreadId(), kind, text);
  const std::span<const uint8_t> tail = binary ? data : std::span<const uint8_t>();
  // Room is kept for the closing record, so a full trace stays under the limit.
  constexpr uint64_t kReserve = 256;
  if (current_->Bytes() + 4 + body_.size() + tail.size() + kReserve >
      static_cast<uint64_t>(maxBytes_)) {
    full_ = true;
    body_.clear();
    BuildTraceBody(body_, now, current_->Name(), ThreadId(), tkText, "Trace size limit reached");
    current_->AppendRecord(body_);
    current_->Close();
    return false;
  }
  // On the strand the record waits for the run's end: the task queued
  // first writes the run with one write, after the work in hand.
  if (!strand_ || !strand_.RunningInThisThread()) return current_->AppendRecord(body_, tail);
  if (current_->BufferRecord(body_, tail))
    strand_.Post([info = std::weak_ptr<TTraceInfo>(current_)] {
      if (auto held = info.lock()) held->Flush();
    });
  return true;
}

bool TZebTrace::WriteRecord(int kind, std::string_view text, std::span<const uint8_t> data,
                            bool binary) {
  if (!active_) return false;
  if (full_) return false;
  try {
    if (!current_) {
      current_ = TTraceServer::Instance().NewTrace(Port > 0, PurgeTraceFiles);
      if (!current_) return false;
      maxBytes_ = TTraceServer::Instance().Settings().maxBytes;
      if (!pendingHeader_.empty() && kind != tkHeader) {
        const std::string header = std::move(pendingHeader_);
        pendingHeader_.clear();
        if (!Append(tkHeader, header, {}, false) && full_) return false;
      }
    }
    return Append(kind, text, data, binary);
  } catch (const std::exception&) {
    return false;  // a record that cannot be made is dropped
  }
}

void TZebTrace::WriteFields(int kind, const THostFields& fields) {
  if (!active_ || full_) return;
  fields.SaveToStream(scratch_, HidePasswordFields());
  WriteData(static_cast<uint8_t>(kind), scratch_);
}

void TZebTrace::SessionEvent(TZebComApi& session, TSessionEvent kind) {
  if (!active_) return;
  switch (kind) {
    case ceConnecting:
      WriteText(tkHost, session.GetHost());
      break;
    case ceDisconnecting:
      WriteText(tkProfile, session.GetProfileName());
      break;
    case ceSessionConnected:
      WriteText(tkEvent, "OnConnect");
      break;
    case ceSessionConnectedFail:
      WriteText(tkEvent, "OnConnectionFail");
      WriteText(tkError, session.ErrorText());
      break;
    case ceSessionDisconnected:
      WriteText(tkEvent, "OnDisconnect");
      WriteText(tkProfile, session.GetProfileName());
      CloseCurrent();
      // A local trace ends with its connection.
      if (Port <= 0) active_ = false;
      break;
    case ceSessionState: {
      static constexpr const char* kStates[] = {"ssNoSession", "ssSscpLu", "ssLuLu"};
      const int s = static_cast<int>(session.GetSessionState());
      WriteText(tkEvent, std::string("OnSessionState, ") + (s >= 0 && s <= 2 ? kStates[s] : "?"));
      break;
    }
    case ceScreenChanged:
      WriteText(tkEvent, "OnScreenChange");
      WriteFields(tkScreen, session.Fields());
      break;
    case ceSystemLocked:
      WriteText(tkEvent, "OnSystemLock");
      break;
    case ceSystemUnLocked:
      WriteText(tkEvent, "OnSystemUnlock");
      break;
    case ceSendAid:
      WriteText(tkAid, session.AidName());
      WriteFields(tkSentFields, session.EditFields());
      break;
    default:
      break;
  }
}

}  // namespace zeb
