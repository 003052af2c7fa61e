// Lookups of the store: getters with their root attributes, defaults with
// their built-in fallbacks, lookups by name and Id, keyboard maps of one
// kind, the content index and the session time-out.
#include "ConfigFixture.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::WriteFile;

constexpr const char* kClassic = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}";
constexpr const char* kGui = "{94D5753E-758E-44C6-920B-74B9AE098634}";
constexpr const char* k3270 = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}";
constexpr const char* k5250 = "{9AF20003-C264-4A6B-AD8E-124FC2BA5D35}";
constexpr const char* kNewLocalPrinter = "{D03F2478-0B4B-4A66-B20B-AEAAE2C6E2BE}";

class LookupTest : public ConfigFixture {
 protected:
  // A machine globals listing one user file per kind, with the given
  // preferences, and the user's files.
  std::unique_ptr<TZebConfig> StoreWith(const std::string& prefs) {
    WriteFile(root_ / "globals.xml",
              GlobalsWith(Entry("Connections", "c.xml") + Entry("ScreenLayouts", "s.xml") +
                              Entry("PrinterLayouts", "p.xml") + Entry("KeyboardMaps", "k.xml") +
                              Entry("KeyboardMaps", "shared.xml", "Common"),
                          prefs));
    WriteFile(UserDir() / "c.xml",
              "<Connections><Connection Name='Host A' Id='{CA}'/><Connection Name='host a' "
              "Id='{CA2}'/></Connections>");
    WriteFile(UserDir() / "s.xml",
              "<ScreenLayouts><ScreenLayout Name='Mine' Id='{S1}'/><ScreenLayout Name='CLASSIC' "
              "Id='{S2}'/><ScreenLayout Name='NoId'/></ScreenLayouts>");
    WriteFile(UserDir() / "p.xml",
              "<PrinterLayouts><PrinterLayout Name='Laser' Id='{P1}' Printer='lp0'/>"
              "</PrinterLayouts>");
    WriteFile(UserDir() / "k.xml",
              "<KeyboardMaps><KeyboardMap Name='My 5250' Kind='tn5250' Id='{K5}'/>"
              "<KeyboardMap Name='My 3270' Kind='TN3270' Id='{K3}'/></KeyboardMaps>");
    return Store();
  }
};

TEST_F(LookupTest, GettersFillRootAttributesFromPreferences) {
  auto store = StoreWith(
      "<ConnPrefs ScreenLayout='{S1}' PrinterLayout='{P1}' KeyboardMap3270='{K3}' "
      "KeyboardMap5250='{K5}'/>");
  store->CurrentScreenLayout = "{S2}";
  store->CurrentKeyboardMap = "{K3}";
  TXMLScreenLayouts s = store->GetScreenLayouts();
  EXPECT_EQ(s.Default().Get(), "{S1}");
  EXPECT_EQ(s.Current().Get(), "{S2}");
  EXPECT_EQ(store->GetPrinterLayouts().Default().Get(), "{P1}");
  TXMLKeyboardMaps k = store->GetKeyboardMaps();
  EXPECT_EQ(k.Default3270().Get(), "{K3}");
  EXPECT_EQ(k.Default5250().Get(), "{K5}");
  EXPECT_EQ(k.Current().Get(), "{K3}");
  EXPECT_FALSE(store->GetConnections().Default().Has());
  // Each call takes the current values.
  store->CurrentScreenLayout.clear();
  EXPECT_EQ(store->GetScreenLayouts().Current().Get(), "");
  // The base layouts come first, tagged as built in.
  EXPECT_EQ(s.ScreenLayout()[0].Url().Get(), "basescrn.xml");
  EXPECT_EQ(s.ScreenLayout()[0].Owner().Get(), "System");
}

struct FindCase {
  const char* what;
  const char* text;
  bool fallback;
  const char* expectedId;  // nullptr: nothing
};

TEST_F(LookupTest, ScreenLayoutLookupsAndTheirFallbacks) {
  auto store = StoreWith("<ConnPrefs ScreenLayout='{S1}'/>");
  const FindCase byName[] = {
      {"case ignored, built-in first", "classic", false, kClassic},
      {"unknown", "nothing", false, nullptr},
      {"unknown with fallback", "nothing", true, "{S1}"},
      {"empty", "", false, nullptr},
  };
  for (const FindCase& c : byName) {
    auto found = store->FindScreenLayoutByName(c.text, c.fallback);
    EXPECT_EQ(found ? found.Id().Get() : "-", c.expectedId ? c.expectedId : "-") << c.what;
  }
  const FindCase byId[] = {
      {"lower case id", "{94d5753e-758e-44c6-920b-74b9ae098634}", false, kGui},
      {"unknown", "{X}", false, nullptr},
      {"unknown with fallback", "{X}", true, "{S1}"},
      // An empty Id names no layout, not the first one without an Id.
      {"empty", "", false, nullptr},
  };
  for (const FindCase& c : byId) {
    auto found = store->FindScreenLayoutById(c.text, c.fallback);
    EXPECT_EQ(found ? found.Id().Get() : "-", c.expectedId ? c.expectedId : "-") << c.what;
  }
}

TEST_F(LookupTest, DefaultScreenLayoutFallsBackToClassic) {
  for (const char* prefs : {"<ConnPrefs ScreenLayout='{gone}'/>", "<ConnPrefs/>", ""}) {
    auto store = StoreWith(prefs);
    EXPECT_EQ(store->GetDefaultScreenLayout().Name().Get(), "Classic") << prefs;
  }
}

// A configuration that names only the connections (the smallest one an
// administrator writes): the built-in screen styles and keyboard maps are
// still there to choose, and they are found by Id.
TEST_F(LookupTest, KindsWithoutAFileOfferTheBuiltInItems) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "c.xml"), ""));
  WriteFile(UserDir() / "c.xml", "<Connections/>");
  auto store = Store();
  EXPECT_TRUE(store->GetScreenLayouts().Node().FindChild("ScreenLayout"));
  EXPECT_EQ(store->FindScreenLayoutById(kClassic, false).Name().Get(), "Classic");
  EXPECT_EQ(
      store->GetKeyboardMapsOfKind("TN3270").Node().FindChild("KeyboardMap").AttributeText("Id"),
      k3270);
  EXPECT_EQ(
      store->GetKeyboardMapsOfKind("TN5250").Node().FindChild("KeyboardMap").AttributeText("Id"),
      k5250);
  EXPECT_FALSE(store->GetMacros().Node().FindChild("Macro"));
}

TEST_F(LookupTest, KeyboardMapDefaultsFollowTheKind) {
  struct Case {
    const char* prefs;
    const char* kind;
    const char* expectedId;
  } cases[] = {
      {"<ConnPrefs KeyboardMap5250='{K5}' KeyboardMap3270='{K3}'/>", "TN5250", "{K5}"},
      {"<ConnPrefs KeyboardMap5250='{K5}' KeyboardMap3270='{K3}'/>", "tn5250", "{K5}"},
      {"<ConnPrefs KeyboardMap5250='{K5}' KeyboardMap3270='{K3}'/>", "TN3270", "{K3}"},
      {"<ConnPrefs KeyboardMap5250='{K5}' KeyboardMap3270='{K3}'/>", "", "{K3}"},
      {"<ConnPrefs KeyboardMap5250='{gone}'/>", "TN5250", k5250},
      {"<ConnPrefs/>", "anything", k3270},
      // The preference is looked up among all maps, whatever their kind.
      {"<ConnPrefs KeyboardMap3270='{K5}'/>", "TN3270", "{K5}"},
  };
  for (const Case& c : cases) {
    auto store = StoreWith(c.prefs);
    EXPECT_EQ(store->FindKeyboardMapById("{unknown}", c.kind, true).Id().Get(), c.expectedId)
        << c.prefs << " " << c.kind;
    EXPECT_FALSE(store->FindKeyboardMapById("{unknown}", c.kind, false));
  }
}

TEST_F(LookupTest, KeyboardMapLookupsIgnoreKindAndCopiesOfAKindKeepTags) {
  auto store = StoreWith("<ConnPrefs KeyboardMap3270='{K3}' KeyboardMap5250='{K5}'/>");
  EXPECT_EQ(store->FindKeyboardMapByName("my 5250", "TN3270", false).Id().Get(), "{K5}");
  store->CurrentKeyboardMap = "{K5}";
  TXMLKeyboardMaps of5250 = store->GetKeyboardMapsOfKind("TN5250");
  std::vector<std::string> names;
  for (TXMLKeyboardMap m : of5250.KeyboardMap()) names.push_back(m.Name().Get());
  EXPECT_EQ(names, (std::vector<std::string>{"Halvern 5250", "My 5250"}));
  EXPECT_EQ(of5250.KeyboardMap()[1].Url().Get(), "k.xml");
  EXPECT_EQ(of5250.KeyboardMap()[1].Owner().Get(), "User");
  EXPECT_EQ(of5250.Current().Get(), "{K5}");
  EXPECT_EQ(of5250.Default3270().Get(), "{K3}");
  EXPECT_EQ(of5250.Default5250().Get(), "{K5}");
  EXPECT_NE(of5250.Node().Doc(), store->GetKeyboardMaps().Node().Doc());
  EXPECT_EQ(store->GetKeyboardMapsOfKind("tn3270").KeyboardMap().Count(), 2);
}

TEST_F(LookupTest, DefaultPrinterLayoutIsACopyOfTheBuiltInOne) {
  auto store = StoreWith("<ConnPrefs PrinterLayout='{gone}'/>");
  EXPECT_FALSE(store->FindPrinterLayoutById(kNewLocalPrinter, false));
  TXMLPrinterLayout def = store->FindPrinterLayoutById(kNewLocalPrinter, true);
  EXPECT_EQ(def.Name().Get(), "New Local Printer");
  EXPECT_FALSE(def.Url().Has());
  def.Name().Set("changed");
  EXPECT_EQ(store->GetDefaultPrinterLayout().Name().Get(), "New Local Printer");
  EXPECT_EQ(store->GetPrinterLayouts().PrinterLayout().Count(), 1);
  auto with = StoreWith("<ConnPrefs PrinterLayout='{P1}'/>");
  EXPECT_EQ(with->GetDefaultPrinterLayout().Printer().Get(), "lp0");
  EXPECT_EQ(with->FindPrinterLayoutByName("LASER", false).Id().Get(), "{P1}");
}

TEST_F(LookupTest, ConnectionsHaveNoFallbackAndTheFirstMatchWins) {
  auto store = StoreWith("");
  EXPECT_EQ(store->FindConnectionByName("HOST A").Id().Get(), "{CA}");
  EXPECT_EQ(store->FindConnectionById("{ca2}").Name().Get(), "host a");
  EXPECT_FALSE(store->FindConnectionById("{none}"));
}

TEST_F(LookupTest, ContentIndexListsItemsOfEachFileAndGivesMissingIds) {
  auto store = StoreWith("");
  store->RebuildContentIndex();
  TXMLGlobals g = store->GetGlobals();
  auto contents = [&](int entry) {
    std::vector<std::string> out;
    TXMLConfigFile file = g.ConfigFile()[entry];
    for (TXMLConfigFileContent c : file.Items()) out.push_back(c.Name().Get() + "=" + c.Id().Get());
    return out;
  };
  EXPECT_EQ(contents(0), (std::vector<std::string>{"Host A={CA}", "host a={CA2}"}));
  EXPECT_EQ(contents(4), std::vector<std::string>{});  // a shared file lists nothing
  std::vector<std::string> screens = contents(1);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0], "Mine={S1}");
  std::string newId = screens[2].substr(screens[2].find('=') + 1);
  EXPECT_EQ(newId.size(), 38u);
  EXPECT_EQ(store->FindScreenLayoutByName("NoId", false).Id().Get(), newId);
  // Without clearing, a second rebuild lists everything twice.
  store->RebuildContentIndex();
  EXPECT_EQ(contents(0).size(), 4u);
  store->ClearContentIndex();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(contents(i).empty());
  // The new Id reaches the file with the next save.
  EXPECT_EQ(store->Save(store->GetScreenLayouts().Node()), "");
  EXPECT_NE(testing::ReadFile(UserDir() / "s.xml").find(newId), std::string::npos);
}

TEST_F(LookupTest, AnItemWithoutNameIsIndexedWithAnEmptyName) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "c.xml")));
  WriteFile(UserDir() / "c.xml", "<Connections><Connection Id='{1}'/></Connections>");
  auto store = Store();
  store->RebuildContentIndex();
  EXPECT_EQ(store->GetGlobals().ConfigFile()[0].ConfigFileContent(0).Name().Get(), "");
}

TEST_F(LookupTest, SessionTimeoutIsReadWithADefaultAndKeptInRange) {
  struct Case {
    const char* prefs;
    int minutes;
  } cases[] = {{"", 30},
               {"<ConnPrefs SessionTimeout=''/>", 30},
               {"<ConnPrefs SessionTimeout='abc'/>", 30},
               {"<ConnPrefs SessionTimeout='45'/>", 45},
               {"<ConnPrefs SessionTimeout='0'/>", 1},
               {"<ConnPrefs SessionTimeout='-5'/>", 1},
               {"<ConnPrefs SessionTimeout='99999'/>", 1440}};
  for (const Case& c : cases) {
    WriteFile(UserDir() / "globals.xml", std::string("<Globals>") + c.prefs + "</Globals>");
    EXPECT_EQ(StoreWith("")->SessionTimeoutMinutes(), c.minutes) << c.prefs;
  }
}

TEST_F(LookupTest, RebuildDropsUnsavedChangesAndOldHandlesStayValid) {
  auto store = StoreWith("");
  TXMLConnection before = store->FindConnectionById("{CA}");
  before.Name().Set("unsaved");
  store->BuildGroups();
  EXPECT_EQ(store->FindConnectionById("{CA}").Name().Get(), "Host A");
  EXPECT_EQ(before.Name().Get(), "unsaved");  // the old document lives on with its handle
}

}  // namespace
}  // namespace zeb
