// Compound files: a file holding a tree of named storages and streams, in the
// layout Windows structured storage writes (CFB, as read and written by libgsf).
//
// A TRootStorage reads the whole file when it is opened and works on a tree in
// memory; storages and streams opened inside it are views of that tree. Nothing
// reaches the disk until Commit(), which rebuilds the whole file beside the old
// one and renames it into place, so a reader always sees the old file or the
// new one, never a mix. A root opened for writing holds an exclusive flock on
// "<dir>/.<file>.lock" from opening to destruction, so two writers (threads or
// processes) take turns over the whole read-modify-write. Readers take no lock.
//
// Names are UTF-8 in this interface and UTF-16 in the file. Look-ups ignore
// letter case the way the file format does (upper-case UTF-16 comparison); an
// element keeps the spelling it was first written with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

class ECompDocError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ECDStorageError : public ECompDocError {
 public:
  using ECompDocError::ECompDocError;
};
class ECDStreamError : public ECompDocError {
 public:
  using ECompDocError::ECompDocError;
};

enum class TStgAccess { Read = 0, Write = 1, ReadWrite = 2 };
enum class TStgShare { Exclusive = 0, DenyWrite = 1, DenyRead = 2, DenyNone = 3 };
enum class TSeekOrigin { Beginning = 0, Current = 1, End = 2 };

// True when the file exists, is a regular file and starts with the
// compound-file signature.
bool IsStorageFile(const std::filesystem::path& fileName);

// Why name cannot be an element name (empty when it can): not UTF-8, longer
// than 31 UTF-16 units, or holding '/', '\\', ':', '!' or a control character.
std::string CheckElementName(std::string_view name);

namespace cd {
struct TFile;
struct TEntry;
}  // namespace cd

class TStorage {
 public:
  // Opens the storage name inside parent; with create it is made when missing.
  // Raises ECDStorageError ("no parent storage speciified", "no storage name
  // given", "storage open failed", "storage create failed").
  TStorage(std::string_view name, TStorage* parent, TStgAccess access, bool transacted,
           bool create);
  virtual ~TStorage();
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  const std::string& Name() const { return name_; }
  TStorage* Parent() const { return parent_; }
  // Last result: 0 after success, else an errno value.
  int LastResult() const { return lastResult_; }

  // Appends the names of the sub-storages (not the streams), in the order of
  // the file's directory: shorter names first, then by upper-case comparison.
  void ListStorages(std::vector<std::string>& names);
  // Removes a sub-storage or stream with everything below it.
  void DeleteElement(std::string_view name);
  void RenameElement(std::string_view oldName, std::string_view newName);

 protected:
  TStorage() = default;
  [[noreturn]] void Fail(const std::string& message, int code, const std::string& reason = {});
  bool Writable() const { return access_ != TStgAccess::Read; }

  std::string name_;
  TStorage* parent_ = nullptr;
  TStgAccess access_ = TStgAccess::Read;
  int lastResult_ = 0;
  std::shared_ptr<cd::TFile> file_;
  std::shared_ptr<cd::TEntry> entry_;

  friend class TStorageStream;
};

class TRootStorage : public TStorage {
 public:
  // Opens the compound file fileName. With create a missing file is started
  // empty (it is written by Commit); an existing file that cannot be read or is
  // no compound file raises "root storage open failed" and is left untouched.
  // Without create: "no storage name given", "not a storage file", "root
  // storage open failed". Access other than Read takes the writer lock. share
  // and transacted are accepted for the callers' sake: the lock and the whole
  // file rewrite already give exclusive, all-or-nothing writes.
  TRootStorage(const std::filesystem::path& fileName, TStgAccess access, TStgShare share,
               bool transacted, bool create);
  // Opens an image held in memory, read only.
  explicit TRootStorage(std::span<const uint8_t> image);
  ~TRootStorage() override;

  // Writes the tree back when it changed: a temporary file (mode 0600) in the
  // same folder, fsync, rename over the file, fsync of the folder. Raises
  // "root storage create failed" on failure; the old file is then unchanged.
  void Commit();
  // The whole tree as compound-file bytes.
  std::vector<uint8_t> SaveToBytes();
};

class TStorageStream {
 public:
  // Opens the stream name inside parent; with create it is made, or emptied
  // when it exists. An empty name with create gives a nameless stream that
  // disappears with this object. Raises ECDStreamError ("no stream name
  // given", "stream open failed", "stream create failed").
  TStorageStream(std::string_view name, TStorage* parent, TStgAccess access, bool create);
  virtual ~TStorageStream();
  TStorageStream(const TStorageStream&) = delete;
  TStorageStream& operator=(const TStorageStream&) = delete;

  const std::string& Name() const { return name_; }
  int LastResult() const { return lastResult_; }

  // Bytes moved, or 0 when the call fails (LastResult() tells why).
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // The new position, or -1 on failure.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  int64_t Size();

 private:
  bool Load();

  std::string name_;
  TStgAccess access_ = TStgAccess::Read;
  int lastResult_ = 0;
  int64_t position_ = 0;
  std::shared_ptr<cd::TFile> file_;
  std::shared_ptr<cd::TEntry> entry_;
};

}  // namespace zeb
