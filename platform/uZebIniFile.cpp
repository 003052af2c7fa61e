#include "uZebIniFile.h"
#include "platform/uZebAscii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <system_error>

#include "uZebPaths.h"
#include "uZebText.h"

namespace zeb {
namespace {

constexpr size_t npos = std::string_view::npos;

// The name of a section header line, or false when the line is none.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  size_t close = line.rfind(']');
  name = Trim(close == npos ? line : line.substr(0, close));
  return true;
}

// Splits a key=value line; false for blank lines, comments, headers and
// lines without '='.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  size_t eq = t.find('=');
  if (eq == npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// A value enclosed in a matching pair of quotes loses them.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != npos;
}

}  // namespace

TZebIniFile TZebIniFile::FromText(std::string_view text) {
  TZebIniFile ini;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    Line line;
    if (lf == npos) {
      line.text = std::string(text.substr(start));
      start = text.size();
    } else {
      size_t end = lf;
      if (end > start && text[end - 1] == '\r') --end;
      line.text = std::string(text.substr(start, end - start));
      line.eol = std::string(text.substr(end, lf + 1 - end));
      start = lf + 1;
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

TZebIniFile TZebIniFile::Load(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return {};
  std::string text;
  bool ok = fd >= 0;
  struct stat st {};
  if (ok && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) ok = false;
  while (ok) {
    char buffer[8192];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  if (fd >= 0) close(fd);
  if (!ok) {
    TZebIniFile failed;
    failed.loadFailed_ = true;
    return failed;
  }
  return FromText(text);
}

size_t TZebIniFile::FindSection(std::string_view section) const {
  section = Trim(section);
  std::string_view name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SectionName(lines_[i].text, name) && EqualsNoCase(name, section)) return i;
  return npos;
}

size_t TZebIniFile::FindKey(size_t header, std::string_view key) const {
  key = Trim(key);
  std::string_view name, k, v;
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text, name)) break;
    if (KeyValue(lines_[i].text, k, v) && EqualsNoCase(k, key)) return i;
  }
  return npos;
}

std::string TZebIniFile::DefaultEol() const {
  for (const Line& line : lines_)
    if (!line.eol.empty()) return line.eol;
  return "\r\n";
}

std::string TZebIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  size_t header = FindSection(section);
  if (header == npos) return std::string(defaultValue);
  size_t at = FindKey(header, key);
  if (at == npos) return std::string(defaultValue);
  std::string_view k, v;
  KeyValue(lines_[at].text, k, v);
  return std::string(Unquote(v));
}

std::vector<std::pair<std::string, std::string>> TZebIniFile::ReadSection(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  size_t header = FindSection(section);
  if (header == npos) return entries;
  std::string_view name, k, v;
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text, name)) break;
    if (KeyValue(lines_[i].text, k, v)) entries.emplace_back(k, Unquote(v));
  }
  return entries;
}

int TZebIniFile::ReadInteger(std::string_view section, std::string_view key,
                             int defaultValue) const {
  std::string text = ReadString(section, key, "");
  std::string_view s = text;
  if (s.empty()) return defaultValue;
  bool negative = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 20) return defaultValue;
  long long value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return defaultValue;
    value = value * base + digit;
    if (value > static_cast<long long>(INT_MAX) + 1) return defaultValue;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return defaultValue;
  return static_cast<int>(value);
}

void TZebIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || section.find(']') != npos || key.find('=') != npos ||
      key.front() == ';' || key.front() == '[')
    throw std::invalid_argument("ini: name or value does not fit on one line");

  size_t header = FindSection(section);
  if (header == npos) {
    std::string eol = DefaultEol();
    if (!lines_.empty()) {
      if (lines_.back().eol.empty()) lines_.back().eol = eol;
      if (!Trim(lines_.back().text).empty()) lines_.push_back({"", eol});
    }
    lines_.push_back({"[" + std::string(section) + "]", eol});
    lines_.push_back({std::string(key) + "=" + std::string(value), eol});
    return;
  }
  size_t at = FindKey(header, key);
  if (at != npos) {
    std::string_view k, v;
    KeyValue(lines_[at].text, k, v);
    lines_[at].text = std::string(k) + "=" + std::string(value);
    return;
  }
  // After the last key of the section, or right after its header.
  size_t last = header;
  std::string_view name, k, v;
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text, name)) break;
    if (KeyValue(lines_[i].text, k, v)) last = i;
  }
  std::string eol = DefaultEol();
  if (lines_[last].eol.empty()) lines_[last].eol = eol;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                Line{std::string(key) + "=" + std::string(value), eol});
}

std::string TZebIniFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += line.eol;
  }
  return text;
}

void TZebIniFile::Save(const std::filesystem::path& path) const {
  if (loadFailed_)
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "ini file failed to load, not saved over: " + path.string());
  std::string text = Text();
  AtomicWriteFile(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace zeb
