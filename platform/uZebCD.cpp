#include "uZebCD.h"

#include <fcntl.h>
#include <gsf/gsf.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "uZebPaths.h"
#include "uZebText.h"

namespace zeb {
namespace cd {

// libgsf and the GLib object system under it are used by one thread at a
// time: their objects are shared between elements of one tree, and GLib's own
// locks are invisible to the thread sanitizer.
std::mutex& GsfMutex() {
  static std::mutex mutex;
  return mutex;
}

// One storage or stream of the tree. An element read from a file stays in the
// file (owner + index) until it is first needed; a root opened for writing
// brings every element into memory when it opens.
struct TEntry {
  enum TKind : uint8_t { Unknown, Storage, Stream };

  std::string name;    // UTF-8, as written
  std::u16string key;  // upper-case UTF-16, for look-up and ordering
  TKind kind = Unknown;
  GsfInfile* owner = nullptr;  // the libgsf storage this element is opened from (ref held)
  int index = -1;
  GsfInput* source = nullptr;  // the element itself once opened (ref held)
  bool loaded = false;         // children (storage) or data (stream) are in memory
  std::vector<std::shared_ptr<TEntry>> children;
  std::vector<uint8_t> data;

  ~TEntry() { DropSource(); }
  void DropSource() {
    if (!source && !owner) return;
    std::lock_guard lock(GsfMutex());
    if (source) g_object_unref(source);
    if (owner) g_object_unref(owner);
    source = nullptr;
    owner = nullptr;
  }
};

struct TFile {
  std::filesystem::path path;  // empty for an image in memory
  bool writable = false;
  bool dirty = false;
  int lockFd = -1;
  uint64_t imageSize = 0;
  std::shared_ptr<TEntry> root;

  ~TFile() { Unlock(); }
  void Unlock() {
    if (lockFd >= 0) close(lockFd);  // closing the descriptor drops the flock
    lockFd = -1;
  }
};

}  // namespace cd

namespace {

using cd::TEntry;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kMaxNameUnits = 31;
// Deeper trees are refused when a file is read for writing (and never written):
// the tree is walked recursively.
constexpr int kMaxDepth = 256;

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing past U+10FFFF.
bool Utf8ToUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return true;
}

// The comparison key of the file format: every UTF-16 unit in upper case.
std::u16string UpperKey(std::u16string units) {
  for (char16_t& u : units) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    gunichar up = g_unichar_toupper(u);
    if (up <= 0xFFFF) u = static_cast<char16_t>(up);
  }
  return units;
}

// Key of a name that may be invalid UTF-8 (names read from a file): such a
// name gets a key that no valid name can match.
std::u16string KeyOf(std::string_view name, bool* valid = nullptr) {
  std::u16string units;
  bool ok = Utf8ToUtf16(name, units);
  if (valid) *valid = ok;
  if (!ok) {
    std::u16string key(1, u'\xFFFF');
    key.append(name.begin(), name.end());
    return key;
  }
  return UpperKey(std::move(units));
}

bool DirectoryOrder(const std::shared_ptr<TEntry>& a, const std::shared_ptr<TEntry>& b) {
  if (a->key.size() != b->key.size()) return a->key.size() < b->key.size();
  return a->key < b->key;
}

// Opens a file element that is still in the file. False when libgsf cannot.
bool Resolve(TEntry& e) {
  if (e.kind != TEntry::Unknown) return e.source || e.loaded;
  if (!e.owner) return false;
  std::lock_guard lock(cd::GsfMutex());
  e.source = gsf_infile_child_by_index(e.owner, e.index);
  if (!e.source) return false;
  bool storage = GSF_IS_INFILE(e.source) && gsf_infile_num_children(GSF_INFILE(e.source)) >= 0;
  e.kind = storage ? TEntry::Storage : TEntry::Stream;
  return true;
}

bool LoadChildren(TEntry& e) {
  if (e.loaded) return true;
  if (!Resolve(e) || e.kind != TEntry::Storage) return false;
  std::lock_guard lock(cd::GsfMutex());
  GsfInfile* dir = GSF_INFILE(e.source);
  int count = gsf_infile_num_children(dir);
  e.children.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    auto child = std::make_shared<TEntry>();
    const char* name = gsf_infile_name_by_index(dir, i);
    child->name = name ? name : "";
    child->key = KeyOf(child->name);
    child->owner = GSF_INFILE(g_object_ref(dir));
    child->index = i;
    e.children.push_back(std::move(child));
  }
  e.loaded = true;
  return true;
}

bool LoadData(TEntry& e, uint64_t limit) {
  if (e.loaded) return true;
  if (!Resolve(e) || e.kind != TEntry::Stream) return false;
  std::lock_guard lock(cd::GsfMutex());
  gsf_off_t size = gsf_input_size(e.source);
  // A stream can never hold more than the whole file.
  if (size < 0 || static_cast<uint64_t>(size) > limit) return false;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0 && (gsf_input_seek(e.source, 0, G_SEEK_SET) ||
                   !gsf_input_read(e.source, static_cast<size_t>(size), data.data())))
    return false;
  e.data = std::move(data);
  e.loaded = true;
  return true;
}

// Finds a child by name, ignoring letter case as the file format does.
std::shared_ptr<TEntry> FindChild(TEntry& dir, std::string_view name) {
  if (!LoadChildren(dir)) return nullptr;
  bool valid = false;
  std::u16string key = KeyOf(name, &valid);
  if (!valid) return nullptr;
  for (auto& child : dir.children)
    if (child->key == key) return child;
  return nullptr;
}

// Brings the whole tree into memory and lets go of libgsf. Returns a reason
// when an element cannot be read.
std::string Materialize(TEntry& e, uint64_t limit, int depth = 0) {
  if (depth > kMaxDepth) return "storages nested too deeply";
  if (!Resolve(e)) return "cannot open element \"" + e.name + "\"";
  if (e.kind == TEntry::Stream) {
    if (!LoadData(e, limit)) return "cannot read stream \"" + e.name + "\"";
  } else {
    if (!LoadChildren(e)) return "cannot read storage \"" + e.name + "\"";
    for (auto& child : e.children) {
      std::string reason = Materialize(*child, limit, depth + 1);
      if (!reason.empty()) return reason;
    }
  }
  e.DropSource();
  return {};
}

std::string GsfErrorText(GsfOutput* out, const char* fallback) {
  const GError* err = gsf_output_error(out);
  return err && err->message ? err->message : fallback;
}

// Writes the children of a storage (already in memory) below out.
std::string WriteChildren(GsfOutfile* out, TEntry& dir) {
  std::vector<std::shared_ptr<TEntry>> order(dir.children);
  std::stable_sort(order.begin(), order.end(), DirectoryOrder);
  for (auto& child : order) {
    GsfOutput* sub =
        gsf_outfile_new_child(out, child->name.c_str(), child->kind == TEntry::Storage);
    if (!sub) return "cannot add element \"" + child->name + "\"";
    std::string reason;
    if (child->kind == TEntry::Storage) {
      reason = WriteChildren(GSF_OUTFILE(sub), *child);
    } else if (!child->data.empty() &&
               !gsf_output_write(sub, child->data.size(), child->data.data())) {
      reason = GsfErrorText(sub, "write failed");
    }
    if (!gsf_output_close(sub) && reason.empty()) reason = GsfErrorText(sub, "close failed");
    g_object_unref(sub);
    if (!reason.empty()) return reason;
  }
  return {};
}

// The tree as compound-file bytes; throws the reason on failure.
std::vector<uint8_t> Serialize(TEntry& root) {
  std::unique_lock lock(cd::GsfMutex());
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  std::string reason = ole ? WriteChildren(ole, root) : "cannot start the file";
  if (ole) {
    if (!gsf_output_close(GSF_OUTPUT(ole)) && reason.empty())
      reason = GsfErrorText(GSF_OUTPUT(ole), "close failed");
    g_object_unref(ole);
  }
  if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
  std::vector<uint8_t> bytes;
  if (reason.empty()) {
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    gsf_off_t size = gsf_output_size(sink);
    if (data && size > 0) bytes.assign(data, data + size);
  }
  g_object_unref(sink);
  lock.unlock();
  if (!reason.empty()) throw std::runtime_error(reason);
  return bytes;
}

std::shared_ptr<TEntry> NewEntry(std::string_view name, TEntry::TKind kind) {
  auto e = std::make_shared<TEntry>();
  e->name = std::string(name);
  e->key = KeyOf(name);
  e->kind = kind;
  e->loaded = true;
  return e;
}

// Parses a compound-file image (a g_malloc'ed buffer, handed to libgsf).
// Returns the root element or throws the reason.
std::shared_ptr<TEntry> ParseImage(guint8* buffer, size_t size) {
  InitGsf();
  std::lock_guard lock(cd::GsfMutex());
  GsfInput* input = gsf_input_memory_new(buffer, static_cast<gsf_off_t>(size), TRUE);
  if (!input) {
    g_free(buffer);
    throw std::runtime_error("out of memory");
  }
  GError* err = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(input, &err);
  g_object_unref(input);
  if (!ole) {
    std::string reason = err && err->message ? err->message : "not a compound file";
    if (err) g_error_free(err);
    throw std::runtime_error(reason);
  }
  auto root = std::make_shared<TEntry>();
  root->name = "Root Entry";
  root->kind = TEntry::Storage;
  root->source = GSF_INPUT(ole);
  return root;
}

bool HasSignature(const uint8_t* data, size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// Reads a whole regular file into a g_malloc'ed buffer. Returns an errno value
// (or -1 for "not a regular file") and leaves *buffer null on failure.
int ReadWholeFile(int fd, guint8** buffer, size_t* size) {
  *buffer = nullptr;
  *size = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return -1;
  size_t want = static_cast<size_t>(st.st_size);
  guint8* data = static_cast<guint8*>(g_try_malloc(want ? want : 1));
  if (!data) return ENOMEM;
  size_t done = 0;
  while (done < want) {
    ssize_t n = read(fd, data + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = n < 0 ? errno : EIO;
      g_free(data);
      return code;
    }
    done += static_cast<size_t>(n);
  }
  *buffer = data;
  *size = want;
  return 0;
}

// Temporary copies are only ever written by a holder of the writers' lock, so
// any copy found while holding it was left by a writer that died mid-save. It
// holds profile data: remove it.
void RemoveStaleCopies(const std::filesystem::path& file) {
  std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  std::string prefix = ".";
  prefix.append(file.filename().string()).append(".tmp.");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      unlink(entry.path().c_str());
  }
}

}  // namespace

bool IsStorageFile(const std::filesystem::path& fileName) {
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  uint8_t head[sizeof kSignature];
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
            HasSignature(head, sizeof head);
  close(fd);
  return ok;
}

std::string CheckElementName(std::string_view name) {
  std::u16string units;
  if (!Utf8ToUtf16(name, units)) return "name is not valid UTF-8";
  if (units.empty()) return "name is empty";
  if (units.size() > kMaxNameUnits) return "name is longer than 31 UTF-16 units";
  for (char16_t u : units)
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'/' || u == u'\\' || u == u':' || u == u'!')
      return "name holds a character that is not allowed";
  return {};
}

// ---------------------------------------------------------------- TStorage

void TStorage::Fail(const std::string& message, int code, const std::string& reason) {
  lastResult_ = code;
  throw ECDStorageError(message + ": " + (reason.empty() ? ErrnoText(code) : reason));
}

TStorage::TStorage(std::string_view name, TStorage* parent, TStgAccess access, bool /*transacted*/,
                   bool create)
    : name_(name), parent_(parent), access_(access) {
  if (!parent) Fail("no parent storage speciified", EINVAL);
  file_ = parent->file_;
  const char* failure = create ? "storage create failed" : "storage open failed";
  if (Writable() && !parent->Writable()) Fail(failure, EACCES);
  if (!create && name.empty()) Fail("no storage name given", EINVAL);
  if (create) {
    if (std::string reason = CheckElementName(name); !reason.empty()) Fail(failure, EINVAL, reason);
  }
  std::shared_ptr<TEntry> child = FindChild(*parent->entry_, name);
  if (child && !Resolve(*child)) Fail(failure, EIO);
  if (child && child->kind != TEntry::Storage) Fail(failure, create ? EEXIST : ENOTDIR);
  if (!child) {
    if (!create) Fail(failure, ENOENT);
    if (!Writable()) Fail(failure, EACCES);
    child = NewEntry(name, TEntry::Storage);
    parent->entry_->children.push_back(child);
    file_->dirty = true;
  }
  name_ = child->name;
  entry_ = std::move(child);
}

TStorage::~TStorage() = default;

void TStorage::ListStorages(std::vector<std::string>& names) {
  if (!LoadChildren(*entry_)) {
    lastResult_ = EIO;
    throw ECompDocError("failed enumeration");
  }
  std::vector<std::shared_ptr<TEntry>> storages;
  for (auto& child : entry_->children)
    if (Resolve(*child) && child->kind == TEntry::Storage) storages.push_back(child);
  std::stable_sort(storages.begin(), storages.end(), DirectoryOrder);
  for (auto& s : storages) names.push_back(s->name);
  lastResult_ = 0;
}

void TStorage::DeleteElement(std::string_view name) {
  const char* failure = "failed to delete element";
  if (!Writable()) Fail(failure, EACCES);
  std::shared_ptr<TEntry> child = FindChild(*entry_, name);
  if (!child) Fail(failure, ENOENT);
  auto& list = entry_->children;
  list.erase(std::find(list.begin(), list.end(), child));
  file_->dirty = true;
  lastResult_ = 0;
}

void TStorage::RenameElement(std::string_view oldName, std::string_view newName) {
  const char* failure = "failed to rename element";
  if (!Writable()) Fail(failure, EACCES);
  if (std::string reason = CheckElementName(newName); !reason.empty())
    Fail(failure, EINVAL, reason);
  std::shared_ptr<TEntry> child = FindChild(*entry_, oldName);
  if (!child) Fail(failure, ENOENT);
  std::shared_ptr<TEntry> clash = FindChild(*entry_, newName);
  if (clash && clash != child) Fail(failure, EEXIST);
  child->name = std::string(newName);
  child->key = KeyOf(newName);
  file_->dirty = true;
  lastResult_ = 0;
}

// ------------------------------------------------------------ TRootStorage

TRootStorage::TRootStorage(const std::filesystem::path& fileName, TStgAccess access,
                           TStgShare /*share*/, bool /*transacted*/, bool create) {
  name_ = fileName.string();
  access_ = access;
  file_ = std::make_shared<cd::TFile>();
  file_->path = fileName;
  file_->writable = Writable();
  if (fileName.empty()) Fail("no storage name given", EINVAL);
  const char* openFailed = "root storage open failed";
  // Missing files and files of another kind: "not a storage file" when asked
  // to open, "root storage open failed" when asked to create (never replaced).
  const char* notStorage = create ? openFailed : "not a storage file";

  if (file_->writable) {
    std::filesystem::path dir = fileName.has_parent_path() ? fileName.parent_path() : ".";
    std::string lockName = ".";
    lockName.append(fileName.filename().string()).append(".lock");
    std::filesystem::path lock = dir / lockName;
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail(create ? "root storage create failed" : openFailed, errno);
    file_->lockFd = fd;
    while (flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) Fail(openFailed, errno);
  }

  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    int code = errno;
    if (code == ENOENT && create) {
      file_->root = NewEntry("Root Entry", TEntry::Storage);
      file_->dirty = true;
      entry_ = file_->root;
      return;
    }
    Fail(code == ENOENT ? notStorage : openFailed, code);
  }
  guint8* buffer = nullptr;
  size_t size = 0;
  int code = ReadWholeFile(fd, &buffer, &size);
  close(fd);
  if (code == -1) Fail(notStorage, EINVAL, "not a regular file");
  if (code != 0) Fail(openFailed, code);
  if (!HasSignature(buffer, size)) {
    g_free(buffer);
    Fail(notStorage, EINVAL, "not a compound file");
  }
  if (file_->writable && ::access(fileName.c_str(), W_OK) != 0) {
    int denied = errno;
    g_free(buffer);
    Fail(openFailed, denied);
  }
  file_->imageSize = size;
  try {
    file_->root = ParseImage(buffer, size);
  } catch (const std::runtime_error& e) {
    Fail(openFailed, EINVAL, e.what());
  }
  entry_ = file_->root;
  if (file_->writable) {
    if (std::string reason = Materialize(*file_->root, file_->imageSize); !reason.empty())
      Fail(openFailed, EIO, reason);
  }
}

TRootStorage::TRootStorage(std::span<const uint8_t> image) {
  name_ = "";
  access_ = TStgAccess::Read;
  file_ = std::make_shared<cd::TFile>();
  if (!HasSignature(image.data(), image.size()))
    Fail("not a storage file", EINVAL, "not a compound file");
  guint8* buffer = static_cast<guint8*>(g_try_malloc(image.size()));
  if (!buffer) Fail("root storage open failed", ENOMEM);
  std::memcpy(buffer, image.data(), image.size());
  file_->imageSize = image.size();
  try {
    file_->root = ParseImage(buffer, image.size());
  } catch (const std::runtime_error& e) {
    Fail("root storage open failed", EINVAL, e.what());
  }
  entry_ = file_->root;
}

TRootStorage::~TRootStorage() {
  // Storages and streams still open below keep the tree, but not the lock.
  if (file_) file_->Unlock();
}

std::vector<uint8_t> TRootStorage::SaveToBytes() {
  const char* failure = "root storage create failed";
  if (std::string reason = Materialize(*entry_, file_->imageSize); !reason.empty())
    Fail(failure, EIO, reason);
  try {
    return Serialize(*entry_);
  } catch (const std::runtime_error& e) {
    Fail(failure, EIO, e.what());
  }
}

void TRootStorage::Commit() {
  if (!file_->dirty) return;
  const char* failure = "root storage create failed";
  if (!file_->writable || file_->path.empty() || file_->lockFd < 0) Fail(failure, EBADF);
  std::vector<uint8_t> bytes = SaveToBytes();
  RemoveStaleCopies(file_->path);
  try {
    AtomicWriteFile(file_->path, bytes, 0600);
  } catch (const std::system_error& e) {
    Fail(failure, e.code().value());
  }
  file_->dirty = false;
  lastResult_ = 0;
}

// ---------------------------------------------------------- TStorageStream

TStorageStream::TStorageStream(std::string_view name, TStorage* parent, TStgAccess access,
                               bool create)
    : name_(name), access_(access) {
  const char* failure = create ? "stream create failed" : "stream open failed";
  auto fail = [&](const char* message, int code, const std::string& reason = {}) {
    lastResult_ = code;
    throw ECDStreamError(std::string(message) + ": " + (reason.empty() ? ErrnoText(code) : reason));
  };
  if (!parent) fail(failure, EINVAL);
  file_ = parent->file_;
  bool writable = access != TStgAccess::Read;
  if ((writable || create) && !parent->Writable()) fail(failure, EACCES);
  if (create && name.empty()) {
    entry_ = NewEntry("", TEntry::Stream);  // nameless: never part of the tree
    return;
  }
  if (name.empty()) fail("no stream name given", EINVAL);
  if (create) {
    if (std::string reason = CheckElementName(name); !reason.empty()) fail(failure, EINVAL, reason);
  }
  std::shared_ptr<TEntry> child = FindChild(*parent->entry_, name);
  if (child && !Resolve(*child)) fail(failure, EIO);
  if (child && child->kind != TEntry::Stream) fail(failure, create ? EEXIST : EISDIR);
  if (!child) {
    if (!create) fail(failure, ENOENT);
    child = NewEntry(name, TEntry::Stream);
    parent->entry_->children.push_back(child);
  } else if (create) {
    child->DropSource();
    child->data.clear();
    child->loaded = true;
  }
  if (create) file_->dirty = true;
  name_ = child->name;
  entry_ = std::move(child);
}

TStorageStream::~TStorageStream() = default;

bool TStorageStream::Load() {
  if (LoadData(*entry_, file_->imageSize)) return true;
  lastResult_ = EIO;
  return false;
}

int64_t TStorageStream::Read(void* buffer, int64_t count) {
  if (count < 0 || !Load()) {
    if (count < 0) lastResult_ = EINVAL;
    return 0;
  }
  const auto& data = entry_->data;
  int64_t size = static_cast<int64_t>(data.size());
  int64_t n = std::min(count, std::max<int64_t>(0, size - position_));
  if (n > 0) std::memcpy(buffer, data.data() + position_, static_cast<size_t>(n));
  position_ += n;
  lastResult_ = 0;
  return n;
}

int64_t TStorageStream::Write(const void* buffer, int64_t count) {
  if (access_ == TStgAccess::Read || !file_->writable) {
    lastResult_ = EACCES;
    return 0;
  }
  if (count < 0 || count > INT64_MAX - position_ || !Load()) {
    if (count < 0 || count > INT64_MAX - position_) lastResult_ = EINVAL;
    return 0;
  }
  auto& data = entry_->data;
  size_t end = static_cast<size_t>(position_ + count);
  try {
    if (end > data.size()) data.resize(end);
  } catch (const std::exception&) {
    lastResult_ = ENOMEM;
    return 0;
  }
  if (count > 0) std::memcpy(data.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  file_->dirty = true;
  lastResult_ = 0;
  return count;
}

int64_t TStorageStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!Load()) return -1;
  int64_t base = origin == TSeekOrigin::Beginning ? 0
                 : origin == TSeekOrigin::Current ? position_
                                                  : static_cast<int64_t>(entry_->data.size());
  if (offset > INT64_MAX - base || base + offset < 0) {
    lastResult_ = EINVAL;
    return -1;
  }
  position_ = base + offset;
  lastResult_ = 0;
  return position_;
}

int64_t TStorageStream::Size() {
  if (!Load()) return -1;
  return static_cast<int64_t>(entry_->data.size());
}

}  // namespace zeb
