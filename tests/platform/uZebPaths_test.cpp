#include "platform/uZebPaths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebpaths.XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "inner");
    std::ofstream(root_ / "inner" / "file.txt") << "hello";
    std::ofstream(root_.parent_path() / (root_.filename().string() + ".outside")) << "secret";
    fs::create_symlink("/etc/passwd", root_ / "link");
    fs::create_directory_symlink("/etc", root_ / "dirlink");
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove(root_.parent_path() / (root_.filename().string() + ".outside"));
  }
  fs::path root_;
};

TEST_F(PathsTest, OpenBeneathAllowsOnlyNamesInsideTheRoot) {
  int fd = zeb::OpenBeneath(root_, "inner/file.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string outside = "../" + root_.filename().string() + ".outside";
  for (const char* bad :
       {"/etc/passwd", "link", "dirlink/passwd", "inner/../inner/file.txt", "", outside.c_str()}) {
    EXPECT_EQ(zeb::OpenBeneath(root_, bad, O_RDONLY), -1) << bad;
  }
}

TEST_F(PathsTest, PrivateFoldersAreTheUsersOwnAndClosed) {
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  // Made where missing, parents included; a folder of the user's opened to
  // others is closed again.
  zeb::EnsurePrivateDir(root_ / "new" / "zebsrv");
  EXPECT_EQ(mode(root_ / "new" / "zebsrv"), 0700u);
  fs::create_directory(root_ / "open");
  chmod((root_ / "open").c_str(), 0777);
  zeb::EnsurePrivateDir(root_ / "open");
  EXPECT_EQ(mode(root_ / "open"), 0700u);

  // Another user's folder (made first by someone else, as a /tmp name can
  // be), a link to a folder, and a file are refused and left as they are.
  fs::path foreign = "/";
  if (geteuid() == 0) {
    foreign = root_ / "foreign";
    fs::create_directory(foreign);
    chmod(foreign.c_str(), 0777);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  const unsigned foreignMode = mode(foreign);
  for (const fs::path& bad : {foreign, root_ / "dirlink", root_ / "inner" / "file.txt"}) {
    try {
      zeb::EnsurePrivateDir(bad);
      ADD_FAILURE() << bad << " accepted";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(mode(foreign), foreignMode);
}

TEST_F(PathsTest, AtomicWriteReplacesWholeFileWithMode) {
  fs::path target = root_ / "data.bin";
  std::vector<uint8_t> first(1000, 0x41), second{1, 2, 3};
  zeb::AtomicWriteFile(target, first);
  zeb::AtomicWriteFile(target, second);
  EXPECT_EQ(fs::file_size(target), 3u);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos);
  EXPECT_THROW(zeb::AtomicWriteFile(root_ / "missing" / "x", second), std::system_error);
}

TEST(Paths, BareFileNames) {
  EXPECT_TRUE(zeb::IsBareFileName("CP037.tbl"));
  for (std::string_view bad : std::initializer_list<std::string_view>{"", ".", "..", "a/b", "a\\b",
                                                                      std::string_view("a\0b", 3)})
    EXPECT_FALSE(zeb::IsBareFileName(bad));
  EXPECT_FALSE(zeb::IsBareFileName(std::string(65, 'a'), 64));
}

}  // namespace
