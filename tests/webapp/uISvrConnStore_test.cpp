// The stored connections of the connection settings dialog: each change is
// written to the user's connections file at once (valid against the
// connections schema, passwords sealed), refused changes and failed saves
// leave file and list as they were, and each session kind sees its own
// connections.
#include "webapp/uISvrConnStore.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <functional>
#include <future>

#include "config/ConfigFixture.h"
#include "config/uZebConfig2.h"
#include "config/uZebXmlConnections.h"
#include "platform/uZebStrandAsio.h"
#include "webapp/uISvrConfigPages.h"
#include "webapp/uISvrConnections.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::ReadFile;
using testing::WriteFile;

constexpr char kConnections[] =
    "<Connections>"
    "<Connection Name='MVS' Kind='TN3270' Types='Screen' "
    "Id='{00000000-0000-0000-0000-000000000001}'>"
    "<Host Address='mvs.example' Port='23' KeepAlive='true'/>"
    "<DisplayTerminal Type='IBM-3278-4-E' LUName='LU01'/>"
    "<ConnPrefs ScreenLayout='Green' EmulationKind='Active'/></Connection>"
    "<Connection Name='AS400' Kind='TN5250' Types='Screen' "
    "Id='{00000000-0000-0000-0000-000000000002}'>"
    "<Host Address='i.example' Port='23'/><DisplayTerminal Type='IBM-3179-2' UserId='QUSER'/>"
    "</Connection>"
    "<Connection Name='LPR' Kind='TN3270' Types='Printer' "
    "Id='{00000000-0000-0000-0000-000000000003}'>"
    "<Host Address='p.example'/></Connection>"
    "</Connections>";

std::vector<std::string> Names(const TConnStoreReply& r) {
  std::vector<std::string> out;
  for (const TStoredConnection& s : r.list) out.push_back(s.name);
  return out;
}

// The errors of the file against the connections schema ("" when valid).
// Both are read into memory: the store's parser loads no external resource.
std::string SchemaErrors(const std::filesystem::path& file) {
  const std::string xsd = ReadFile(std::string(ZEB_SOURCE_DIR) + "/config/schema/connections.xsd");
  xmlSchemaParserCtxtPtr parser =
      xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!schema) return "schema not read";
  const std::string text = ReadFile(file);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "c.xml", nullptr, 0);
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
  std::string errors;
  xmlSchemaSetValidStructuredErrors(
      valid,
      [](void* out, xmlErrorPtr e) {
        *static_cast<std::string*>(out) += e->message ? e->message : "?";
      },
      &errors);
  const int rc = doc ? xmlSchemaValidateDoc(valid, doc) : -1;
  xmlSchemaFreeValidCtxt(valid);
  xmlSchemaFree(schema);
  if (doc) xmlFreeDoc(doc);
  return rc == 0 ? std::string() : (errors.empty() ? "invalid" : errors);
}

TConnDlgFields Fields3270(const std::string& address, const std::string& port) {
  TConnDlgFields f;
  f.Address = address;
  f.Port = port;
  f.TermType = "IBM-3278-2";
  return f;
}

class ConnStoreTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
    WriteFile(File(), kConnections);
    config_ = Store();
  }
  std::filesystem::path File() { return UserDir() / "connections.xml"; }
  // The connection of that name in the file, or a null binding.
  TXMLConnection InFile(const std::string& name) {
    file_ = LoadConnections(File());
    for (TXmlNode c = file_.Node().FirstElement(); c; c = c.NextElement())
      if (c.AttributeText("Name") == name) return TXMLConnection(c);
    return {};
  }

  std::unique_ptr<TZebConfig> config_;
  TXMLConnections file_;
};

TEST_F(ConnStoreTest, EachKindListsItsOwnConnectionsWithTheirFields) {
  TConfigConnections store(*config_);
  EXPECT_EQ(Names(store.List("TN3270")), (std::vector<std::string>{"MVS"}));
  EXPECT_EQ(Names(store.List("TN5250")), (std::vector<std::string>{"AS400"}));
  EXPECT_EQ(Names(store.List("TN3287")), (std::vector<std::string>{"LPR"}));
  EXPECT_TRUE(store.List("TN3812").list.empty());
  const TConnDlgFields f = store.List("TN3270").list.at(0).fields;
  EXPECT_EQ(f.Address, "mvs.example");
  EXPECT_EQ(f.Port, "23");
  EXPECT_TRUE(f.KeepAlive);
  EXPECT_EQ(f.TermType, "IBM-3278-4-E");
  EXPECT_EQ(f.DeviceName, "LU01");
}

TEST_F(ConnStoreTest, TheListCountsTheSessionsOpenFromEachConnection) {
  TConnections running;
  for (const char* id :
       {"{00000000-0000-0000-0000-000000000001}", "{99}", "{00000000-0000-0000-0000-000000000001}"})
    running.Add()->ProfileId = id;
  TConfigConnections store(*config_, &running);
  const TConnStoreReply r = store.List("TN3270");
  ASSERT_EQ(Names(r), (std::vector<std::string>{"MVS"}));
  EXPECT_EQ(r.list.at(0).sessions, 2);
  EXPECT_EQ(store.List("TN5250").list.at(0).sessions, 0);
  EXPECT_EQ(TConfigConnections(*config_).List("TN3270").list.at(0).sessions, 0);
}

TEST_F(ConnStoreTest, SaveAsWritesANewSealedConnectionThatCopiesTheBase) {
  TConfigConnections store(*config_);
  TConnDlgFields f = Fields3270("mvs.example", "2323");
  f.UserId = "ALICE";
  f.Password = "Secret9";
  TConnStoreReply r = store.SaveAs("TN3270", "  MVS test ", f, "MVS");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.name, "MVS test");
  EXPECT_EQ(Names(r), (std::vector<std::string>{"MVS", "MVS test"}));
  EXPECT_EQ(r.list.at(1).fields.Port, "2323");
  EXPECT_EQ(r.list.at(1).fields.Password, "Secret9");  // revealed for the session only

  EXPECT_EQ(SchemaErrors(File()), "");
  TXMLConnection saved = InFile("MVS test");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.Host().Port().Get(), 2323);
  EXPECT_EQ(saved.Kind().Get(), "TN3270");
  EXPECT_NE(saved.Id().Get(), "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(saved.ConnPrefs().ScreenLayout().Get(), "Green");  // from the base
  EXPECT_TRUE(saved.DisplayTerminal().Password().Get().starts_with("enc:v1:"));
  EXPECT_EQ(ReadFile(File()).find("Secret9"), std::string::npos);
  EXPECT_TRUE(InFile("MVS"));  // the base is untouched
}

TEST_F(ConnStoreTest, RefusedNamesLeaveTheFileAsItWas) {
  struct Case {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"mvs", "The specified connection already exists!"},  // any kind, any letter case
      {"as400", "The specified connection already exists!"},
      {"   ", "The name is empty."},
      {"a<b", "The name contains invalid characters. The invalid character detected is <"},
  };
  TConfigConnections store(*config_);
  const std::string before = ReadFile(File());
  for (const Case& c : cases) {
    TConnStoreReply r = store.SaveAs("TN3270", c.name, Fields3270("h", "23"), "");
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(Names(r), (std::vector<std::string>{"MVS"})) << c.name;
  }
  EXPECT_EQ(store.SaveAs("TN3270", "New", Fields3270("h", "0"), "").error, "Invalid input value");
  EXPECT_EQ(ReadFile(File()), before);
}

TEST_F(ConnStoreTest, RenameAndDeleteActOnTheFile) {
  TConfigConnections store(*config_);
  TConnDlgFields f = Fields3270("h", "23");
  f.Password = "pw";
  ASSERT_EQ(store.SaveAs("TN3270", "Mine", f, "").error, "");
  const std::string sealed = InFile("Mine").DisplayTerminal().Password().Get();
  const std::string id = InFile("Mine").Id().Get();

  EXPECT_EQ(store.Rename("TN3270", "Mine", "MVS").error, "The connection name already exists!");
  EXPECT_TRUE(InFile("Mine"));
  TConnStoreReply r = store.Rename("TN3270", "Mine", "Ours");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Names(r), (std::vector<std::string>{"MVS", "Ours"}));
  EXPECT_FALSE(InFile("Mine"));
  ASSERT_TRUE(InFile("Ours"));
  EXPECT_EQ(InFile("Ours").Id().Get(), id);
  EXPECT_EQ(InFile("Ours").DisplayTerminal().Password().Get(), sealed);
  EXPECT_EQ(SchemaErrors(File()), "");

  EXPECT_EQ(store.Delete("TN5250", "Ours").error, "This connection no longer exists.");
  r = store.Delete("TN3270", "Ours");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Names(r), (std::vector<std::string>{"MVS"}));
  EXPECT_FALSE(InFile("Ours"));
  EXPECT_TRUE(InFile("AS400"));
  EXPECT_EQ(SchemaErrors(File()), "");
}

TEST_F(ConnStoreTest, SaveChangesTheStoredConnectionOnlyWhenItsSettingsChange) {
  TConfigConnections store(*config_);
  TConnDlgFields f = Fields3270("h", "23");
  f.Password = "pw";
  ASSERT_EQ(store.SaveAs("TN3270", "Mine", f, "MVS").error, "");
  const std::string sealed = InFile("Mine").DisplayTerminal().Password().Get();
  const std::string before = ReadFile(File());

  // The same settings, the password left empty: nothing is written.
  const TStoredConnection listed = store.List("TN3270").list.at(0);
  TConnDlgFields same = listed.fields;
  same.Password.clear();
  EXPECT_EQ(store.Save("TN3270", "Mine", same, listed.version).error, "");
  EXPECT_EQ(ReadFile(File()), before);

  same.Port = "2424";
  TConnStoreReply r = store.Save("TN3270", "mine", same, listed.version);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.list.at(0).fields.Port, "2424");
  EXPECT_EQ(InFile("Mine").Host().Port().Get(), 2424);
  EXPECT_EQ(InFile("Mine").DisplayTerminal().Password().Get(), sealed);
  EXPECT_EQ(InFile("Mine").ConnPrefs().ScreenLayout().Get(), "Green");
  EXPECT_EQ(SchemaErrors(File()), "");
  EXPECT_EQ(store.Save("TN5250", "Mine", same, listed.version).error,
            "This connection no longer exists.");
}

// A dialog's fields filled from a version changed since (in this session's
// editor, or another session's file) are not written over the change: the
// refusal is the editors', marked reloaded, with the connection as it is
// now. Its own rename leaves the version it shows current.
TEST_F(ConnStoreTest, AStaleVersionIsRefusedAndTheFileKeepsTheNewerChange) {
  TConfigConnections store(*config_);
  struct Case {
    const char* why;
    std::function<void()> change;  // made elsewhere after the dialog was filled
    std::string address;           // the stored one afterwards
  };
  const Case cases[] = {
      {"the editor of this browser session",
       [&] {
         TXmlNode host = config_->FindConnectionByName("AS400").Node().FindChild("Host");
         host.SetAttribute("Address", "moved.example");
         host.SetAttribute("Port", "8023");
         ASSERT_EQ(config_->Save(config_->GetConnections().Node()), "");
       },
       "moved.example"},
      {"another session's save of the file",
       [&] {
         std::string other = ReadFile(File());
         other.replace(other.find("moved.example"), 13, "other.example");
         WriteFile(File(), other);
       },
       "other.example"},
  };
  for (const Case& c : cases) {
    const TStoredConnection shown = store.List("TN5250").list.at(0);
    ASSERT_EQ(shown.name, "AS400");
    ASSERT_EQ(shown.version.size(), 16u);
    c.change();
    const std::string before = ReadFile(File());
    TConnDlgFields mine = shown.fields;  // only the device name changed here
    mine.DeviceName = "DEV5";
    TConnStoreReply r = store.Save("TN5250", "AS400", mine, shown.version);
    EXPECT_EQ(r.error, kReloaded) << c.why;
    EXPECT_TRUE(r.reloaded) << c.why;
    EXPECT_EQ(ReadFile(File()), before) << c.why;
    ASSERT_EQ(Names(r), (std::vector<std::string>{"AS400"})) << c.why;
    EXPECT_EQ(r.list.at(0).fields.Address, c.address) << c.why;
    EXPECT_NE(r.list.at(0).version, shown.version) << c.why;
  }

  // Filled anew from the list, the same change is stored.
  const TStoredConnection now = store.List("TN5250").list.at(0);
  TConnDlgFields mine = now.fields;
  mine.DeviceName = "DEV5";
  TConnStoreReply r = store.Save("TN5250", "AS400", mine, now.version);
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.reloaded);
  EXPECT_EQ(InFile("AS400").Host().Address().Get(), "other.example");
  EXPECT_EQ(InFile("AS400").DisplayTerminal().LUName().Get(), "DEV5");

  // A rename changes the name only: the version stays.
  const std::string version = r.list.at(0).version;
  r = store.Rename("TN5250", "AS400", "AS500");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.list.at(0).version, version);
  mine.DeviceName = "DEV6";
  EXPECT_EQ(store.Save("TN5250", "AS500", mine, version).error, "");
}

// Every user reads the shared folder: a shared connection is refused a
// password (the file unchanged), and stores its other settings without one.
TEST_F(ConnStoreTest, ASharedConnectionIsRefusedAPasswordAndStoresTheRest) {
  std::filesystem::create_directories(SharedDir());
  WriteFile(SharedDir() / "connections.xml",
            "<Connections><Connection Name='TEAM' Kind='TN5250' Types='Screen' Owner='Common' "
            "Id='{00000000-0000-0000-0000-000000000009}'><Host Address='team.example' "
            "Port='23'/><DisplayTerminal Type='IBM-3179-2'/></Connection></Connections>");
  config_ = Store("alice", true);
  TConfigConnections store(*config_);
  const std::vector<TStoredConnection> list = store.List("TN5250").list;
  ASSERT_EQ(Names(store.List("TN5250")), (std::vector<std::string>{"AS400", "TEAM"}));
  const TStoredConnection& team = list.at(1);
  const std::string sharedBefore = ReadFile(SharedDir() / "connections.xml");
  const std::string mineBefore = ReadFile(File());

  TConnDlgFields f = team.fields;
  f.DeviceName = "TEAMDEV";
  f.Password = "Secret9";
  TConnStoreReply r = store.Save("TN5250", "TEAM", f, team.version);
  EXPECT_EQ(r.error,
            "A shared connection cannot hold a stored password: every user can read the shared "
            "profiles. Leave the password empty to store the other settings.");
  EXPECT_FALSE(r.reloaded);
  EXPECT_EQ(ReadFile(SharedDir() / "connections.xml"), sharedBefore);
  EXPECT_EQ(ReadFile(File()), mineBefore);

  f.Password.clear();
  r = store.Save("TN5250", "TEAM", f, team.version);
  ASSERT_EQ(r.error, "");
  const std::string shared = ReadFile(SharedDir() / "connections.xml");
  EXPECT_NE(shared.find("LUName=\"TEAMDEV\""), std::string::npos) << shared;
  EXPECT_EQ(shared.find("Password"), std::string::npos) << shared;
  EXPECT_EQ(ReadFile(File()).find("TEAM"), std::string::npos);  // the user's file holds none
}

TEST_F(ConnStoreTest, AFileChangedElsewhereIsNotOverwritten) {
  TConfigConnections store(*config_);
  config_->GetConnections();  // read now
  // Another session writes the file meanwhile.
  std::string other = kConnections;
  other.replace(other.find("MVS'"), 4, "MVS2'");
  WriteFile(File(), other);
  TConnStoreReply r = store.SaveAs("TN3270", "Late", Fields3270("h", "23"), "");
  EXPECT_NE(r.error, "");
  EXPECT_EQ(ReadFile(File()), other);
  // The list is the file's, read again.
  EXPECT_EQ(Names(r), (std::vector<std::string>{"MVS2"}));
}

TEST_F(ConnStoreTest, TheFormsStoreRunsOnTheSessionStrandWhileTheStoreLives) {
  TZebIoPool pool(1);
  TZebStrand strand(pool);
  std::shared_ptr<TZebConfig> shared(std::move(config_));
  auto store = MakeConfigConnectionStore(shared, strand);
  auto ask = [&] {
    std::promise<TConnStoreReply> answer;
    store->List("TN5250", [&](TConnStoreReply r) {
      EXPECT_TRUE(strand.RunningInThisThread());
      answer.set_value(std::move(r));
    });
    return answer.get_future().get();
  };
  EXPECT_EQ(Names(ask()), (std::vector<std::string>{"AS400"}));
  shared.reset();
  EXPECT_EQ(ask().error, "The browser session has ended.");
}

}  // namespace
}  // namespace zeb
