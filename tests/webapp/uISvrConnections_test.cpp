// The browser session's connection list: numbering, the active record, and
// the running connections copied into the Connections document.
#include "webapp/uISvrConnections.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utility>

#include "config/uZebXmlParse.h"

namespace zeb {
namespace {

TEST(ConnectionsTest, NumbersAreNeverReused) {
  TConnections list;
  EXPECT_EQ(list.Add()->Id, 1);
  EXPECT_EQ(list.Add()->Id, 2);
  list.Delete(1);
  EXPECT_EQ(list.Add()->Id, 3);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetItem(1)->Id, 3);
  EXPECT_EQ(list.FindById(2), nullptr);
}

TEST(ConnectionsTest, SetActiveKeepsOneOrNone) {
  TConnections list;
  list.Add();
  list.Add();
  list.SetActive(2);
  list.SetActive(-1);  // changes nothing
  EXPECT_FALSE(list.GetItem(0)->Active);
  EXPECT_TRUE(list.GetItem(1)->Active);
  list.SetActive(9);  // unknown: none stays active
  EXPECT_FALSE(list.GetItem(0)->Active);
  EXPECT_FALSE(list.GetItem(1)->Active);
}

std::chrono::system_clock::time_point LocalTime(int hour, int minute) {
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 0;
  when.tm_mday = 15;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&when));
}

TEST(ConnectionsTest, RunningConnectionsAreListedUnderTheirOwnProfile) {
  // Two profiles share a name; a third has nothing running.
  XmlDocPtr doc = ParseXmlText(
      "<Connections><Connection Name='A' Id='{1}'/><Connection Name='A' Id='{2}'/>"
      "<Connection Name='B' Id='{3}'/></Connections>");
  TXmlNode root = TXmlNode::RootOf(doc);
  TConnections list;
  auto screen = list.Add();
  screen->ProfileId = "{2}";
  screen->StartedAt = LocalTime(9, 5);
  screen->ScrId = "S";
  screen->KbdId = "K";
  screen->EmulationKind = "HTML";
  screen->Kind = "TN3270";
  screen->GatewayPort = 24;
  screen->IsConnected = true;
  list.SetActive(1);
  auto printer = list.Add();
  printer->ProfileId = "{2}";
  printer->ConnType = 1;
  printer->StartedAt = LocalTime(17, 40);

  AddEstabConnections(list, root);
  AddEstabConnections(list, root);  // again: replaces, does not add
  std::vector<TXmlNode> items = root.ElementChildren();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[0].FindChild("EstabConnections"));
  EXPECT_FALSE(items[2].FindChild("EstabConnections"));
  std::vector<TXmlNode> running = items[1].FindChild("EstabConnections").ElementChildren();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].Attributes(),
            (std::vector<std::pair<std::string, std::string>>{{"StartedAt", "09:05"},
                                                              {"CnxId", "1"},
                                                              {"ConnType", "Screen"},
                                                              {"Active", "true"},
                                                              {"IsConnected", "true"},
                                                              {"ScreenLayout", "S"},
                                                              {"PrinterLayout", ""},
                                                              {"KeyboardMap", "K"},
                                                              {"EmulationKind", "HTML"},
                                                              {"Kind", "TN3270"},
                                                              {"SSL", "false"},
                                                              {"GatewayIP", ""},
                                                              {"GatewayPort", "24"}}));
  EXPECT_EQ(running[1].AttributeText("StartedAt"), "17:40");
  EXPECT_EQ(running[1].AttributeText("ConnType"), "Printer");
  EXPECT_EQ(running[1].AttributeText("Active"), "false");

  ClearEstabConnections(root);
  for (const TXmlNode& item : root.ElementChildren())
    EXPECT_FALSE(item.FindChild("EstabConnections"));
}

TEST(ConnectionsTest, RunningConnectionsOfADeletedProfileAreListedUnderItsName) {
  XmlDocPtr doc = ParseXmlText("<Connections><Connection Name='B' Id='{3}'/></Connections>");
  TXmlNode root = TXmlNode::RootOf(doc);
  TConnections list;
  const std::pair<const char*, const char*> opened[] = {
      {"{9}", "Gone"}, {"{3}", "B"}, {"{8}", "Old"}, {"{9}", "Gone"}};
  for (const auto& [profile, name] : opened) {
    auto c = list.Add();
    c->ProfileId = profile;
    c->ProfileName = name;
  }
  EXPECT_EQ(list.CountOfProfile("{9}"), 2);
  EXPECT_EQ(list.CountOfProfile("{3}"), 1);

  AddEstabConnections(list, root);
  AddEstabConnections(list, root);  // again: replaces, does not add
  std::vector<TXmlNode> items = root.ElementChildren();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].FindChild("EstabConnections").ElementChildren().size(), 1u);
  // One element per deleted profile, in the order of their first session.
  ASSERT_TRUE(items[1].NameIs("EstabConnections"));
  EXPECT_EQ(items[1].AttributeText("Name"), "Gone");
  EXPECT_EQ(items[1].AttributeText("ProfileId"), "{9}");
  std::vector<TXmlNode> gone = items[1].ElementChildren();
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0].AttributeText("CnxId"), "1");
  EXPECT_EQ(gone[1].AttributeText("CnxId"), "4");
  EXPECT_EQ(items[2].AttributeText("Name"), "Old");
  EXPECT_EQ(items[2].ElementChildren().size(), 1u);

  ClearEstabConnections(root);
  items = root.ElementChildren();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].FindChild("EstabConnections"));
}

}  // namespace
}  // namespace zeb
