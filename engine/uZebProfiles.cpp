#include "uZebProfiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/uZebAnsiCharset.h"
#include "platform/uZebCD.h"
#include "platform/uZebPaths.h"

namespace zeb {
namespace {

constexpr size_t kMaxCurrentName = 255;

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t end = path.find('\\', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The storages opened on the way down a path; the last one is where the
// operation acts. Storages close in reverse order when this goes.
class TWalk {
 public:
  TWalk(TStorage& root, const std::vector<std::string>& parts, TStgAccess access, bool create) {
    TStorage* at = &root;
    for (const std::string& part : parts) {
      levels_.push_back(std::make_unique<TStorage>(part, at, access, false, create));
      at = levels_.back().get();
    }
    last_ = at;
  }
  ~TWalk() {
    while (!levels_.empty()) levels_.pop_back();
  }
  TStorage& Last() { return *last_; }

 private:
  std::vector<std::unique_ptr<TStorage>> levels_;
  TStorage* last_ = nullptr;
};

std::vector<std::string> SectionPath(const std::string& key, std::string_view section) {
  return SplitPath(key + "\\" + std::string(section));
}

std::vector<std::string> ProfilePath(const std::string& key, std::string_view section,
                                     std::string_view name) {
  return SplitPath(key + "\\" + std::string(section) + "\\" + std::string(name));
}

bool HasHttpPrefix(std::string_view name) {
  auto startsWith = [&](std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    return true;
  };
  return name.size() > 5 && (startsWith("HTTP:") || startsWith("HTTPS:"));
}

bool IsReadOnlyFile(const std::filesystem::path& path) {
  return !path.empty() && ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

TZebProfiles::TZebProfiles() = default;

TZebProfiles::~TZebProfiles() {
  DropTemporary();
}

void TZebProfiles::DropTemporary() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool TZebProfiles::IsUrlName(std::string_view name) {
  return HasHttpPrefix(name) && ZebHttpUrlUsable(name);
}

std::string TZebProfiles::FileName() const {
  std::lock_guard lock(mutex_);
  return fileName_;
}

std::string TZebProfiles::Key() const {
  std::lock_guard lock(mutex_);
  return key_;
}

void TZebProfiles::SetKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  key_ = std::string(key);
}

bool TZebProfiles::ReadOnly() const {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

std::filesystem::path TZebProfiles::EffectiveFile() const {
  std::lock_guard lock(mutex_);
  return effective_;
}

void TZebProfiles::SetFileName(std::string_view name) {
  if (IsUrlName(name)) {
    TFetch fetch;
    try {
      fetch.reply = ZebHttpGet(std::string(name));
    } catch (...) {
      fetch.error = std::current_exception();
    }
    SetFetchedFileName(name, fetch);
    return;
  }
  SetLocalFileName(name);
}

void TZebProfiles::SetLocalFileName(std::string_view name) {
  std::lock_guard lock(mutex_);
  fileName_ = std::string(name);
  DropTemporary();
  effective_.clear();
  relative_.clear();
  inProfilesFolder_ = false;
  readOnly_ = false;
  if (name.empty()) return;

  std::string relative;
  if (name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos) {
    if (!IsBareFileName(name)) throw EZebProfileError("profile file name refused: not a file name");
    relative = "profiles/" + std::string(name);
    inProfilesFolder_ = true;
  } else {
    // Names from Windows configurations use "\" between folders.
    std::string text(name);
    for (char& ch : text)
      if (ch == '\\') ch = '/';
    std::string_view rest(text);
    std::string dataRoot = DataHome().string() + "/";
    if (!rest.empty() && rest.front() == '/') {
      if (rest.substr(0, dataRoot.size()) != dataRoot)
        throw EZebProfileError("profile file name refused: outside the data folder");
      rest.remove_prefix(dataRoot.size());
    }
    for (size_t start = 0; start <= rest.size();) {
      size_t end = rest.find('/', start);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view part = rest.substr(start, end - start);
      if (part == ".." || part.find('\0') != std::string_view::npos)
        throw EZebProfileError("profile file name refused: outside the data folder");
      if (!part.empty() && part != ".") {
        if (!relative.empty()) relative += '/';
        relative += part;
      }
      start = end + 1;
    }
    if (relative.empty()) throw EZebProfileError("profile file name refused: not a file name");
  }
  relative_ = relative;
  effective_ = DataHome() / relative;
  readOnly_ = IsReadOnlyFile(effective_);
}

void TZebProfiles::SetFetchedFileName(std::string_view name, const TFetch& fetch) {
  std::lock_guard lock(mutex_);
  fileName_ = std::string(name);
  // Until a copy is in place the store keeps its previous file, read-only.
  readOnly_ = true;
  if (fetch.error) std::rethrow_exception(fetch.error);
  if (fetch.reply.status != 200) {
    std::string text = ZebHttpErrorText(fetch.reply.body);
    if (text.empty()) text = "HTTP status " + std::to_string(fetch.reply.status);
    throw EZebProfileError(text);
  }
  std::filesystem::path dir = RuntimeHome();
  try {
    EnsurePrivateDir(dir);
  } catch (const std::system_error& e) {
    throw EZebProfileError(std::string("the folder for the fetched profile file: ") + e.what());
  }
  std::string tmpl = (dir / "ZEBXXXXXX").string();
  int fd = mkstemp(tmpl.data());  // mode 0600
  if (fd < 0)
    throw EZebProfileError("cannot create the copy of the fetched profile file: " +
                           std::generic_category().message(errno));
  const std::vector<uint8_t>& body = fetch.reply.body;
  size_t done = 0;
  while (done < body.size()) {
    ssize_t n = write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = n < 0 ? errno : EIO;
      close(fd);
      unlink(tmpl.c_str());
      throw EZebProfileError("cannot write the copy of the fetched profile file: " +
                             std::generic_category().message(code));
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  DropTemporary();
  temporary_ = tmpl;
  effective_ = tmpl;
  relative_.clear();
  inProfilesFolder_ = false;
}

TZebProfiles::TTarget TZebProfiles::Target(bool forWriting) const {
  TTarget t;
  std::filesystem::path relative;
  {
    std::lock_guard lock(mutex_);
    t.path = effective_;
    t.readOnly = readOnly_;
    t.key = key_;
    relative = relative_;
    if (forWriting && inProfilesFolder_) EnsureDir(DataHome() / "profiles", 0700);
  }
  // A local name stays beneath the data folder: no folder on the way may be a
  // symbolic link (the file itself is opened without following one).
  std::filesystem::path folder = relative.parent_path();
  if (!folder.empty()) {
    int fd = OpenBeneath(DataHome(), folder.string(), O_PATH | O_DIRECTORY);
    if (fd < 0 && errno != ENOENT)
      throw EZebProfileError("profile file refused: " + std::generic_category().message(errno));
    if (fd >= 0) close(fd);
  }
  return t;
}

std::vector<std::string> TZebProfiles::ListProfiles(std::string_view section) const {
  std::vector<std::string> names;
  try {
    TTarget t = Target(false);
    if (!IsStorageFile(t.path)) return names;
    TRootStorage root(t.path, TStgAccess::Read, TStgShare::DenyWrite, false, false);
    TWalk walk(root, SectionPath(t.key, section), TStgAccess::Read, false);
    walk.Last().ListStorages(names);
  } catch (const std::exception&) {
    // Listing is best effort: an unreadable file lists nothing.
  }
  return names;
}

std::string TZebProfiles::GetCurrentProfile(std::string_view section) const {
  try {
    TTarget t = Target(false);
    if (!IsStorageFile(t.path)) return {};
    TRootStorage root(t.path, TStgAccess::Read, TStgShare::DenyWrite, false, false);
    TWalk walk(root, SectionPath(t.key, section), TStgAccess::Read, false);
    TStorageStream current("Current", &walk.Last(), TStgAccess::Read, false);
    char buffer[kMaxCurrentName];
    int64_t n = current.Read(buffer, sizeof buffer);
    return AnsiToUtf8(std::string_view(buffer, static_cast<size_t>(n)));
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<uint8_t> TZebProfiles::LoadProfile(std::string_view section,
                                               std::string_view name) const {
  TTarget t = Target(false);
  TRootStorage root(t.path, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  TWalk walk(root, ProfilePath(t.key, section, name), TStgAccess::Read, false);
  TStorageStream data("Data", &walk.Last(), TStgAccess::Read, false);
  int64_t size = data.Size();
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  // A cut profile must never load as if it were whole.
  if (size < 0 || data.Read(bytes.data(), size) != size)
    throw ECDStreamError("stream read error: " +
                         std::generic_category().message(data.LastResult()));
  return bytes;
}

void TZebProfiles::SaveProfile(std::string_view section, std::string_view name,
                               std::span<const uint8_t> data) {
  TTarget t = Target(true);
  if (t.readOnly) return;
  TRootStorage root(t.path, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
  {
    TWalk walk(root, ProfilePath(t.key, section, name), TStgAccess::ReadWrite, true);
    TStorageStream stream("Data", &walk.Last(), TStgAccess::ReadWrite, true);
    auto size = static_cast<int64_t>(data.size());
    if (stream.Write(data.data(), size) != size)
      throw ECDStreamError("stream write error: " +
                           std::generic_category().message(stream.LastResult()));
  }
  root.Commit();
}

void TZebProfiles::SetCurrentProfile(std::string_view section, std::string_view name) {
  TTarget t = Target(true);
  if (t.readOnly || !IsStorageFile(t.path)) return;
  // The name is kept in the local character set; what it lacks becomes '?'.
  std::optional<std::string> ansi = Utf8ToAnsi(name);
  if (!ansi) throw EZebProfileError("profile name is not valid UTF-8");
  if (ansi->size() > kMaxCurrentName) ansi->resize(kMaxCurrentName);
  TRootStorage root(t.path, TStgAccess::ReadWrite, TStgShare::Exclusive, false, false);
  {
    TWalk walk(root, SectionPath(t.key, section), TStgAccess::ReadWrite, true);
    TStorageStream stream("Current", &walk.Last(), TStgAccess::ReadWrite, true);
    const std::string& bytes = *ansi;
    auto size = static_cast<int64_t>(bytes.size());
    if (stream.Write(bytes.data(), size) != size)
      throw ECDStreamError("stream write error: " +
                           std::generic_category().message(stream.LastResult()));
  }
  root.Commit();
}

void TZebProfiles::DeleteProfile(std::string_view section, std::string_view name) {
  TTarget t = Target(true);
  {
    TRootStorage root(t.path, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
    TWalk walk(root, SectionPath(t.key, section), TStgAccess::ReadWrite, true);
    // A name with "\" lives further down: open its folders (without making
    // them) and remove the last level. A profile that is not there is no error.
    try {
      std::vector<std::string> parts = SplitPath(name);
      std::string last = parts.back();
      parts.pop_back();
      TWalk inner(walk.Last(), parts, TStgAccess::ReadWrite, false);
      inner.Last().DeleteElement(last);
    } catch (const ECompDocError&) {
    }
    root.Commit();
  }
  SetCurrentProfile(section, "");
}

void TZebProfiles::RenameProfile(std::string_view section, std::string_view oldName,
                                 std::string_view newName) {
  TTarget t = Target(true);
  TRootStorage root(t.path, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
  {
    TWalk walk(root, SectionPath(t.key, section), TStgAccess::ReadWrite, true);
    walk.Last().RenameElement(oldName, newName);
  }
  root.Commit();
}

}  // namespace zeb
