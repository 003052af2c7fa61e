// The embedded web file store: one immutable list of the files packed into
// the program, a newer file under the override root taking a stored file's
// place, and files that are not stored served from the override root
// through a bounded cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "uEwFileData.h"
#include "uEwProducer.h"

namespace zeb {

class EFileNotFound : public std::runtime_error {
 public:
  explicit EFileNotFound(const std::string& name) : std::runtime_error("file not found: " + name) {}
};

// The content of a file at one moment: swapped as a whole when a newer copy
// appears on disk.
struct TFileVersion {
  std::shared_ptr<const std::string> bytes;
  int64_t time = 0;  // Unix seconds (UTC)
};

class TFileEntry {
 public:
  TFileEntry(std::string key, std::string name, std::string diskName, TFileVersion version);

  const std::string& Key() const { return key_; }    // lower-case normalised name
  const std::string& Name() const { return name_; }  // stored name
  std::shared_ptr<const TFileVersion> Version() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  std::shared_ptr<const std::string> Bytes() const { return Version()->bytes; }
  int64_t Time() const { return Version()->time; }

 private:
  friend class TFileStore;
  std::string key_;
  std::string name_;
  std::string diskName_;  // relative path with '/' for the override root
  void Swap(std::shared_ptr<const TFileVersion> version) const {
    std::lock_guard lock(mutex_);
    current_ = std::move(version);
  }
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const TFileVersion> current_;
};

// Normalises a store name: "{modulepath}" dropped, '/' as '\', doubled '\'
// collapsed, no leading '\'. The key is the lower-cased result.
std::string NormaliseStoreName(std::string_view name);

class TFileList {
 public:
  TFileList() = default;
  explicit TFileList(std::vector<TFileRecord> records);
  // Parses and checks a blob; throws EBadFileData.
  static std::shared_ptr<const TFileList> FromBlob(std::string_view blob);

  const TFileEntry* Find(std::string_view name) const;
  size_t Count() const { return entries_.size(); }
  const TFileEntry& At(size_t i) const { return *entries_[i]; }

 private:
  std::vector<std::unique_ptr<TFileEntry>> entries_;
  std::unordered_map<std::string, const TFileEntry*> index_;
};

class TFileStore {
 public:
  explicit TFileStore(std::shared_ptr<const TFileList> list);
  ~TFileStore();
  TFileStore(const TFileStore&) = delete;
  TFileStore& operator=(const TFileStore&) = delete;

  // The override root, used only when it and its parent folders belong to
  // root or to this user and are not group- or world-writable, and it is not
  // a symbolic link. Returns false (and logs a warning) when it is ignored.
  bool SetOverrideRoot(const std::filesystem::path& root);
  // Development: files under dir win whenever they exist.
  void SetDevDir(const std::filesystem::path& dir);
  // Extensions (with the dot) that may be served from disk when not stored.
  void SetDiskExtensions(std::vector<std::string> extensions);

  // A stored file, its newer disk copy swapped in when there is one.
  const TFileEntry* Find(std::string_view name) const;
  // The whole content of a file, stored or on disk; throws EFileNotFound.
  std::string Text(std::string_view name) const { return *SharedText(name); }
  // The same, shared with the store instead of copied.
  std::shared_ptr<const std::string> SharedText(std::string_view name) const;

  enum class Result { Found, NotFound, Error };
  // What the static producer serves for name.
  Result Lookup(std::string_view name, TFileVersion& out) const;

  const TFileList& List() const { return *list_; }

  static constexpr size_t kMaxDiskFile = 16u << 20;
  static constexpr size_t kCacheEntries = 256;
  static constexpr size_t kCacheBytes = 32u << 20;

 private:
  struct TCached {
    std::string key;
    TFileVersion version;
    int64_t mtimeNs;
    uint64_t size;
  };
  Result ReadDisk(const std::string& relative, TFileVersion& out, int64_t* mtimeNs,
                  uint64_t* size) const;
  void SetRoot(const std::filesystem::path& root);
  void Refresh(const TFileEntry& entry) const;
  Result FromCache(const std::string& key, const std::string& relative, TFileVersion& out) const;
  bool DiskAllowed(std::string_view relative) const;

  std::shared_ptr<const TFileList> list_;
  std::filesystem::path overrideRoot_;
  int rootFd_ = -1;  // overrideRoot_ opened once (O_PATH)
  bool devMode_ = false;
  std::vector<std::string> diskExtensions_;

  mutable std::mutex cacheMutex_;
  mutable std::list<TCached> lru_;
  mutable std::unordered_map<std::string, std::list<TCached>::iterator> cacheIndex_;
  mutable size_t cacheBytes_ = 0;
};

// The static producer over a file store.
class TEwCache : public IEwProducer {
 public:
  TEwCache(std::string name, std::shared_ptr<const TFileStore> store)
      : name_(std::move(name)), store_(std::move(store)) {}
  std::string_view ServerName() const override { return name_; }
  TAnswer Produce(const TBindStrings& vars) override;

 private:
  std::string name_;
  std::shared_ptr<const TFileStore> store_;
};

}  // namespace zeb
