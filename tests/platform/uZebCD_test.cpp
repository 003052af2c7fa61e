#include "platform/uZebCD.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace zeb;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs f and returns the message of the ECompDocError it raises ("" if none).
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const ECompDocError& e) {
    return e.what();
  }
  return "";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

#define EXPECT_RAISES(expr, prefix)                                            \
  do {                                                                         \
    std::string message_ = ErrorOf([&] { expr; });                             \
    EXPECT_TRUE(StartsWith(message_, std::string(prefix) + ": ")) << message_; \
  } while (0)

std::string ReadAll(TStorageStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.Seek(0, TSeekOrigin::Beginning);
  EXPECT_EQ(s.Read(out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
  return out;
}

class CompoundFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebcd.XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ / "t.zpf";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a file with a\b\Data (big), a\Small, and an empty storage e.
  void MakeSample() {
    TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
    TStorage a("a", &root, TStgAccess::ReadWrite, false, true);
    TStorage b("b", &a, TStgAccess::ReadWrite, false, true);
    TStorage e("e", &root, TStgAccess::ReadWrite, false, true);
    TStorageStream data("Data", &b, TStgAccess::ReadWrite, true);
    std::string big(9000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(data.Write(big.data(), 9000), 9000);
    TStorageStream small("Small", &a, TStgAccess::ReadWrite, true);
    EXPECT_EQ(small.Write("hello", 5), 5);
    root.Commit();
  }

  fs::path dir_, file_;
};

TEST_F(CompoundFileTest, CreateOnMissingFileWritesEmptyCompoundFile) {
  {
    TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
    root.Commit();
  }
  ASSERT_TRUE(IsStorageFile(file_));
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TRootStorage root(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  std::vector<std::string> names;
  root.ListStorages(names);
  EXPECT_TRUE(names.empty());
  // Only the file and the writers' lock file remain: no temporary copies.
  std::vector<std::string> entries;
  for (auto& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".t.zpf.lock", "t.zpf"}));
}

TEST_F(CompoundFileTest, RootOpenFailuresLeaveFilesUntouched) {
  const std::string plain = "not a compound file, just text\n";
  std::string fakeCfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  fakeCfb += std::string(600, '\x07');
  fs::create_directory(dir_ / "folder");
  WriteBytes(dir_ / "plain.zpf", plain);
  WriteBytes(dir_ / "broken.zpf", fakeCfb);
  WriteBytes(dir_ / "empty.zpf", "");
  fs::create_symlink(file_, dir_ / "link.zpf");

  struct Case {
    fs::path path;
    const char* withCreate;
    const char* withoutCreate;
  };
  const Case cases[] = {
      {dir_ / "missing.zpf", nullptr, "not a storage file"},
      {dir_ / "plain.zpf", "root storage open failed", "not a storage file"},
      {dir_ / "empty.zpf", "root storage open failed", "not a storage file"},
      {dir_ / "broken.zpf", "root storage open failed", "root storage open failed"},
      {dir_ / "folder", "root storage open failed", "not a storage file"},
      {dir_ / "link.zpf", "root storage open failed", "root storage open failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    std::vector<uint8_t> before =
        fs::is_regular_file(c.path) ? ReadBytes(c.path) : std::vector<uint8_t>{};
    if (c.withCreate) {
      EXPECT_RAISES(TRootStorage(c.path, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true),
                    c.withCreate);
    }
    EXPECT_RAISES(TRootStorage(c.path, TStgAccess::Read, TStgShare::DenyWrite, false, false),
                  c.withoutCreate);
    EXPECT_RAISES(TRootStorage(c.path, TStgAccess::ReadWrite, TStgShare::Exclusive, false, false),
                  c.withoutCreate);
    if (fs::is_regular_file(c.path)) {
      EXPECT_EQ(ReadBytes(c.path), before);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.zpf"));
  EXPECT_FALSE(fs::exists(file_));  // the link's target was never created
  EXPECT_RAISES(TRootStorage("", TStgAccess::Read, TStgShare::DenyWrite, false, false),
                "no storage name given");
}

TEST_F(CompoundFileTest, ReadOnlyFileIsNotRewritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  MakeSample();
  ASSERT_EQ(chmod(file_.c_str(), 0400), 0);
  EXPECT_RAISES(TRootStorage(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true),
                "root storage open failed");
  TRootStorage reader(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
}

TEST_F(CompoundFileTest, TreeSurvivesCommitAndReopen) {
  MakeSample();
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable);
    TStgAccess access = writable ? TStgAccess::ReadWrite : TStgAccess::Read;
    TRootStorage root(file_, access, TStgShare::Exclusive, false, false);
    std::vector<std::string> top;
    root.ListStorages(top);
    EXPECT_EQ(top, (std::vector<std::string>{"a", "e"}));
    TStorage a("A", &root, access, false, false);  // letter case is ignored
    EXPECT_EQ(a.Name(), "a");
    TStorage b("b", &a, access, false, false);
    TStorageStream data("data", &b, access, false);
    std::string text = ReadAll(data);
    ASSERT_EQ(text.size(), 9000u);
    EXPECT_EQ(text.substr(0, 3), "abc");
    EXPECT_EQ(text[8999], static_cast<char>('a' + 8999 % 26));
    TStorageStream small("SMALL", &a, access, false);
    EXPECT_EQ(ReadAll(small), "hello");
  }
}

TEST_F(CompoundFileTest, OpenAndCreateOfStoragesAndStreams) {
  MakeSample();
  TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, false);
  EXPECT_RAISES(TStorage("a", nullptr, TStgAccess::Read, false, false),
                "no parent storage speciified");
  EXPECT_RAISES(TStorage("", &root, TStgAccess::Read, false, false), "no storage name given");
  EXPECT_RAISES(TStorage("nothere", &root, TStgAccess::Read, false, false), "storage open failed");
  EXPECT_RAISES(TStorageStream("", &root, TStgAccess::Read, false), "no stream name given");
  EXPECT_RAISES(TStorageStream("nothere", &root, TStgAccess::Read, false), "stream open failed");
  {
    // Create on an existing storage opens it and keeps what it holds.
    TStorage a("A", &root, TStgAccess::ReadWrite, false, true);
    EXPECT_EQ(a.Name(), "a");
    TStorageStream small("Small", &a, TStgAccess::ReadWrite, false);
    EXPECT_EQ(ReadAll(small), "hello");
    // A storage and a stream never take each other's place.
    EXPECT_RAISES(TStorage("small", &a, TStgAccess::ReadWrite, false, true),
                  "storage create failed");
    EXPECT_RAISES(TStorageStream("B", &a, TStgAccess::ReadWrite, true), "stream create failed");
    EXPECT_RAISES(TStorage("small", &a, TStgAccess::Read, false, false), "storage open failed");
    EXPECT_RAISES(TStorageStream("b", &a, TStgAccess::Read, false), "stream open failed");
  }
  {
    // Create on an existing stream starts it empty.
    TStorage a("a", &root, TStgAccess::ReadWrite, false, true);
    TStorageStream small("small", &a, TStgAccess::ReadWrite, true);
    EXPECT_EQ(small.Size(), 0);
    EXPECT_EQ(small.Name(), "Small");
  }
  root.Commit();
  TRootStorage reader(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  TStorage a("a", &reader, TStgAccess::Read, false, false);
  TStorageStream small("Small", &a, TStgAccess::Read, false);
  EXPECT_EQ(small.Size(), 0);
  // A reader creates nothing.
  EXPECT_RAISES(TStorage("new", &reader, TStgAccess::ReadWrite, false, true),
                "storage create failed");
  EXPECT_RAISES(TStorageStream("new", &a, TStgAccess::ReadWrite, true), "stream create failed");
}

TEST_F(CompoundFileTest, ElementNamesAreCheckedBeforeTheyReachTheFile) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {std::string(31, 'n'), true},
      {std::string(32, 'n'), false},
      {std::string(29, 'n') + emoji, true},
      {std::string(30, 'n') + emoji, false},
      {std::string(31, '\0') + "", false},
      {"\xC3\xA9t\xC3\xA9", true},  // "été"
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a!b", false},
      {"tab\there", false},
      {"del\x7F", false},
      {"bad\xC3", false},
      {"\xC0\xAF", false},
      {"", false},
  };
  TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckElementName(c.name).empty(), c.ok);
    if (c.ok) {
      TStorage s(c.name, &root, TStgAccess::ReadWrite, false, true);
      TStorageStream t(c.name, &s, TStgAccess::ReadWrite, true);
    } else {
      EXPECT_RAISES(TStorage(c.name, &root, TStgAccess::ReadWrite, false, true),
                    "storage create failed");
      // (An empty name with create asks for a nameless scratch stream.)
      if (!c.name.empty()) {
        EXPECT_RAISES(TStorageStream(c.name, &root, TStgAccess::ReadWrite, true),
                      "stream create failed");
      }
    }
  }
  root.Commit();
  TRootStorage reader(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  std::vector<std::string> names;
  reader.ListStorages(names);
  // Upper-case 'N' (0x4E) sorts before the emoji's first unit (0xD83D).
  EXPECT_EQ(names, (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", std::string(31, 'n'),
                                             std::string(29, 'n') + emoji}));
}

TEST_F(CompoundFileTest, ListingShowsStoragesInDirectoryOrder) {
  TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
  for (const char* name : {"bb", "Zz", "c", "A", "\xC3\xA9", "aaa"})
    TStorage(name, &root, TStgAccess::ReadWrite, false, true);
  TStorageStream("S", &root, TStgAccess::ReadWrite, true);
  TStorageStream("Current", &root, TStgAccess::ReadWrite, true);
  // Shorter names first, then by upper-case UTF-16 units ("É" is U+00C9).
  const std::vector<std::string> expected{"A", "c", "\xC3\xA9", "bb", "Zz", "aaa"};
  std::vector<std::string> names{"kept"};
  root.ListStorages(names);
  EXPECT_EQ(names.front(), "kept");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), expected);
  // Creating another spelling of an existing name adds nothing.
  TStorage("ZZ", &root, TStgAccess::ReadWrite, false, true);
  root.Commit();
  TRootStorage reader(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  names.clear();
  reader.ListStorages(names);
  EXPECT_EQ(names, expected);
}

TEST_F(CompoundFileTest, DeleteAndRenameElements) {
  MakeSample();
  TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, false);
  TStorage a("a", &root, TStgAccess::ReadWrite, false, false);
  EXPECT_RAISES(a.DeleteElement("gone"), "failed to delete element");
  EXPECT_RAISES(a.RenameElement("gone", "x"), "failed to rename element");
  EXPECT_RAISES(a.RenameElement("b", "SMALL"), "failed to rename element");
  EXPECT_RAISES(a.RenameElement("b", "x/y"), "failed to rename element");
  a.RenameElement("b", "B");  // another spelling of itself
  a.RenameElement("small", "Tiny");
  root.DeleteElement("E");
  root.Commit();

  TRootStorage reader(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  std::vector<std::string> names;
  reader.ListStorages(names);
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  TStorage ra("a", &reader, TStgAccess::Read, false, false);
  names.clear();
  ra.ListStorages(names);
  EXPECT_EQ(names, std::vector<std::string>{"B"});
  TStorageStream tiny("tiny", &ra, TStgAccess::Read, false);
  EXPECT_EQ(ReadAll(tiny), "hello");
  EXPECT_RAISES(ra.DeleteElement("B"), "failed to delete element");
}

TEST_F(CompoundFileTest, StreamReadWriteAndSeek) {
  TRootStorage root(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, true);
  TStorageStream s("s", &root, TStgAccess::ReadWrite, true);
  EXPECT_EQ(s.Write("abcdef", 6), 6);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::End), 4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::Beginning), -1);
  EXPECT_EQ(s.Seek(2, TSeekOrigin::Beginning), 2);
  EXPECT_EQ(s.Seek(1, TSeekOrigin::Current), 3);
  EXPECT_EQ(s.Write("XY", 2), 2);
  EXPECT_EQ(ReadAll(s), "abcXYf");
  EXPECT_EQ(s.Seek(8, TSeekOrigin::Beginning), 8);  // past the end: a write fills the gap
  EXPECT_EQ(s.Write("!", 1), 1);
  EXPECT_EQ(ReadAll(s), std::string("abcXYf\0\0!", 9));

  TStorageStream readOnly("s", &root, TStgAccess::Read, false);
  EXPECT_EQ(readOnly.Write("z", 1), 0);
  EXPECT_NE(readOnly.LastResult(), 0);
  // A nameless stream lives in memory only.
  TStorageStream scratch("", &root, TStgAccess::ReadWrite, true);
  EXPECT_EQ(scratch.Write("tmp", 3), 3);
  root.Commit();
  TRootStorage reader(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  TStorageStream back("s", &reader, TStgAccess::Read, false);
  EXPECT_EQ(back.Size(), 9);
}

TEST_F(CompoundFileTest, WritersHoldTheLockAndReadersKeepTheirView) {
  MakeSample();
  const fs::path lock = dir_ / ".t.zpf.lock";
  auto lockIsFree = [&] {
    int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
  };
  TRootStorage before(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  TStorage beforeA("a", &before, TStgAccess::Read, false, false);
  {
    TRootStorage writer(file_, TStgAccess::ReadWrite, TStgShare::Exclusive, false, false);
    EXPECT_FALSE(lockIsFree());
    TStorage a("a", &writer, TStgAccess::ReadWrite, false, false);
    TStorageStream small("Small", &a, TStgAccess::ReadWrite, true);
    small.Write("changed", 7);
    writer.Commit();
    EXPECT_FALSE(lockIsFree());
  }
  EXPECT_TRUE(lockIsFree());
  // A reader opened before the commit still sees the old file whole.
  TStorageStream oldSmall("Small", &beforeA, TStgAccess::Read, false);
  EXPECT_EQ(ReadAll(oldSmall), "hello");
  TRootStorage after(file_, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  TStorage afterA("a", &after, TStgAccess::Read, false, false);
  TStorageStream newSmall("Small", &afterA, TStgAccess::Read, false);
  EXPECT_EQ(ReadAll(newSmall), "changed");
}

TEST_F(CompoundFileTest, ImagesInMemoryReadLikeFiles) {
  MakeSample();
  std::vector<uint8_t> bytes = ReadBytes(file_);
  TRootStorage image(bytes);
  TStorage a("a", &image, TStgAccess::Read, false, false);
  TStorageStream small("Small", &a, TStgAccess::Read, false);
  EXPECT_EQ(ReadAll(small), "hello");
  // Writing the image again gives a file with the same tree.
  std::vector<uint8_t> again = image.SaveToBytes();
  TRootStorage copy(again);
  TStorage b("b", &a, TStgAccess::Read, false, false);
  TStorage copyA("a", &copy, TStgAccess::Read, false, false);
  TStorage copyB("b", &copyA, TStgAccess::Read, false, false);
  TStorageStream d1("Data", &b, TStgAccess::Read, false),
      d2("Data", &copyB, TStgAccess::Read, false);
  EXPECT_EQ(ReadAll(d1), ReadAll(d2));
  const std::string text = "plain";
  EXPECT_RAISES(TRootStorage(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
                "not a storage file");
}

}  // namespace
