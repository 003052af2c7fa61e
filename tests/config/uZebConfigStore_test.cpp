// The configuration store: start-up, the Globals merge, building the
// working documents, routing a save to the user's files, and refusing saves
// that would lose data.
#include <cstdio>
#include <set>

#include "ConfigFixture.h"
#include "platform/uZebIniFile.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::ModeOf;
using testing::ReadFile;
using testing::WriteFile;

// Names of the items of a saved file, through xmllint like an outsider.
std::vector<std::string> NamesIn(const std::filesystem::path& file, const std::string& item) {
  std::string cmd = "xmllint --xpath '//" + item + "/@Name' '" + file.string() + "' 2>/dev/null";
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  std::string all;
  while (p && fgets(buf, sizeof buf, p)) all += buf;
  if (p) pclose(p);
  size_t pos = 0;
  while ((pos = all.find("Name=\"", pos)) != std::string::npos) {
    pos += 6;
    size_t end = all.find('"', pos);
    out.push_back(all.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::vector<std::string> NamesOf(const TXmlNode& root) {
  std::vector<std::string> out;
  for (TXmlNode n = root.FirstElement(); n; n = n.NextElement())
    out.push_back(n.AttributeText("Name"));
  return out;
}

class StoreTest : public ConfigFixture {};

TEST_F(StoreTest, StartMakesAPrivateFolderWithDefaultMachineSettings) {
  Home();
  EXPECT_EQ(ModeOf(root_), 0700u);
  EXPECT_EQ(ReadFile(root_ / "globals.xml"),
            ReadFile(std::filesystem::path(ZEB_SOURCE_DIR) / "web" / "globals.default.xml"));
  auto store = Store();
  std::vector<std::string> groups;
  for (auto& g : store->Groups()) groups.push_back(g->Name);
  EXPECT_EQ(groups, (std::vector<std::string>{"Connections", "ScreenLayouts", "PrinterLayouts",
                                              "KeyboardMaps", "Macros"}));
  // A fresh user sees the start page.
  EXPECT_EQ(store->GetGlobals().ConnPrefs().Node().AttributeText("ShowSplash"), "true");
}

TEST_F(StoreTest, UnreadableMachineSettingsAreLeftAloneAndListNoFiles) {
  WriteFile(root_ / "globals.xml", "<Globals><ConfigFile");
  Home();
  EXPECT_EQ(ReadFile(root_ / "globals.xml"), "<Globals><ConfigFile");
  auto store = Store();
  EXPECT_EQ(store->GetGlobals().ConfigFile().Count(), 0);
  EXPECT_TRUE(store->Groups().empty());
}

TEST_F(StoreTest, AFolderThatCannotBeMadeStopsStartUp) {
  WriteFile(base_ / "file", "x");
  EXPECT_THROW(TZebConfigHome::Start({base_ / "file" / "config", base_ / "key"}, files_),
               std::runtime_error);
}

struct MergeCase {
  const char* name;
  const char* machinePrefs;   // "" for none
  const char* userFile;       // nullptr: no file
  const char* allUsersFile;   // nullptr: no file
  const char* expectedPrefs;  // attributes of the merged ConnPrefs, "" for no element
};

class MergeTest : public ConfigFixture, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, UserPreferencesWinOverTheMachine) {
  const MergeCase& c = GetParam();
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "c.xml"), c.machinePrefs));
  if (c.userFile) WriteFile(UserDir() / "globals.xml", c.userFile);
  if (c.allUsersFile) WriteFile(root_ / "All Users" / "globals.xml", c.allUsersFile);
  auto store = Store();
  TXmlNode prefs = store->GetGlobals().Node().FindChild("ConnPrefs");
  std::string got;
  if (prefs)
    for (auto& [n, v] : prefs.Attributes()) got += n + "=" + v + " ";
  EXPECT_EQ(got, c.expectedPrefs);
  // The machine's file list is always kept.
  EXPECT_EQ(store->GetGlobals().ConfigFile().Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MergeTest,
    ::testing::Values(
        MergeCase{"user over machine", "<ConnPrefs ScreenLayout='m' SessionTimeout='5'/>",
                  "<Globals><ConnPrefs ScreenLayout='u' EmulationKind='HTML'/></Globals>", nullptr,
                  "ScreenLayout=u SessionTimeout=5 EmulationKind=HTML "},
        MergeCase{"all users when the user has none", "", nullptr,
                  "<Globals><ConnPrefs ScreenLayout='all'/></Globals>", "ScreenLayout=all "},
        MergeCase{"user file hides all users", "",
                  "<Globals><ConnPrefs PrinterLayout='u'/></Globals>",
                  "<Globals><ConnPrefs ScreenLayout='all'/></Globals>", "PrinterLayout=u "},
        MergeCase{"neither: start page", "<ConnPrefs ShowSplash='false'/>", nullptr, nullptr,
                  "ShowSplash=true "},
        MergeCase{"unreadable user file: machine only", "<ConnPrefs ScreenLayout='m'/>",
                  "<Globals><ConnPrefs", "<Globals><ConnPrefs ScreenLayout='all'/></Globals>",
                  "ScreenLayout=m "},
        MergeCase{"user file of another root", "", "<Connections/>", nullptr, ""}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(StoreTest, GlobalsSaveWritesTheUsersOwnChoicesOnly) {
  WriteFile(root_ / "globals.xml",
            GlobalsWith(Entry("Connections", "c.xml"),
                        "<ConnPrefs SessionTimeout='5' EmulationKind='HTML'/>"));
  WriteFile(UserDir() / "globals.xml", "<Globals><ConnPrefs EmulationKind='HTML'/></Globals>");
  auto store = Store();
  TXMLGlobals g = store->GetGlobals();
  g.ConnPrefs().ScreenLayout().Set("{S}");
  g.Response().Data().EditConnection().Operation().Set("Edit");
  EXPECT_EQ(store->Save(g.Node()), "");
  EXPECT_FALSE(g.Node().FindChild("Response"));
  TXMLGlobals saved = LoadGlobals(UserDir() / "globals.xml");
  std::string attrs;
  for (auto& [n, v] : saved.ConnPrefs().Node().Attributes()) attrs += n + "=" + v + " ";
  // SessionTimeout repeats the machine's value and stays the machine's; the
  // user's own EmulationKind is kept although the machine has the same.
  EXPECT_EQ(attrs, "EmulationKind=HTML ScreenLayout={S} ");
  EXPECT_EQ(saved.ConfigFile().Count(), 0);
}

TEST_F(StoreTest, GlobalsSaveCreatesTheUserFolderPrivately) {
  Home();
  auto store = Store("bob");
  EXPECT_FALSE(std::filesystem::exists(UserDir("bob")));
  EXPECT_EQ(store->Save(store->GetGlobals().Node()), "");
  EXPECT_EQ(ModeOf(UserDir("bob")), 0700u);
  EXPECT_EQ(ModeOf(UserDir("bob") / "globals.xml"), 0600u);
  EXPECT_TRUE(LoadGlobals(UserDir("bob") / "globals.xml").ConnPrefs().ShowSplash().Get());
}

TEST_F(StoreTest, AllUsersSaveNeedsAnAdministratorAndMakesTheFolder) {
  Home();
  auto user = Store("carol", false);
  EXPECT_NE(user->SaveForAllUsers(user->GetGlobals().Node()), "");
  EXPECT_FALSE(std::filesystem::exists(root_ / "All Users"));
  auto admin = Store("dave", true);
  TXMLGlobals g = admin->GetGlobals();
  g.ConnPrefs().KeyboardMap3270().Set("{K}");
  EXPECT_EQ(admin->SaveForAllUsers(g.Node()), "");
  EXPECT_EQ(ModeOf(root_ / "All Users"), 0700u);
  EXPECT_EQ(LoadGlobals(root_ / "All Users" / "globals.xml").ConnPrefs().KeyboardMap3270().Get(),
            "{K}");
  // Other roots are not all-users settings.
  EXPECT_EQ(admin->SaveForAllUsers(admin->GetConnections().Node()), "");
}

TEST_F(StoreTest, AnUnreadableUserGlobalsIsNeverOverwritten) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "c.xml")));
  WriteFile(UserDir() / "globals.xml", "<Globals><ConnPrefs ScreenLayout='x'");
  auto store = Store();
  std::string error = store->Save(store->GetGlobals().Node());
  EXPECT_TRUE(error.starts_with("not saved: globals.xml could not be read (")) << error;
  EXPECT_EQ(ReadFile(UserDir() / "globals.xml"), "<Globals><ConnPrefs ScreenLayout='x'");
}

// Two user files of screen layouts, the built-in layouts, an item a page
// added, a changed built-in layout and an item asked to become shared.
TEST_F(StoreTest, SaveRoutesEveryItemToItsOwnFile) {
  WriteFile(root_ / "globals.xml",
            GlobalsWith(Entry("ScreenLayouts", "one.xml") + Entry("ScreenLayouts", "sub\\two.xml") +
                            Entry("ScreenLayouts", "shared.xml", "Common") +
                            Entry("ScreenLayouts", "made/three.xml"),
                        "<ConnPrefs ScreenLayout='{M}'/>"));
  WriteFile(UserDir() / "one.xml",
            "<ScreenLayouts><ScreenLayout Name='A1' Id='{A1}'/><!-- kept? -->"
            "<ScreenLayout Name='A2' Id='{A2}'/></ScreenLayouts>");
  WriteFile(UserDir() / "sub" / "two.xml",
            "<ScreenLayouts><ScreenLayout Name='B1' Id='{B1}'/></ScreenLayouts>");
  WriteFile(root_ / "All Users" / "shared.xml",
            "<ScreenLayouts><ScreenLayout Name='S1' Id='{S1}'/></ScreenLayouts>");
  auto store = Store();
  TXMLScreenLayouts doc = store->GetScreenLayouts();
  EXPECT_EQ(NamesOf(doc.Node()),
            (std::vector<std::string>{"Classic", "Windows GUI", "A1", "A2", "B1"}));
  EXPECT_EQ(doc.ScreenLayout()[3].Url().Get(), "one.xml");
  EXPECT_EQ(doc.ScreenLayout()[4].Owner().Get(), "User");

  TXMLScreenLayout added = doc.ScreenLayout().Add();
  added.Name().Set("New");
  added.Id().Set(NewGuidString());
  store->FindScreenLayoutByName("classic", false).General().Font().Size().Set(99);
  EXPECT_EQ(store->SetItemOwner(store->FindScreenLayoutByName("A2", false).Node(), "Common"),
            "not moved: the shared folder \"" + SharedDir().string() +
                "\" does not exist or cannot be written");
  store->FindScreenLayoutByName("B1", false).Name().Set("B1 renamed");
  doc.Response().RetCode().Set(0);
  EXPECT_EQ(store->Save(doc.Node()), "");

  EXPECT_EQ(NamesIn(UserDir() / "one.xml", "ScreenLayout"),
            (std::vector<std::string>{"A1", "A2", "New"}));
  EXPECT_EQ(NamesIn(UserDir() / "sub" / "two.xml", "ScreenLayout"),
            (std::vector<std::string>{"B1 renamed"}));
  EXPECT_EQ(ReadFile(root_ / "All Users" / "shared.xml"),
            "<ScreenLayouts><ScreenLayout Name='S1' Id='{S1}'/></ScreenLayouts>");
  for (auto file : {UserDir() / "one.xml", UserDir() / "sub" / "two.xml"}) {
    std::string text = ReadFile(file);
    for (const char* absent : {"Url=", "Owner=", "<Response", "default=", "current="})
      EXPECT_EQ(text.find(absent), std::string::npos) << file << " has " << absent;
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(ModeOf(file), 0600u);
  }
  // A user file that did not exist is made, in a folder of its own.
  EXPECT_TRUE(NamesIn(UserDir() / "made" / "three.xml", "ScreenLayout").empty());
  EXPECT_EQ(ModeOf(UserDir() / "made"), 0700u);
  EXPECT_EQ(ModeOf(UserDir() / "made" / "three.xml"), 0600u);
}

// Items of a second file move into the working document; namespaces they
// rely on, declared on their old root, come along.
TEST_F(StoreTest, ItemsWithNamespacesOutliveTheirFile) {
  WriteFile(root_ / "globals.xml",
            GlobalsWith(Entry("Connections", "one.xml") + Entry("Connections", "two.xml")));
  WriteFile(UserDir() / "one.xml", "<Connections><Connection Name='plain'/></Connections>");
  WriteFile(UserDir() / "two.xml",
            "<Connections xmlns:x='urn:x'><!-- c --><Connection Name='spaced' x:extra='1' "
            "xml:lang='de'><x:Note>text</x:Note></Connection></Connections>");
  auto store = Store();
  TXMLConnections doc = store->GetConnections();
  EXPECT_EQ(NamesOf(doc.Node()), (std::vector<std::string>{"plain", "spaced"}));
  EXPECT_EQ(doc.Node().ChildNodeCount(), 2);  // the comment is no item
  EXPECT_EQ(store->Save(doc.Node()), "");
  std::string two = ReadFile(UserDir() / "two.xml");
  EXPECT_NE(two.find("x:extra=\"1\""), std::string::npos) << two;
  EXPECT_NE(two.find("xmlns:x=\"urn:x\""), std::string::npos) << two;
  EXPECT_NE(two.find("xml:lang=\"de\""), std::string::npos) << two;
  XmlDocPtr reread = LoadXmlFile(UserDir() / "two.xml");
  EXPECT_TRUE(TXmlNode::RootOf(reread).FirstElement().FindChild("Note"));
}

TEST_F(StoreTest, SavesThatHaveNoUserFileReportAnError) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("ScreenLayouts", "shared.xml", "Common") +
                                               Entry("PrinterLayouts", "remote.xml", "Remote")));
  auto store = Store();
  struct Case {
    TXmlNode root;
    const char* why;
  } cases[] = {
      {store->GetScreenLayouts().Node(), "only a shared file"},
      {store->GetPrinterLayouts().Node(), "no file owned by the user"},
      {store->GetConnections().Node(), "no ConfigFile entry"},
      {store->GetMacros().Node(), "no ConfigFile entry for macros"},
      {NewDocument<TXMLActivePrinters>().Node(), "not a configuration document"},
  };
  for (const Case& c : cases) EXPECT_NE(store->Save(c.root), "") << c.why;
  EXPECT_FALSE(std::filesystem::exists(UserDir()));
}

// A kind without a file entry: a document of the built-in items alone, the
// same one until the next rebuild, and never written.
TEST_F(StoreTest, AGroupWithoutEntryGivesTheBuiltInItemsUnsaved) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "c.xml")));
  auto store = Store();
  TXMLKeyboardMaps maps = store->GetKeyboardMaps();
  EXPECT_EQ(maps.KeyboardMap().Count(), 2);  // Halvern 3270 and 5250
  EXPECT_EQ(store->GetKeyboardMaps(), maps);
  EXPECT_EQ(store->FindKeyboardMapById("x", "TN5250", true).Name().Get(), "Halvern 5250");
  EXPECT_FALSE(store->FindKeyboardMapById("x", "TN5250", false));
  EXPECT_NE(store->Save(maps.Node()), "");
}

struct UnreadableCase {
  const char* name;
  std::function<void(const std::filesystem::path& file)> spoil;
};

class UnreadableFileTest : public ConfigFixture,
                           public ::testing::WithParamInterface<UnreadableCase> {};

// A user file that cannot be read contributes nothing and is never written;
// the save says so and the file keeps every byte.
TEST_P(UnreadableFileTest, SaveIsRefusedAndTheFileIsUntouched) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  std::string good = "<?xml version=\"1.0\"?>\n<Connections>";
  for (int i = 0; i < 20; ++i)
    good += "<Connection Name=\"c" + std::to_string(i) + "\" Id=\"{" + std::to_string(i) + "}\"/>";
  good += "</Connections>\n";
  std::filesystem::path file = UserDir() / "connections.xml";
  WriteFile(file, good);
  GetParam().spoil(file);
  std::string before = ReadFile(file);
  auto store = Store();
  TXMLConnections doc = store->GetConnections();
  EXPECT_EQ(doc.Connection().Count(), 0);
  doc.Connection().Add().Name().Set("new");
  std::string error = store->Save(doc.Node());
  EXPECT_TRUE(error.starts_with("not saved: connections.xml could not be read (")) << error;
  EXPECT_EQ(ReadFile(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableFileTest,
    ::testing::Values(
        UnreadableCase{"truncated", [](const auto& f) { std::filesystem::resize_file(f, 100); }},
        UnreadableCase{
            "another root",
            [](const auto& f) { WriteFile(f, "<ScreenLayouts><ScreenLayout/></ScreenLayouts>"); }},
        UnreadableCase{"doctype",
                       [](const auto& f) { WriteFile(f, "<!DOCTYPE x><Connections/>"); }},
        UnreadableCase{"a folder",
                       [](const auto& f) {
                         std::filesystem::remove(f);
                         std::filesystem::create_directory(f);
                       }}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(StoreTest, ASaveFromAStaleSessionIsRefused) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  WriteFile(UserDir() / "connections.xml",
            "<Connections><Connection Name='host' Id='{1}'><Host Address='a'/></Connection>"
            "</Connections>");
  auto first = Store();
  auto second = Store();
  first->FindConnectionById("{1}").Host().Address().Set("first");
  second->FindConnectionById("{1}").Host().Address().Set("second");
  EXPECT_EQ(first->Save(first->GetConnections().Node()), "");
  EXPECT_EQ(second->Save(second->GetConnections().Node()), "changed by another session; reload");
  EXPECT_EQ(LoadConnections(UserDir() / "connections.xml").Connection()[0].Host().Address().Get(),
            "first");
  // Saving again from the session that saved last is fine; a reload lets
  // the other one save too.
  EXPECT_EQ(first->Save(first->GetConnections().Node()), "");
  second->BuildGroups();
  second->FindConnectionById("{1}").Host().Address().Set("second");
  EXPECT_EQ(second->Save(second->GetConnections().Node()), "");
  // A file that appeared since it was found missing counts as changed too.
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Macros", "macros.xml")));
  auto third = Store();
  auto fourth = Store();
  third->GetMacros();
  fourth->GetMacros();
  EXPECT_EQ(third->Save(third->GetMacros().Node()), "");
  EXPECT_EQ(fourth->Save(fourth->GetMacros().Node()), "changed by another session; reload");
}

TEST_F(StoreTest, GlobalsChangedByAnotherSessionAreMergedAgainOnRebuild) {
  Home();
  auto first = Store();
  auto second = Store();
  first->GetGlobals().ConnPrefs().ScreenLayout().Set("{first}");
  EXPECT_EQ(first->Save(first->GetGlobals().Node()), "");
  second->GetGlobals().ConnPrefs().ScreenLayout().Set("{second}");
  EXPECT_EQ(second->Save(second->GetGlobals().Node()), "changed by another session; reload");
  second->BuildGroups();
  EXPECT_EQ(second->GetGlobals().ConnPrefs().ScreenLayout().Get(), "{first}");
  second->GetGlobals().ConnPrefs().ScreenLayout().Set("{second}");
  EXPECT_EQ(second->Save(second->GetGlobals().Node()), "");
}

TEST_F(StoreTest, PasswordsAreStoredEncryptedAndOpenForTheEngineOnly) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  WriteFile(UserDir() / "connections.xml",
            "<Connections><Connection Name='legacy' Id='{L}'><Socks Password='old-clear'/>"
            "</Connection></Connections>");
  auto store = Store();
  TXMLConnection legacy = store->FindConnectionById("{L}");
  EXPECT_EQ(store->RevealPassword(legacy.Socks()), "old-clear");
  TXMLConnection c = store->GetConnections().Connection().Add();
  c.Name().Set("new");
  c.Socks().Password().Set("S3cr3t-Pw");
  c.DisplayTerminal().Password().Set("S3cr3t-Pw");
  c.DisplayTerminal().UserId().Set("j\xC3\xBCrgen");
  EXPECT_EQ(store->Save(store->GetConnections().Node()), "");

  std::string text = ReadFile(UserDir() / "connections.xml");
  EXPECT_EQ(text.find("S3cr3t-Pw"), std::string::npos);
  EXPECT_EQ(text.find("old-clear"), std::string::npos);
  EXPECT_NE(text.find("j\xC3\xBCrgen"), std::string::npos);
  EXPECT_EQ(ModeOf(base_ / "data" / "secret.key"), 0600u);
  EXPECT_EQ(ModeOf(base_ / "data"), 0700u);

  auto reader = Store();
  TXMLConnection loaded = reader->FindConnectionByName("new");
  EXPECT_TRUE(loaded.Socks().Password().Get().starts_with("enc:v1:"));
  EXPECT_EQ(reader->RevealPassword(loaded.Socks()), "S3cr3t-Pw");
  EXPECT_EQ(reader->RevealPassword(loaded.DisplayTerminal()), "S3cr3t-Pw");
  EXPECT_EQ(reader->RevealPassword(reader->FindConnectionById("{L}").Socks()), "old-clear");
  // Nothing for the browser carries them.
  std::string page = NodeToXmlText(reader->GetConnections().Node());
  EXPECT_EQ(page.find("enc:v1:"), std::string::npos);
  EXPECT_EQ(page.find("S3cr3t"), std::string::npos);
}

// The editor page never sees the stored passwords; what it posts back keeps
// them unless a password was typed or clearing was asked for.
TEST_F(StoreTest, PostedConnectionsKeepTheStoredPasswords) {
  TXMLConnection stored = ConnectionFromXml(
      "<Connection><Socks Password='enc:v1:S'/><DisplayTerminal "
      "Password='enc:v1:D'/></Connection>");
  struct Case {
    const char* posted;
    bool clear;
    const char* socks;
    const char* terminal;
  } cases[] = {
      {"<Connection><Socks Password=''/><DisplayTerminal/></Connection>", false, "enc:v1:S",
       "enc:v1:D"},
      {"<Connection><Socks Password='typed'/><DisplayTerminal Password=''/></Connection>", false,
       "typed", "enc:v1:D"},
      {"<Connection><Socks Password=''/><DisplayTerminal Password=''/></Connection>", true, "", ""},
      {"<Connection><Socks/></Connection>", false, "enc:v1:S", nullptr},
  };
  for (const Case& c : cases) {
    TXMLConnection posted = ConnectionFromXml(c.posted);
    KeepSecrets(stored.Node(), posted.Node(), c.clear);
    EXPECT_EQ(posted.Socks().Password().Get(), c.socks) << c.posted;
    auto terminal = posted.FindChild<TXMLDisplayTerminal>();
    if (c.terminal)
      EXPECT_EQ(terminal.Password().Get(), c.terminal) << c.posted;
    else
      EXPECT_FALSE(terminal);
  }
}

TEST_F(StoreTest, SettingsComeFromTheServerSection) {
  TConfigSettings none = TConfigSettings::FromIni(TZebIniFile::FromText(""));
  EXPECT_TRUE(none.admin);
  EXPECT_TRUE(none.configPath.empty());
  TConfigSettings set = TConfigSettings::FromIni(
      TZebIniFile::FromText("[Server]\nConfigPath=/srv/zeb/config\nAdmin=False\n"));
  EXPECT_FALSE(set.admin);
  EXPECT_EQ(set.configPath, "/srv/zeb/config");
  EXPECT_FALSE(TConfigSettings::FromIni(TZebIniFile::FromText("[Server]\nAdmin=0\n")).admin);
  // The shared profiles' folder: machine-wide unless the section names one.
  EXPECT_EQ(none.sharedConfigPath, "/etc/zebsrv/config/All Users");
  EXPECT_EQ(TConfigSettings::FromIni(TZebIniFile::FromText("[Server]\nSharedConfigPath=/srv/s\n"))
                .sharedConfigPath,
            "/srv/s");
  // Host dumps stay off unless the server section turns them on.
  EXPECT_FALSE(none.allowHostDump);
  for (const auto& [text, allowed] : {std::pair{"AllowHostDump=true", true},
                                      {"AllowHostDump=1", true},
                                      {"AllowHostDump=false", false},
                                      {"AllowHostDump=yes", false}})
    EXPECT_EQ(TConfigSettings::FromIni(TZebIniFile::FromText(std::string("[Server]\n") + text))
                  .allowHostDump,
              allowed)
        << text;
}

TEST_F(StoreTest, ExternalCharacterTableNamesThatCouldNameOtherFilesAreRefused) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  auto store = Store();
  TXMLConnection c = store->GetConnections().Connection().Add();
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"", true},
               {"cp037.tbl", true},
               {"My Table-1_x", true},
               {"../../etc/x", false},
               {"/etc/passwd", false},
               {"a..b", false},
               {"x\\y", false},
               {"United States [CP037/2]", false},
               {"0123456789012345678901234567890123456789012345678901234567890123456", false}};
  for (const Case& k : cases) {
    c.CharacterTable().UseExternalFile().Set(true);
    c.CharacterTable().Name().Set(k.name);
    EXPECT_EQ(store->Save(store->GetConnections().Node()).empty(), k.ok) << k.name;
  }
  // Without an external file the name names no file: the new-profile
  // template's label is kept as it is.
  c.CharacterTable().UseExternalFile().Set(false);
  c.CharacterTable().Name().Set("United States [CP037/2]");
  EXPECT_EQ(store->Save(store->GetConnections().Node()), "");
}

TEST_F(StoreTest, UnsupportedLocationsAreSkipped) {
  WriteFile(
      root_ / "globals.xml",
      GlobalsWith(Entry("Connections", "connections.xml") +
                  Entry("Connections", "http://host/x.xml") + Entry("Connections", "C:\\x.xml") +
                  Entry("Connections", "a\\..\\b.xml") + Entry("Connections", "../../x.xml")));
  WriteFile(UserDir() / "connections.xml", "<Connections><Connection Name='mine'/></Connections>");
  WriteFile(UserDir() / "b.xml", "<Connections><Connection Name='b'/></Connections>");
  WriteFile(base_ / "x.xml", "<Connections><Connection Name='outside'/></Connections>");
  auto store = Store();
  EXPECT_EQ(NamesOf(store->GetConnections().Node()), std::vector<std::string>{"mine"});
  for (auto& f : store->FindGroup("Connections")->Files)
    if (f->Url != "connections.xml") {
      EXPECT_EQ(f->State, LoadState::Failed) << f->Url;
    }
  // A first user file elsewhere would take the new items: that is refused.
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "C:\\x.xml")));
  auto other = Store("erin");
  EXPECT_NE(other->Save(other->GetConnections().Node()), "");
}

TEST_F(StoreTest, GetFileUrlAndOwnerChanges) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("KeyboardMaps", "shared.xml", "Common") +
                                               Entry("KeyboardMaps", "kb.xml")));
  auto store = Store();
  std::string url = "unchanged";
  // A kind the Globals lists no file of has no shared file either; a Common
  // entry names none: the shared file is the one named like the user's.
  store->GetFileUrl("Macros", "Common", url);
  EXPECT_EQ(url, "unchanged");
  store->GetFileUrl("KeyboardMaps", "Common", url);
  EXPECT_EQ(url, "kb.xml");
  url = "unchanged";
  store->GetFileUrl("KeyboardMaps", "User", url);
  EXPECT_EQ(url, "kb.xml");
  store->GetFileUrl("Macros", "User", url);
  EXPECT_EQ(url, "kb.xml");
}

}  // namespace
}  // namespace zeb
