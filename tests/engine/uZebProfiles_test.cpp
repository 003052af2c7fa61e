#include "engine/uZebProfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "FileHelpers.h"
#include "platform/uZebCD.h"

namespace fs = std::filesystem;
using namespace zeb;

namespace {

using test::Bytes;
using test::ErrorOf;
using test::ReadFile;

#define EXPECT_RAISES(expr, prefix)                       \
  do {                                                    \
    std::string message_ = ErrorOf([&] { expr; });        \
    EXPECT_EQ(message_.rfind(prefix, 0), 0u) << message_; \
  } while (0)

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The raw bytes of a stream, read with the file layer.
std::vector<uint8_t> RawStream(const fs::path& file, const std::vector<std::string>& path,
                               const std::string& stream) {
  TRootStorage root(file, TStgAccess::Read, TStgShare::DenyWrite, false, false);
  std::vector<std::unique_ptr<TStorage>> levels;
  TStorage* at = &root;
  for (const auto& part : path) {
    levels.push_back(std::make_unique<TStorage>(part, at, TStgAccess::Read, false, false));
    at = levels.back().get();
  }
  TStorageStream s(stream, at, TStgAccess::Read, false);
  std::vector<uint8_t> out(static_cast<size_t>(s.Size()));
  s.Read(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

class ProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebprof.XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    data_ = home_ / "data" / "zebsrv";
    file_ = data_ / "profiles" / "t.zpf";
    store_.SetFileName("t.zpf");
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path home_, data_, file_;
  TZebProfiles store_;
};

TEST_F(ProfilesTest, SaveLoadAndCurrentRoundTrip) {
  const std::vector<uint8_t> conn = Bytes("HOST=mvs1;PORT=23;PWD=secret\0tail");
  store_.SaveProfile("Zeb3270E", "Prod", conn);
  store_.SaveProfile("Zeb3270E", "Test", Bytes(""));
  store_.SetCurrentProfile("Zeb3270E", "Prod");
  EXPECT_EQ(store_.LoadProfile("Zeb3270E", "Prod"), conn);
  EXPECT_EQ(store_.LoadProfile("zeb3270e", "PROD"), conn);  // letter case is ignored
  EXPECT_TRUE(store_.LoadProfile("Zeb3270E", "Test").empty());
  EXPECT_EQ(store_.GetCurrentProfile("Zeb3270E"), "Prod");
  EXPECT_EQ(store_.ListProfiles("Zeb3270E"), (std::vector<std::string>{"Prod", "Test"}));
  EXPECT_EQ(RawStream(file_, {"Default", "Zeb3270E"}, "Current"), Bytes("Prod"));

  // Saving again replaces the data whole.
  store_.SaveProfile("Zeb3270E", "Prod", Bytes("short"));
  EXPECT_EQ(store_.LoadProfile("Zeb3270E", "Prod"), Bytes("short"));

  // Profile data holds passwords: private file and folders.
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_EQ(ModeOf(data_ / "profiles"), 0700u);
  EXPECT_EQ(ModeOf(data_), 0700u);

  // Another key is another tree.
  store_.SetKey("Other");
  EXPECT_TRUE(store_.ListProfiles("Zeb3270E").empty());
  EXPECT_EQ(store_.GetCurrentProfile("Zeb3270E"), "");
}

TEST_F(ProfilesTest, MissingFileSectionAndProfile) {
  EXPECT_TRUE(store_.ListProfiles("Zeb3270E").empty());
  EXPECT_EQ(store_.GetCurrentProfile("Zeb3270E"), "");
  EXPECT_RAISES(store_.LoadProfile("Zeb3270E", "Prod"), "not a storage file: ");
  store_.SetCurrentProfile("Zeb3270E", "Prod");  // no file: nothing happens
  EXPECT_FALSE(fs::exists(file_));

  store_.SaveProfile("Zeb3270E", "Prod", Bytes("x"));
  EXPECT_RAISES(store_.LoadProfile("Zeb3270E", "Other"), "storage open failed: ");
  EXPECT_RAISES(store_.LoadProfile("Zeb5250", "Prod"), "storage open failed: ");
  EXPECT_TRUE(store_.ListProfiles("Zeb5250").empty());
  EXPECT_EQ(store_.GetCurrentProfile("Zeb3270E"), "");  // no Current stream yet
}

TEST_F(ProfilesTest, NonCompoundFileIsNeverReplaced) {
  fs::create_directories(file_.parent_path());
  const std::string text = "[Zeb3270E]\nProd=HOST=mvs1\n";
  std::ofstream(file_) << text;
  const std::vector<uint8_t> before = ReadFile(file_);
  EXPECT_TRUE(store_.ListProfiles("Zeb3270E").empty());
  EXPECT_EQ(store_.GetCurrentProfile("Zeb3270E"), "");
  EXPECT_RAISES(store_.LoadProfile("Zeb3270E", "Prod"), "not a storage file: ");
  EXPECT_RAISES(store_.SaveProfile("Zeb3270E", "Prod", Bytes("x")), "root storage open failed: ");
  EXPECT_RAISES(store_.DeleteProfile("Zeb3270E", "Prod"), "root storage open failed: ");
  EXPECT_RAISES(store_.RenameProfile("Zeb3270E", "Prod", "P2"), "root storage open failed: ");
  store_.SetCurrentProfile("Zeb3270E", "Prod");
  EXPECT_EQ(ReadFile(file_), before);
}

TEST_F(ProfilesTest, CurrentNameIsWindows1252CutAt255) {
  store_.SaveProfile("S", "p", Bytes("x"));
  struct Case {
    std::string name;
    std::vector<uint8_t> stored;
    std::string readBack;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC", {'C', 'a', 'f', 0xE9, ' ', 0x80}, "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"\xC2\x81\xC2\x9D",
       {0x81, 0x9D},
       "\xC2\x81\xC2\x9D"},                 // the undefined bytes keep their value
      {"\xE4\xB8\xAD!", {'?', '!'}, "?!"},  // no Windows-1252 character
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readBack);
    store_.SetCurrentProfile("S", c.name);
    EXPECT_EQ(RawStream(file_, {"Default", "S"}, "Current"), c.stored);
    EXPECT_EQ(store_.GetCurrentProfile("S"), c.readBack);
  }
  // A name that is not UTF-8 is refused and the current name stays.
  store_.SetCurrentProfile("S", "kept");
  EXPECT_RAISES(store_.SetCurrentProfile("S", "bad\xFF"), "profile name is not valid UTF-8");
  EXPECT_EQ(store_.GetCurrentProfile("S"), "kept");

  std::string longName(300, 'n');
  longName.replace(254, 2, "\xC3\xA9");  // "é" is one byte in the file
  store_.SetCurrentProfile("S", longName);
  EXPECT_EQ(RawStream(file_, {"Default", "S"}, "Current").size(), 255u);
  std::string expected(254, 'n');
  expected += "\xC3\xA9";
  EXPECT_EQ(store_.GetCurrentProfile("S"), expected);
}

TEST_F(ProfilesTest, SectionsAndNamesWithBackslashesMakeLevels) {
  store_.SaveProfile("Macros\\TSO", "Logon", Bytes("m1"));
  store_.SaveProfile("Macros", "Group\\Deep", Bytes("m2"));
  EXPECT_EQ(store_.ListProfiles("Macros"), (std::vector<std::string>{"TSO", "Group"}));
  EXPECT_EQ(store_.ListProfiles("Macros\\TSO"), std::vector<std::string>{"Logon"});
  EXPECT_EQ(store_.LoadProfile("Macros\\TSO", "Logon"), Bytes("m1"));
  EXPECT_EQ(store_.LoadProfile("Macros", "Group\\Deep"), Bytes("m2"));
  EXPECT_EQ(RawStream(file_, {"Default", "Macros", "Group", "Deep"}, "Data"), Bytes("m2"));
  // A nested profile is removed at its own level; its parent stays.
  store_.DeleteProfile("Macros", "Group\\Deep");
  EXPECT_RAISES(store_.LoadProfile("Macros", "Group\\Deep"), "storage open failed: ");
  EXPECT_TRUE(store_.ListProfiles("Macros\\Group").empty());
  // Names that cannot be storage names are refused, not cut.
  EXPECT_RAISES(store_.SaveProfile("S", std::string(32, 'x'), Bytes("x")),
                "storage create failed: ");
  EXPECT_RAISES(store_.SaveProfile("S", "a/b", Bytes("x")), "storage create failed: ");
}

TEST_F(ProfilesTest, DeleteAndRename) {
  store_.SaveProfile("S", "a", Bytes("1"));
  store_.SaveProfile("S", "b", Bytes("2"));
  store_.SetCurrentProfile("S", "b");
  store_.DeleteProfile("S", "a");  // not the current one: the current name is cleared all the same
  EXPECT_EQ(store_.ListProfiles("S"), std::vector<std::string>{"b"});
  EXPECT_EQ(store_.GetCurrentProfile("S"), "");
  store_.DeleteProfile("S", "gone");  // nothing to delete is no error

  store_.RenameProfile("S", "b", "c");
  EXPECT_EQ(store_.LoadProfile("S", "c"), Bytes("2"));
  EXPECT_RAISES(store_.RenameProfile("S", "gone", "d"), "failed to rename element: ");
  store_.SaveProfile("S", "d", Bytes("4"));
  EXPECT_RAISES(store_.RenameProfile("S", "c", "D"), "failed to rename element: ");
}

TEST_F(ProfilesTest, DeleteOnMissingFileMakesKeyAndSection) {
  store_.DeleteProfile("Zeb5250", "x");
  ASSERT_TRUE(IsStorageFile(file_));
  EXPECT_TRUE(RawStream(file_, {"Default", "Zeb5250"}, "Current").empty());
  EXPECT_TRUE(store_.ListProfiles("Zeb5250").empty());
}

TEST_F(ProfilesTest, EmptyKeyFindsAndWritesNothing) {
  store_.SaveProfile("S", "p", Bytes("x"));
  store_.SetCurrentProfile("S", "p");
  store_.SetKey("");
  EXPECT_TRUE(store_.ListProfiles("S").empty());
  EXPECT_EQ(store_.GetCurrentProfile("S"), "");
  EXPECT_RAISES(store_.SaveProfile("S", "p", Bytes("y")), "storage create failed: ");
  EXPECT_RAISES(store_.LoadProfile("S", "p"), "no storage name given: ");
}

TEST_F(ProfilesTest, LocalNamesStayBeneathTheDataFolder) {
  fs::create_directories(data_ / "sub");
  fs::create_directories(home_ / "elsewhere");
  fs::create_directory_symlink(home_ / "elsewhere", data_ / "jump");
  struct Case {
    std::string name;
    fs::path effective;  // empty: refused when set
  };
  const Case cases[] = {
      {"t.zpf", data_ / "profiles" / "t.zpf"},
      {"sub\\x.zpf", data_ / "sub" / "x.zpf"},
      {"sub/./x.zpf", data_ / "sub" / "x.zpf"},
      {(data_ / "sub" / "y.zpf").string(), data_ / "sub" / "y.zpf"},
      {"/etc/passwd", {}},
      {"..\\..\\x.zpf", {}},
      {"sub/../../x.zpf", {}},
      {(data_.string() + "/../x.zpf"), {}},
      {"..", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZebProfiles store;
    if (c.effective.empty()) {
      EXPECT_RAISES(store.SetFileName(c.name), "profile file name refused");
      EXPECT_EQ(store.FileName(), c.name);
      EXPECT_RAISES(store.SaveProfile("S", "p", Bytes("x")), "no storage name given");
    } else {
      store.SetFileName(c.name);
      EXPECT_EQ(store.EffectiveFile(), c.effective);
      store.SaveProfile("S", "p", Bytes("x"));
      EXPECT_TRUE(IsStorageFile(c.effective));
    }
  }
  // A folder on the way that is a symbolic link leads out: refused at use.
  TZebProfiles store;
  store.SetFileName("jump/x.zpf");
  EXPECT_RAISES(store.SaveProfile("S", "p", Bytes("x")), "profile file refused");
  EXPECT_RAISES(store.LoadProfile("S", "p"), "profile file refused");
  EXPECT_TRUE(store.ListProfiles("S").empty());
  EXPECT_FALSE(fs::exists(home_ / "elsewhere" / "x.zpf"));
  // So does the file itself.
  fs::create_symlink(home_ / "elsewhere" / "target.zpf", data_ / "sub" / "link.zpf");
  store.SetFileName("sub/link.zpf");
  EXPECT_RAISES(store.SaveProfile("S", "p", Bytes("x")), "root storage open failed");
  EXPECT_FALSE(fs::exists(home_ / "elsewhere" / "target.zpf"));
}

TEST_F(ProfilesTest, CutStreamNeverLoadsAsWhole) {
  std::string data(5000, 'd');
  store_.SaveProfile("S", "p", Bytes(data));
  // Make the directory claim a longer "Data" stream than its sectors hold.
  std::vector<uint8_t> bytes = ReadFile(file_);
  const char16_t name[] = u"Data";
  bool patched = false;
  for (size_t at = 512; at + 128 <= bytes.size(); at += 128) {
    if (std::memcmp(bytes.data() + at, name, 8) != 0 || bytes[at + 0x42] != 2) continue;
    uint32_t size = 5000 + 600;  // still inside the file, past the chain
    std::memcpy(bytes.data() + at + 0x78, &size, 4);
    patched = true;
  }
  ASSERT_TRUE(patched);
  std::ofstream(file_, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  EXPECT_THROW(store_.LoadProfile("S", "p"), ECompDocError);
  // A writer refuses to carry the broken stream over into a new file.
  EXPECT_RAISES(store_.SaveProfile("S", "q", Bytes("x")), "root storage open failed");
}

TEST_F(ProfilesTest, ConcurrentSavesLoseNothing) {
  store_.SaveProfile("S", "seed", Bytes("0"));
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TZebProfiles own;  // each thread its own store, one shared file
      own.SetFileName("t.zpf");
      for (int i = 0; i < kEach; ++i) {
        std::string name = "p" + std::to_string(t) + "_" + std::to_string(i);
        own.SaveProfile("S", name, Bytes(name));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::string> names = store_.ListProfiles("S");
  EXPECT_EQ(names.size(), 1u + kThreads * kEach);
  EXPECT_EQ(store_.LoadProfile("S", "p3_24"), Bytes("p3_24"));
}

}  // namespace
