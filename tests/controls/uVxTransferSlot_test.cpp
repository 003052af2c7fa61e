// The transfer slots: unnamed files in a folder closed to others, written
// and read at offsets, never past their limit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/uVxTransferTool.h"

namespace {

using zeb::TTransferSlot;
namespace fs = std::filesystem;

class TransferSlot : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebftslot.XXXXXX";
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(TransferSlot, UnnamedFileInAClosedFolder) {
  const fs::path folder = home_ / "ft";
  auto slot = TTransferSlot::CreateIn(folder.string(), 1000);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(folder)) << "a slot has no name in the folder";

  // A folder left open to others is closed again before use.
  chmod(folder.c_str(), 0755);
  auto second = TTransferSlot::CreateIn(folder.string(), 1000);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A path that is no folder is refused.
  fs::path file = home_ / "plain";
  fclose(fopen(file.c_str(), "w"));
  EXPECT_THROW(TTransferSlot::CreateIn(file.string(), 1000), std::runtime_error);
}

TEST_F(TransferSlot, PiecesAtOffsetsUpToTheLimit) {
  auto slot = TTransferSlot::CreateIn((home_ / "ft").string(), 100);
  std::vector<uint8_t> a(60, 'a'), b(40, 'b');
  ASSERT_TRUE(slot->WriteAt(0, a.data(), a.size()));
  ASSERT_TRUE(slot->WriteAt(60, b.data(), b.size()));
  EXPECT_EQ(slot->Size(), 100);
  // One byte past the limit, or an offset beyond it, is refused and
  // changes nothing.
  uint8_t one = 'x';
  EXPECT_FALSE(slot->WriteAt(100, &one, 1));
  EXPECT_NE(slot->LastError().find("transfer limit"), std::string::npos);
  EXPECT_FALSE(slot->WriteAt(UINT64_MAX - 1, &one, 2));
  EXPECT_EQ(slot->Size(), 100);
  // A piece written again in place (an upload retried) keeps the size.
  ASSERT_TRUE(slot->WriteAt(0, a.data(), 10));
  EXPECT_EQ(slot->Size(), 100);

  std::vector<uint8_t> out(150, 0);
  EXPECT_EQ(slot->ReadAt(0, out.data(), out.size()), 100u) << "reads stop at the end";
  EXPECT_EQ(std::string(out.begin(), out.begin() + 100),
            std::string(60, 'a') + std::string(40, 'b'));
  EXPECT_EQ(slot->ReadAt(95, out.data(), 10), 5u);
  EXPECT_EQ(slot->ReadAt(100, out.data(), 10), 0u);
  EXPECT_EQ(slot->ReadAt(5000, out.data(), 10), 0u);
}

}  // namespace
