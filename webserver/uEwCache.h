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

class FileNotFound : public std::runtime_error {
 public:
  explicit FileNotFound(const std::string& name) : std::runtime_error("file not found: " + name) {}
};

// The content of a file at one moment: swapped as a whole when a newer copy
// appears on disk.
struct TFileVersion {
  std::shared_ptr<const std::string> bytes;
  int64_t time = 0;  // Unix seconds (UTC)
};

class FileEntry {
 public:
  FileEntry(std::string key, std::string name, std::string diskName, TFileVersion version);

  const std::string& key() const { return key_; }    // lower-case normalised name
  const std::string& name() const { return name_; }  // stored name
  std::shared_ptr<const TFileVersion> version() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  std::shared_ptr<const std::string> bytes() const { return version()->bytes; }
  int64_t time() const { return version()->time; }

 private:
  friend class FileStore;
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

class FileList {
 public:
  FileList() = default;
  explicit FileList(std::vector<TFileRecord> records);
  // Parses and checks a blob; throws EBadFileData.
  static std::shared_ptr<const FileList> FromBlob(std::string_view blob);

  const FileEntry* Find(std::string_view name) const;
  size_t size() const { return entries_.size(); }
  const FileEntry& at(size_t i) const { return *entries_[i]; }

 private:
  std::vector<std::unique_ptr<FileEntry>> entries_;
  std::unordered_map<std::string, const FileEntry*> index_;
};

class FileStore {
 public:
  explicit FileStore(std::shared_ptr<const FileList> list);
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  // The override root, used only when it and its parent folders belong to
  // root or to this user and are not group- or world-writable, and it is not
  // a symbolic link. Returns false (and logs a warning) when it is ignored.
  bool SetOverrideRoot(const std::filesystem::path& root);
  // Development: files under dir win whenever they exist.
  void SetDevDir(const std::filesystem::path& dir);
  // Extensions (with the dot) that may be served from disk when not stored.
  void SetDiskExtensions(std::vector<std::string> extensions);

  // A stored file, its newer disk copy swapped in when there is one.
  const FileEntry* Find(std::string_view name) const;
  // The whole content of a file, stored or on disk; throws FileNotFound.
  std::string Text(std::string_view name) const;

  enum class Result { Found, NotFound, Error };
  // What the static producer serves for name.
  Result Lookup(std::string_view name, TFileVersion& out) const;

  const FileList& list() const { return *list_; }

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
  void Refresh(const FileEntry& entry) const;
  Result FromCache(const std::string& key, const std::string& relative, TFileVersion& out) const;
  bool DiskAllowed(std::string_view relative) const;

  std::shared_ptr<const FileList> list_;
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
  TEwCache(std::string name, std::shared_ptr<const FileStore> store)
      : name_(std::move(name)), store_(std::move(store)) {}
  std::string_view serverName() const override { return name_; }
  Answer produce(const TBindStrings& vars) override;

 private:
  std::string name_;
  std::shared_ptr<const FileStore> store_;
};

}  // namespace zeb
