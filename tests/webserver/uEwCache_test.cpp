#include "webserver/uEwCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempRoot.h"
#include "platform/uZebPaths.h"

namespace zeb {
namespace {

using test::TempRoot;
constexpr int32_t kDos2002 = 0x2D86A528;  // 2002-12-06 20:41:16 UTC
constexpr int64_t kUnix2002 = 1039207276;

std::shared_ptr<const TFileList> MakeList(
    std::initializer_list<std::pair<const char*, const char*>> files) {
  std::vector<TFileRecord> records;
  for (const auto& [name, bytes] : files)
    records.push_back({name, kDos2002, std::make_shared<const std::string>(bytes)});
  return std::make_shared<const TFileList>(std::move(records));
}

TEST(FileStoreNames, OneEntryWhateverTheSpelling) {
  TFileStore store(MakeList({{"{modulepath}images\\sid1.gif", "GIF"},
                             {"{modulepath}IMAGES\\SID1.GIF", "second copy"},
                             {"{modulepath}baseconn.xml", "<x/>"}}));
  const char* spellings[] = {
      "{modulepath}images\\sid1.gif",       "images/sid1.gif",  "/images/SID1.gif",
      "{modulepath}\\\\images\\\\sid1.gif", "Images\\Sid1.Gif", "{modulepath}/images/sid1.gif"};
  for (const char* name : spellings) {
    const TFileEntry* entry = store.Find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(*entry->Bytes(), "GIF") << name;  // the first copy wins
    EXPECT_EQ(entry->Time(), kUnix2002);
    EXPECT_EQ(entry->Name(), "{modulepath}images\\sid1.gif");
  }
  EXPECT_EQ(store.Find("images/sid2.gif"), nullptr);
  EXPECT_EQ(store.Text("BaseConn.xml"), "<x/>");
  EXPECT_THROW(store.Text("basescrn.xml"), EFileNotFound);
}

TEST(FileStoreProducer, AnswersByStatus) {
  auto store = std::make_shared<TFileStore>(
      MakeList({{"{modulepath}empty.htm", ""}, {"{modulepath}a.css", "b{}"}}));
  TEwCache producer("halvern3", store);
  auto answer = [&](const char* path) {
    TRequestHead head;
    head.method = "GET";
    head.target = path;
    TBindStrings vars;
    EXPECT_EQ(BuildBindStrings(head, "u", vars), 0);
    return producer.Produce(vars);
  };
  TAnswer empty = answer("/empty.htm");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.BodySize(), 0u);
  EXPECT_TRUE(empty.fromStore);
  TAnswer css = answer("/A.CSS");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.contentType, "text/css");
  EXPECT_EQ(css.lastModified, kUnix2002);
  EXPECT_EQ(css.body.get(), store->Find("a.css")->Bytes().get());  // shared, not copied
  EXPECT_EQ(answer("/missing.htm").status, 404);
}

class OverrideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TFileStore>(MakeList({{"{modulepath}index.htm", "embedded"}}));
    if (!store_->SetOverrideRoot(root_.path()))
      GTEST_SKIP() << "the build folder's parents are writable by others";
  }
  TempRoot root_{"override"};
  std::unique_ptr<TFileStore> store_;
};

TEST_F(OverrideTest, OnlyAFileTwoSecondsNewerReplacesTheStoredOne) {
  const std::pair<int64_t, bool> cases[] = {
      {kUnix2002 - 100, false}, {kUnix2002, false}, {kUnix2002 + 1, false}, {kUnix2002 + 2, true}};
  for (const auto& [mtime, replaced] : cases) {
    TFileStore store(MakeList({{"{modulepath}index.htm", "embedded"}}));
    ASSERT_TRUE(store.SetOverrideRoot(root_.path()));
    root_.Write("index.htm", "from disk", mtime);
    EXPECT_EQ(*store.Find("index.htm")->Bytes(), replaced ? "from disk" : "embedded") << mtime;
  }
}

TEST_F(OverrideTest, ANewerFileStaysAfterItIsDeleted) {
  auto file = root_.Write("index.htm", "newer", kUnix2002 + 10);
  EXPECT_EQ(store_->Text("index.htm"), "newer");
  EXPECT_EQ(store_->Find("index.htm")->Time(), kUnix2002 + 10);
  std::filesystem::remove(file);
  EXPECT_EQ(store_->Text("index.htm"), "newer");
  root_.Write("index.htm", "newest", kUnix2002 + 11);  // not two seconds newer than the copy
  EXPECT_EQ(store_->Text("index.htm"), "newer");
  root_.Write("index.htm", "newest", kUnix2002 + 20);
  EXPECT_EQ(store_->Text("index.htm"), "newest");
}

TEST_F(OverrideTest, NamesNotStoredComeFromTheRootWithinLimits) {
  root_.Write("extra/page.htm", "v1", kUnix2002);
  root_.Write("notes.ini", "secret", kUnix2002);
  std::filesystem::create_symlink("/etc/passwd", root_.path() / "evil.xml");
  std::filesystem::create_directories(root_.path() / "sub");
  std::filesystem::create_directory_symlink("/etc", root_.path() / "sub" / "etc");
  TFileVersion version;
  EXPECT_EQ(store_->Lookup("/extra/page.htm", version), TFileStore::Result::Found);
  EXPECT_EQ(*version.bytes, "v1");
  root_.Write("extra/page.htm", "v2 longer", kUnix2002 + 5);
  EXPECT_EQ(store_->Lookup("/extra/page.htm", version), TFileStore::Result::Found);
  EXPECT_EQ(*version.bytes, "v2 longer");  // a changed file is read again
  std::filesystem::create_directories(root_.path() / "dir.htm");
  const char* refused[] = {
      "/notes.ini", "/evil.xml",   "/sub/etc/hosts.htm", "/../x.htm", "/extra/../extra/page.htm",
      "/dir.htm",   "/nothing.htm"};
  for (const char* name : refused)
    EXPECT_EQ(store_->Lookup(name, version), TFileStore::Result::NotFound) << name;
  EXPECT_EQ(store_->List().Count(), 1u);  // disk files are never added to the list
}

TEST(OverrideRoot, UnsafeRootsAreIgnored) {
  TempRoot root("unsafe");
  TFileStore store(MakeList({{"{modulepath}index.htm", "embedded"}}));
  if (!store.SetOverrideRoot(root.path())) GTEST_SKIP() << "build folder parents are unsafe";
  root.Write("web/index.htm", "disk", kUnix2002 + 100);
  chmod((root.path() / "web").c_str(), 0770);
  EXPECT_FALSE(store.SetOverrideRoot(root.path() / "web"));
  EXPECT_EQ(store.Text("index.htm"), "embedded");
  chmod((root.path() / "web").c_str(), 0700);
  std::filesystem::create_directory_symlink(root.path() / "web", root.path() / "link");
  EXPECT_FALSE(store.SetOverrideRoot(root.path() / "link"));
  EXPECT_EQ(store.Text("index.htm"), "embedded");
  chmod(root.path().c_str(), 0722);  // a parent writable by others
  EXPECT_FALSE(store.SetOverrideRoot(root.path() / "web"));
  chmod(root.path().c_str(), 0700);
  EXPECT_TRUE(store.SetOverrideRoot(root.path() / "web"));
  EXPECT_EQ(store.Text("index.htm"), "disk");
}

TEST(DevDir, TheDiskCopyWinsWhateverItsDate) {
  TempRoot dir("devdir");
  TFileStore store(
      MakeList({{"{modulepath}index.htm", "embedded"}, {"{modulepath}only.htm", "o"}}));
  store.SetDevDir(dir.path());
  dir.Write("index.htm", "older on disk", kUnix2002 - 1000);
  dir.Write("new.js", "js");
  EXPECT_EQ(store.Text("index.htm"), "older on disk");
  EXPECT_EQ(store.Text("only.htm"), "o");
  EXPECT_EQ(store.Text("new.js"), "js");
}

TEST(OpenBeneath, StepwiseFallbackRefusesTheSameNames) {
  TempRoot root("stepwise");
  root.Write("a/b.txt", "x");
  std::filesystem::create_symlink("/etc/passwd", root.path() / "link");
  std::filesystem::create_directory_symlink("/etc", root.path() / "dirlink");
  for (auto open : {&OpenBeneath, &OpenBeneathStepwise}) {
    int fd = open(root.path(), "a/b.txt", O_RDONLY, 0600);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    for (const char* name : {"link", "dirlink/passwd", "../x", "a/../a/b.txt", "/etc/passwd"}) {
      int bad = open(root.path(), name, O_RDONLY, 0600);
      EXPECT_LT(bad, 0) << name;
      if (bad >= 0) close(bad);
    }
  }
}

}  // namespace
}  // namespace zeb
