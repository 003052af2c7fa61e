// One store request's change, all or nothing: what a failed or refused save
// leaves in the working document, which other code keeps holding.
#include "config/uZebConfigEdit.h"

#include <stdexcept>

#include "ConfigFixture.h"
#include "config/uZebXmlParse.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::ReadFile;
using testing::WriteFile;

constexpr char kTwoHosts[] =
    "<Connections><Connection Name='MVS1' Id='{1}'><Host Address='a' Port='23'/></Connection>"
    "<Connection Name='MVS2' Id='{2}'><Host Address='b' Port='23'/></Connection></Connections>";

std::vector<xmlNodePtr> ChildNodes(const TXmlNode& root) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr n = root.Raw()->children; n; n = n->next) out.push_back(n);
  return out;
}

std::vector<std::string> Names(const TXmlNode& root) {
  std::vector<std::string> out;
  for (TXmlNode n = root.FirstElement(); n; n = n.NextElement())
    out.push_back(n.AttributeText("Name"));
  return out;
}

// A new profile built in a scratch document, as the pages do.
TXmlNode Built(const std::string& name) {
  return TXmlNode::RootOf(
      ParseXmlText("<Connection Name='" + name + "'><Host Port='23'/></Connection>"));
}

class ConfigEditTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
    WriteFile(UserDir() / "connections.xml", kTwoHosts);
  }
};

TEST_F(ConfigEditTest, AnEndWithoutCommitPutsTheSameNodesBackInPlace) {
  auto store = Store();
  TXmlNode root = store->GetConnections().Node();
  std::vector<xmlNodePtr> before = ChildNodes(root);
  TXmlNode first = root.FirstElement();
  TXmlNode added;
  try {
    TConfigEdit edit(*store, root);
    edit.Remove(first);
    added = edit.Append(Built("New MVS1"));
    EXPECT_EQ(Names(root), (std::vector<std::string>{"MVS2", "New MVS1"}));
    throw std::runtime_error("on the way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(store->GetConnections().Node(), root);
  EXPECT_EQ(ChildNodes(root), before);
  EXPECT_FALSE(first.IsDetached());
  EXPECT_EQ(first.Parent(), root);
  // A handle to the copy that went away still reads, detached.
  EXPECT_TRUE(added.IsDetached());
  EXPECT_EQ(added.AttributeText("Name"), "New MVS1");
  // The next edit works on the restored list.
  TConfigEdit again(*store, root);
  again.Remove(root.FirstElement().NextElement());
  std::string error;
  EXPECT_EQ(again.Commit(error), TConfigEdit::TResult::Saved) << error;
  EXPECT_EQ(Names(root), (std::vector<std::string>{"MVS1"}));
  EXPECT_EQ(Names(LoadConnections(UserDir() / "connections.xml").Node()),
            (std::vector<std::string>{"MVS1"}));
}

TEST_F(ConfigEditTest, AFailedWriteRollsBackAndChangesNothingOnDisk) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  auto store = Store();
  TXmlNode root = store->GetConnections().Node();
  TXmlNode prefs = store->GetGlobals().ConnPrefs().Node();
  std::vector<xmlNodePtr> before = ChildNodes(root);
  std::string disk = ReadFile(UserDir() / "connections.xml");
  std::filesystem::permissions(UserDir(), std::filesystem::perms(0500));
  {
    TConfigEdit edit(*store, root);
    TXmlNode host = root.FirstElement().FindChild("Host");
    edit.Protect(host);
    host.SetAttribute("Port", "992");
    host.SetAttribute("SSL", "true");
    edit.Remove(root.FirstElement().NextElement());
    edit.Append(Built("MVS3"));
    std::string error;
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Failed);
    EXPECT_NE(error, "");
  }
  std::filesystem::permissions(UserDir(), std::filesystem::perms(0700));
  EXPECT_EQ(ChildNodes(root), before);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"MVS1", "MVS2"}));
  TXmlNode host = root.FirstElement().FindChild("Host");
  EXPECT_EQ(host.Attributes(),
            (std::vector<std::pair<std::string, std::string>>{{"Address", "a"}, {"Port", "23"}}));
  EXPECT_EQ(ReadFile(UserDir() / "connections.xml"), disk);

  // The Globals: the preferences changed in place come back on the same node.
  auto prefsBefore = prefs.Attributes();
  std::filesystem::permissions(UserDir(), std::filesystem::perms(0500));
  {
    TConfigEdit edit(*store, store->GetGlobals().Node());
    edit.Protect(prefs);
    prefs.SetAttribute("SessionTimeout", "5");
    std::string error;
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Failed);
  }
  std::filesystem::permissions(UserDir(), std::filesystem::perms(0700));
  EXPECT_EQ(store->GetGlobals().ConnPrefs().Node(), prefs);
  EXPECT_EQ(prefs.Attributes(), prefsBefore);

  // Writable again: the same store saves.
  TConfigEdit edit(*store, root);
  edit.Append(Built("MVS3"));
  std::string error;
  EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Saved) << error;
  EXPECT_EQ(Names(LoadConnections(UserDir() / "connections.xml").Node()),
            (std::vector<std::string>{"MVS1", "MVS2", "MVS3"}));
}

TEST_F(ConfigEditTest, AConflictReloadsTheDisksContentIntoTheSameRoot) {
  auto mine = Store();
  auto other = Store();
  TXmlNode root = mine->GetConnections().Node();
  // Another session changes the file first.
  other->FindConnectionById("{2}").Host().Address().Set("changed");
  ASSERT_EQ(other->Save(other->GetConnections().Node()), "");
  std::string disk = ReadFile(UserDir() / "connections.xml");

  TXmlNode gone = root.FirstElement();
  {
    TConfigEdit edit(*mine, root);
    edit.Remove(gone);
    std::string error;
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Conflict);
    EXPECT_EQ(error, kSaveConflict);
  }
  EXPECT_EQ(ReadFile(UserDir() / "connections.xml"), disk);
  EXPECT_EQ(mine->GetConnections().Node(), root);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"MVS1", "MVS2"}));
  EXPECT_EQ(mine->FindConnectionById("{2}").Host().Address().Get(), "changed");
  // Items read again are the user's, as on the first read.
  EXPECT_EQ(root.FirstElement().AttributeText("Owner"), "User");
  // The old handle still reads; the reloaded session saves again.
  EXPECT_EQ(gone.AttributeText("Name"), "MVS1");
  TConfigEdit edit(*mine, root);
  edit.Remove(root.FirstElement());
  std::string error;
  EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Saved) << error;
  EXPECT_EQ(Names(LoadConnections(UserDir() / "connections.xml").Node()),
            (std::vector<std::string>{"MVS2"}));

  // The Globals the same way: the other session's preference shows.
  TXmlNode globals = mine->GetGlobals().Node();
  other->GetGlobals();
  other->GetGlobals().ConnPrefs().ScreenLayout().Set("{theirs}");
  ASSERT_EQ(other->Save(other->GetGlobals().Node()), "");
  {
    TConfigEdit edit(*mine, globals);
    TXmlNode prefs = globals.FindChild("ConnPrefs");
    edit.Protect(prefs);
    prefs.SetAttribute("ScreenLayout", "{mine}");
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Conflict);
  }
  EXPECT_EQ(mine->GetGlobals().Node(), globals);
  EXPECT_EQ(mine->GetGlobals().ConnPrefs().ScreenLayout().Get(), "{theirs}");
}

TEST_F(ConfigEditTest, BuiltInItemsMayNotChange) {
  auto store = Store();
  TXmlNode mine = store->GetConnections().Node().FirstElement();
  TXmlNode builtIn = store->GetScreenLayouts().Node().FirstElement();
  TXmlNode untagged = TXmlNode::RootOf(ParseXmlText("<Connection Name='x'/>"));
  TXmlNode shared = TXmlNode::RootOf(ParseXmlText("<Connection Name='x' Owner='Common'/>"));
  EXPECT_TRUE(store->MayChange(mine));
  EXPECT_TRUE(store->MayChange(untagged));
  EXPECT_FALSE(store->MayChange(builtIn));
  EXPECT_FALSE(store->MayChange(shared));
  EXPECT_FALSE(store->MayChange({}));
}

}  // namespace
}  // namespace zeb
