#include "uEwCache.h"

#include "uEwHttpDate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/uZebPaths.h"
#include "uEwLog.h"
#include "uEwMime.h"
#include "uEwText.h"

namespace zeb {
namespace {

constexpr std::string_view kModulePath = "{modulepath}";

// The name with '\' as separator, doubled '\' collapsed, "{modulepath}" and
// a leading '\' dropped; letter case kept.
std::string CanonicalName(std::string_view name) {
  if (name.substr(0, kModulePath.size()) == kModulePath) name.remove_prefix(kModulePath.size());
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '/') c = '\\';
  std::string out;
  out.reserve(slashed.size());
  for (size_t i = 0; i < slashed.size(); ++i) {
    out += slashed[i];
    if (slashed[i] == '\\' && i + 1 < slashed.size() && slashed[i + 1] == '\\') ++i;
  }
  while (!out.empty() && out.front() == '\\') out.erase(0, 1);
  return out;
}

// The relative disk path of a canonical name, or empty when a segment is
// empty, "." or "..".
std::string DiskPath(const std::string& canonical) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t end = canonical.find('\\', pos);
    std::string_view seg = std::string_view(canonical).substr(
        pos, end == std::string::npos ? std::string::npos : end - pos);
    if (seg.empty() || seg == "." || seg == "..") return {};
    if (!out.empty()) out += '/';
    out.append(seg);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

bool SafeFolder(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == getuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string NormaliseStoreName(std::string_view name) {
  return LowerAscii(CanonicalName(name));
}

TFileEntry::TFileEntry(std::string key, std::string name, std::string diskName,
                       TFileVersion version)
    : key_(std::move(key)),
      name_(std::move(name)),
      diskName_(std::move(diskName)),
      current_(std::make_shared<const TFileVersion>(std::move(version))) {}

TFileList::TFileList(std::vector<TFileRecord> records) {
  entries_.reserve(records.size());
  for (TFileRecord& record : records) {
    std::string canonical = CanonicalName(record.name);
    std::string key = LowerAscii(canonical);
    TFileVersion version{record.bytes ? record.bytes : std::make_shared<const std::string>(),
                         DosTimeToUnix(record.dosTime)};
    auto entry = std::make_unique<TFileEntry>(key, std::move(record.name), DiskPath(canonical),
                                              std::move(version));
    index_.emplace(std::move(key), entry.get());  // the first entry per key stays
    entries_.push_back(std::move(entry));
  }
}

std::shared_ptr<const TFileList> TFileList::FromBlob(std::string_view blob) {
  return std::make_shared<const TFileList>(ReadFileData(blob));
}

const TFileEntry* TFileList::Find(std::string_view name) const {
  auto it = index_.find(NormaliseStoreName(name));
  return it == index_.end() ? nullptr : it->second;
}

TFileStore::TFileStore(std::shared_ptr<const TFileList> list)
    : list_(list ? std::move(list) : std::make_shared<const TFileList>()),
      diskExtensions_{".xml", ".xsl", ".htm", ".html", ".js",
                      ".css", ".gif", ".jpg", ".png",  ".ico"} {}

TFileStore::~TFileStore() {
  if (rootFd_ >= 0) close(rootFd_);
}

void TFileStore::SetRoot(const std::filesystem::path& root) {
  if (rootFd_ >= 0) close(rootFd_);
  rootFd_ = -1;
  overrideRoot_ = root;
  if (!root.empty()) rootFd_ = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) overrideRoot_.clear();
}

bool TFileStore::SetOverrideRoot(const std::filesystem::path& root) {
  SetRoot({});
  devMode_ = false;
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0) return false;  // absent: nothing to override
  std::string why;
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    why = "is a symbolic link or not a folder";
  } else {
    std::filesystem::path p = std::filesystem::absolute(root).lexically_normal();
    for (;;) {
      struct stat ps {};
      if (stat(p.c_str(), &ps) != 0 || !SafeFolder(ps)) {
        why = "or its parent " + p.string() + " is writable by others or owned by another user";
        break;
      }
      if (p == p.root_path() || !p.has_parent_path() || p.parent_path() == p) break;
      p = p.parent_path();
    }
  }
  if (!why.empty()) {
    WebLog("warning: web override folder " + root.string() + " ignored: it " + why);
    return false;
  }
  SetRoot(root);
  return !overrideRoot_.empty();
}

void TFileStore::SetDevDir(const std::filesystem::path& dir) {
  SetRoot(dir);
  devMode_ = !overrideRoot_.empty();
}

void TFileStore::SetDiskExtensions(std::vector<std::string> extensions) {
  diskExtensions_ = std::move(extensions);
}

TFileStore::Result TFileStore::ReadDisk(const std::string& relative, TFileVersion& out,
                                        int64_t* mtimeNs, uint64_t* size) const {
  int fd = OpenBeneathAt(rootFd_, relative, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV ||
        errno == EACCES || errno == EINVAL)
      return Result::NotFound;
    WebLog("cannot open web file " + relative + ": " + std::strerror(errno));
    return Result::Error;
  }
  struct stat st {};
  Result result = Result::Found;
  if (fstat(fd, &st) != 0) {
    WebLog("cannot stat web file " + relative + ": " + std::strerror(errno));
    result = Result::Error;
  } else if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxDiskFile) {
    result = Result::NotFound;
  } else {
    int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (mtimeNs && *mtimeNs == ns && size && *size == static_cast<uint64_t>(st.st_size)) {
      close(fd);
      return Result::Found;  // unchanged: the caller keeps what it has
    }
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != bytes.size()) {
      WebLog("cannot read web file " + relative);
      result = Result::Error;
    } else {
      out.bytes = std::make_shared<const std::string>(std::move(bytes));
      out.time = st.st_mtim.tv_sec;
      if (mtimeNs) *mtimeNs = ns;
      if (size) *size = static_cast<uint64_t>(st.st_size);
    }
  }
  close(fd);
  return result;
}

void TFileStore::Refresh(const TFileEntry& entry) const {
  if (overrideRoot_.empty() || devMode_ || entry.diskName_.empty()) return;
  int fd = OpenBeneathAt(rootFd_, entry.diskName_, O_RDONLY);
  if (fd < 0) return;
  struct stat st {};
  bool newer = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
               static_cast<uint64_t>(st.st_size) <= kMaxDiskFile &&
               st.st_mtim.tv_sec >= entry.Time() + 2;
  close(fd);
  if (!newer) return;
  TFileVersion version;
  if (ReadDisk(entry.diskName_, version, nullptr, nullptr) == Result::Found && version.bytes)
    entry.Swap(std::make_shared<const TFileVersion>(std::move(version)));
}

const TFileEntry* TFileStore::Find(std::string_view name) const {
  const TFileEntry* entry = list_->Find(name);
  if (entry) Refresh(*entry);
  return entry;
}

bool TFileStore::DiskAllowed(std::string_view relative) const {
  if (relative.empty()) return false;
  std::string_view ext = FileExtension(relative);
  for (const std::string& allowed : diskExtensions_)
    if (EqualsNoCase(allowed, ext)) return true;
  return false;
}

TFileStore::Result TFileStore::FromCache(const std::string& key, const std::string& relative,
                                         TFileVersion& out) const {
  int64_t mtimeNs = -1;
  uint64_t size = 0;
  TFileVersion cached;
  {
    std::lock_guard lock(cacheMutex_);
    auto it = cacheIndex_.find(key);
    if (it != cacheIndex_.end()) {
      mtimeNs = it->second->mtimeNs;
      size = it->second->size;
      cached = it->second->version;
    }
  }
  TFileVersion fresh;
  int64_t seenNs = mtimeNs;
  uint64_t seenSize = size;
  Result result = ReadDisk(relative, fresh, &seenNs, &seenSize);
  std::lock_guard lock(cacheMutex_);
  auto it = cacheIndex_.find(key);
  if (result != Result::Found) {
    if (it != cacheIndex_.end()) {
      cacheBytes_ -= it->second->version.bytes->size();
      lru_.erase(it->second);
      cacheIndex_.erase(it);
    }
    return result;
  }
  if (!fresh.bytes) {  // unchanged on disk
    out = cached;
    if (it != cacheIndex_.end()) lru_.splice(lru_.begin(), lru_, it->second);
    if (out.bytes) return Result::Found;
    return Result::NotFound;
  }
  out = fresh;
  if (it != cacheIndex_.end()) {
    cacheBytes_ -= it->second->version.bytes->size();
    lru_.erase(it->second);
    cacheIndex_.erase(it);
  }
  if (fresh.bytes->size() <= kCacheBytes) {
    lru_.push_front(TCached{key, fresh, seenNs, seenSize});
    cacheIndex_[key] = lru_.begin();
    cacheBytes_ += fresh.bytes->size();
    while (lru_.size() > kCacheEntries || cacheBytes_ > kCacheBytes) {
      cacheBytes_ -= lru_.back().version.bytes->size();
      cacheIndex_.erase(lru_.back().key);
      lru_.pop_back();
    }
  }
  return Result::Found;
}

TFileStore::Result TFileStore::Lookup(std::string_view name, TFileVersion& out) const {
  std::string canonical = CanonicalName(name);
  if (devMode_) {
    // The disk copy wins whenever it exists; unchanged files come from the cache.
    std::string relative = DiskPath(canonical);
    if (!relative.empty()) {
      Result r = FromCache(LowerAscii(canonical), relative, out);
      if (r != Result::NotFound) return r;
    }
  }
  const TFileEntry* entry = list_->Find(canonical);
  if (entry) {
    Refresh(*entry);
    out = *entry->Version();
    return Result::Found;
  }
  if (overrideRoot_.empty() || devMode_) return Result::NotFound;
  std::string relative = DiskPath(canonical);
  if (!DiskAllowed(relative)) return Result::NotFound;
  return FromCache(LowerAscii(canonical), relative, out);
}

std::shared_ptr<const std::string> TFileStore::SharedText(std::string_view name) const {
  TFileVersion version;
  if (Lookup(name, version) != Result::Found || !version.bytes)
    throw EFileNotFound(std::string(name));
  return std::move(version.bytes);
}

TAnswer TEwCache::Produce(const TBindStrings& vars) {
  std::string_view name = vars.PathTranslated().empty() ? std::string_view(vars.Path())
                                                        : std::string_view(vars.PathTranslated());
  TFileVersion version;
  switch (store_->Lookup(name, version)) {
    case TFileStore::Result::NotFound:
      return ErrorAnswer(404, "This file does not exist.");
    case TFileStore::Result::Error:
      return ErrorAnswer(500, "This file could not be read.");
    case TFileStore::Result::Found:
      break;
  }
  TAnswer answer;
  answer.status = 200;
  answer.contentType = std::string(MimeTypeOf(vars.Path()));
  answer.body = version.bytes;
  answer.lastModified = version.time;
  answer.fromStore = true;
  // A copy the browser holds that is not older than the file: no body.
  int64_t since = ParseHttpDate(vars.Value("HTTP_IF_MODIFIED_SINCE"));
  if (since >= 0 && version.time >= 0 && version.time <= since) {
    answer.status = 304;
    answer.body.reset();
  }
  return answer;
}

}  // namespace zeb
