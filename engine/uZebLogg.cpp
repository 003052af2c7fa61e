#include "uZebLogg.h"
#include "platform/uZebText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zeb {
namespace {

constexpr std::string_view kEol = "\r\n";
constexpr size_t kRuleWidth = 77;

timespec SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

unsigned SystemThreadId() {
  thread_local const unsigned id = static_cast<unsigned>(gettid());
  return id;
}

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

void AppendRule(std::string& out) {
  out.append(kRuleWidth, '=');
  out.append(kEol);
}

// One row of the dump: an 8-character address column, 16 byte columns and
// 16 character columns. Cells past the end of the data are blank.
void AppendRow(std::string& out, uint32_t offset, std::span<const uint8_t> row,
               const TEbcdicToAnsi* table) {
  char line[kRuleWidth];
  char* p = line;
  for (int shift = 28; shift >= 0; shift -= 4)
    *p++ = HexDigit((offset >> shift) & 0xF, THexCase::Upper);
  *p++ = ' ';
  *p++ = '|';
  for (size_t i = 0; i < 16; ++i) {
    *p++ = ' ';
    if (i < row.size()) {
      *p++ = HexDigit(row[i] >> 4, THexCase::Upper);
      *p++ = HexDigit(row[i], THexCase::Upper);
    } else {
      *p++ = ' ';
      *p++ = ' ';
    }
  }
  *p++ = ' ';
  *p++ = '|';
  *p++ = ' ';
  for (size_t i = 0; i < 16; ++i) {
    if (i < row.size()) {
      uint8_t c = table ? (*table)[row[i]] : row[i];
      *p++ = c < 0x20 ? '.' : static_cast<char>(c);
    } else {
      *p++ = ' ';
    }
  }
  out.append(line, p);
  out.append(kEol);
}

}  // namespace

TLogClock TLogClock::System() {
  return TLogClock{&SystemNow, &SystemThreadId};
}

CLogg::CLogg(int level) : clock_(TLogClock::System()), level_(level) {}

CLogg::~CLogg() {
  CloseLocked();
}

void CLogg::SetFileName(std::string name) {
  std::lock_guard lock(mutex_);
  SetFileNameLocked(std::move(name));
}

void CLogg::SetFileNameLocked(std::string name) {
  fileName_ = std::move(name);
  if (fd_ >= 0) {
    CloseLocked();
    OpenLocked();
  }
}

std::string CLogg::FileName() const {
  std::lock_guard lock(mutex_);
  return fileName_;
}

void CLogg::SetLevel(int level) {
  int old;
  bool open;
  {
    std::lock_guard lock(mutex_);
    old = level_.exchange(level);
    open = fd_ >= 0;
  }
  if (!open) return;
  Log(1, "Cambio de Nivel de Level");
  Log(1, "Level anterior: " + std::to_string(old));
  Log(1, "Level nuevo   : " + std::to_string(level));
}

void CLogg::AppendStamp(std::string& out, const tm& local, long millis, unsigned thread) {
  out.append("T:");
  AppendTwoDigits(out, local.tm_hour);
  out.push_back('.');
  AppendTwoDigits(out, local.tm_min);
  out.push_back('.');
  AppendTwoDigits(out, local.tm_sec);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + millis / 100 % 10));
  AppendTwoDigits(out, static_cast<int>(millis % 100));
  out.append(" I:");
  thread %= 100000;
  for (unsigned div = 10000; div > 0; div /= 10)
    out.push_back(static_cast<char>('0' + thread / div % 10));
  out.push_back(' ');
}

void CLogg::AppendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out.append("\\x");
      out.push_back(HexDigit(c >> 4, THexCase::Upper));
      out.push_back(HexDigit(c, THexCase::Upper));
    } else {
      out.push_back(ch);
    }
  }
}

std::string CLogg::StampedLine(std::string_view text, tm& local) const {
  timespec now = clock_.now();
  localtime_r(&now.tv_sec, &local);
  std::string line;
  line.reserve(24 + text.size() + 2);
  AppendStamp(line, local, now.tv_nsec / 1000000, clock_.threadId());
  AppendEscaped(line, text);
  return line;
}

void CLogg::Log(int level, std::string_view text) {
  if (Level() < level) return;
  tm local{};
  std::string line = StampedLine(text, local);
  line.append(kEol);
  WriteLocked(line, &local);
}

void CLogg::AppendDumpFrame(std::string& out, std::string_view stampedTitle,
                            std::span<const uint8_t> data, const TEbcdicToAnsi* table) {
  out.reserve(out.size() + (6 + (data.size() + 15) / 16) * (kRuleWidth + 2) + stampedTitle.size());
  AppendRule(out);
  out.append(stampedTitle);
  out.append(kEol);
  AppendRule(out);
  out.append("ADDRESS  |");
  for (int i = 0; i < 16; ++i) {
    out.push_back(' ');
    out.push_back('0');
    out.push_back(HexDigit(i, THexCase::Upper));
  }
  out.append(" | ");
  out.append("0123456789ABCDEF");
  out.append(kEol);
  AppendRule(out);
  for (size_t offset = 0; offset < data.size(); offset += 16)
    AppendRow(out, static_cast<uint32_t>(offset),
              data.subspan(offset, std::min<size_t>(16, data.size() - offset)), table);
  AppendRule(out);
  out.append(kEol);
}

void CLogg::Dump(int level, std::string_view title, std::span<const uint8_t> data,
                 const TEbcdicToAnsi* ebcdicToAnsi) {
  if (Level() < level) return;
  tm local{};
  std::string stamped = StampedLine(title, local);
  std::string frame;
  AppendDumpFrame(frame, stamped, data, ebcdicToAnsi);
  WriteLocked(frame, nullptr);
}

void CLogg::CheckDateLocked(const tm&) {}

void CLogg::WriteLocked(std::string_view bytes, const tm* local) {
  std::lock_guard lock(mutex_);
  if (local) CheckDateLocked(*local);
  if (fd_ < 0 && !OpenLocked()) return;
  // One write per line or frame: with O_APPEND the kernel keeps writers of
  // other processes from cutting into it.
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool CLogg::OpenLocked() {
  if (fd_ >= 0) return true;
  if (Level() <= 0 || fileName_.empty()) return false;
  fd_ = open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd_ >= 0;
}

void CLogg::CloseLocked() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool CLogg::IsOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

void CLogg::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

CFechaLogg::CFechaLogg(int level, std::string extension, std::string prefix, std::string folder,
                       TLogClock clock)
    : CLogg(level),
      extension_(std::move(extension)),
      prefix_(std::move(prefix)),
      folder_(std::move(folder)) {
  SetClock(clock);
  timespec now = clock.now();
  tm local{};
  localtime_r(&now.tv_sec, &local);
  year_ = local.tm_year;
  yday_ = local.tm_yday;
  SetFileName(DatedName(folder_, prefix_, extension_, local));
}

std::string CFechaLogg::DatedName(std::string_view folder, std::string_view prefix,
                                  std::string_view extension, const tm& local) {
  std::string name(folder);
  if (!name.empty() && name.back() != '/') name.push_back('/');
  name.append(prefix);
  AppendTwoDigits(name, local.tm_mday);
  AppendTwoDigits(name, local.tm_mon + 1);
  AppendTwoDigits(name, local.tm_year % 100);
  name.push_back('.');
  name.append(extension);
  return name;
}

void CFechaLogg::CheckDateLocked(const tm& local) {
  // Only a later day moves the file: a line stamped just before midnight and
  // written just after another thread's first line of the new day stays in
  // the new file instead of switching back.
  if (local.tm_year < year_ || (local.tm_year == year_ && local.tm_yday <= yday_)) return;
  year_ = local.tm_year;
  yday_ = local.tm_yday;
  SetFileNameLocked(DatedName(folder_, prefix_, extension_, local));
}

}  // namespace zeb
