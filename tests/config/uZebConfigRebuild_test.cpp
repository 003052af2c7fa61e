// Rebuilding the groups on every page: what did not change on disk is not
// read again, what changed (another session, another process) is, and the
// working documents are always those a store starting afresh builds.
#include "ConfigFixture.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::WriteFile;

constexpr char kMine[] =
    "<Connections><Connection Name='Mine' Id='{M1}'><Host Address='a' Port='23'/></Connection>"
    "</Connections>";
constexpr char kShared[] =
    "<Connections><Connection Name='Team' Id='{S1}'><Host Address='team'/></Connection>"
    "</Connections>";
constexpr char kScreens[] = "<ScreenLayouts><ScreenLayout Name='Green' Id='{G1}'/></ScreenLayouts>";

class RebuildTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    WriteFile(root_ / "globals.xml",
              GlobalsWith(Entry("Connections", "connections.xml") +
                          Entry("ScreenLayouts", "screens.xml") + Entry("Macros", "macros.xml")));
    WriteFile(UserDir() / "connections.xml", kMine);
    WriteFile(UserDir() / "screens.xml", kScreens);
    std::filesystem::create_directories(SharedDir());
    WriteFile(SharedDir() / "connections.xml", kShared);
  }

  // Every working document as text (passwords as stored), as the store
  // hands it out for the group.
  static std::string Documents(TZebConfig& store) {
    std::string out;
    for (const char* kind : {"Connections", "ScreenLayouts", "Macros"})
      if (TConfigFileGroup* group = store.FindGroup(kind))
        out += NodeToXmlText(group->GetDocument(), Audience::Server);
    return out;
  }
  // The same from a store that reads everything afresh.
  std::string Fresh() { return Documents(*Store()); }
};

TEST_F(RebuildTest, NothingChangedNothingIsReadAgain) {
  auto store = Store();
  const std::string first = Documents(*store);
  const uint64_t reads = store->FileReads();
  EXPECT_GT(reads, 0u);
  for (int i = 0; i < 3; ++i) {
    store->BuildGroups();
    EXPECT_EQ(Documents(*store), first);
  }
  EXPECT_EQ(store->FileReads(), reads);
  // The defaults a page sets on a root are not kept through a rebuild.
  store->CurrentScreenLayout = "{G1}";
  store->GetScreenLayouts();
  store->BuildGroups();
  EXPECT_EQ(Documents(*store), first);
  EXPECT_EQ(store->FileReads(), reads);
}

// Each change is made behind the store's back, as another process would;
// the next rebuild sees it, and only the changed group is read again.
TEST_F(RebuildTest, AFileChangedOnDiskIsSeenOnTheNextRebuild) {
  struct Case {
    const char* what;
    bool shared;       // the file of the shared folder, else the user's
    const char* name;  // of the file
    const char* text;  // nullptr: removed
    const char* seen;  // in the documents afterwards
  } cases[] = {
      {"the user's file", false, "connections.xml",
       "<Connections><Connection Name='Renamed' Id='{M1}'/></Connections>", "Renamed"},
      {"the shared file", true, "connections.xml",
       "<Connections><Connection Name='Team' Id='{S1}'/><Connection Name='Added by the admin' "
       "Id='{S9}'/></Connections>",
       "Added by the admin"},
      {"a file that was missing", false, "macros.xml",
       "<Macros><Macro Name='NewMacro' Id='{X1}'/></Macros>", "NewMacro"},
      {"a removed file", false, "screens.xml", nullptr, "Renamed"},
      {"a file that cannot be parsed", false, "connections.xml", "<Connections><Conn", "Team"},
  };
  auto store = Store();
  Documents(*store);
  for (const Case& c : cases) {
    const std::filesystem::path file = (c.shared ? SharedDir() : UserDir()) / c.name;
    if (c.text)
      WriteFile(file, c.text);
    else
      std::filesystem::remove(file);
    const uint64_t reads = store->FileReads();
    store->BuildGroups();
    const std::string now = Documents(*store);
    EXPECT_NE(now.find(c.seen), std::string::npos) << c.what;
    EXPECT_EQ(now, Fresh()) << c.what;
    EXPECT_GT(store->FileReads(), reads) << c.what;
  }
  // The file that could not be parsed is read again on every rebuild, until
  // it can be.
  const uint64_t reads = store->FileReads();
  store->BuildGroups();
  Documents(*store);
  EXPECT_GT(store->FileReads(), reads);
}

TEST_F(RebuildTest, ChangesInMemoryAndSavesGiveAFreshBuild) {
  auto store = Store();
  // Changed, not saved: dropped.
  store->FindConnectionById("{S1}").Name().Set("unsaved");
  store->BuildGroups();
  EXPECT_EQ(Documents(*store), Fresh());
  // Added and saved: the item now sits after the shared ones in memory; a
  // fresh build lists the user's items first.
  TXMLConnection added = store->GetConnections().Connection().Add();
  added.Name().Set("Saved");
  added.Id().Set("{N1}");
  ASSERT_EQ(store->Save(store->GetConnections().Node()), "");
  store->BuildGroups();
  const std::string now = Documents(*store);
  EXPECT_NE(now.find("Saved"), std::string::npos);
  EXPECT_EQ(now, Fresh());
}

}  // namespace
}  // namespace zeb
