// The typed binding: conversions, attribute reads that create nothing,
// child and item handling, typed views and handle lifetime.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/uZebConfig2.h"

namespace zeb {
namespace {

struct ConversionCase {
  const char* text;
  std::optional<int> asInt;
  std::optional<bool> asBool;
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, IntegerAndBooleanReadsFollowTheTable) {
  const ConversionCase& c = GetParam();
  TXMLHost host = NewConnections().Connection().Add().Host();
  host.Node().SetAttribute("Port", c.text);
  host.Node().SetAttribute("SSL", c.text);
  if (c.asInt) {
    EXPECT_EQ(host.Port().Get(), *c.asInt);
  } else {
    EXPECT_THROW(host.Port().Get(), EConversionError);
    EXPECT_EQ(host.Port().GetOr(-99), -99);
  }
  if (c.asBool) {
    EXPECT_EQ(host.SSL().Get(), *c.asBool);
  } else {
    EXPECT_THROW(host.SSL().Get(), EConversionError);
    EXPECT_TRUE(host.SSL().GetOr(true));
  }
  // A failed read leaves the attribute as it was.
  EXPECT_EQ(host.Node().AttributeText("Port"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConversionTest,
    ::testing::Values(
        ConversionCase{"42", 42, true}, ConversionCase{"-7", -7, true},
        ConversionCase{"+5", 5, true}, ConversionCase{"0", 0, false}, ConversionCase{"1", 1, true},
        ConversionCase{"TRUE", 1, true}, ConversionCase{"true", 1, true},
        ConversionCase{"False", 0, false}, ConversionCase{"yes", std::nullopt, std::nullopt},
        ConversionCase{"abc", std::nullopt, std::nullopt},
        ConversionCase{"", std::nullopt, std::nullopt}, ConversionCase{"$1F", 31, true},
        ConversionCase{"0x1F", 31, true}, ConversionCase{"$FFFFFFFF", -1, true},
        ConversionCase{"$100000000", std::nullopt, true}, ConversionCase{"2.5", 2, true},
        ConversionCase{"3.5", 4, true}, ConversionCase{"2.51", 3, true},
        ConversionCase{"-2.5", -2, true}, ConversionCase{"0.0", 0, false},
        ConversionCase{"0.4", 0, true}, ConversionCase{"2147483647", 2147483647, true},
        ConversionCase{"-2147483648", -2147483647 - 1, true},
        ConversionCase{"2147483648", std::nullopt, true},
        ConversionCase{"99999999999999999999", std::nullopt, true},
        ConversionCase{" 42", std::nullopt, std::nullopt},
        ConversionCase{"4 2", std::nullopt, std::nullopt},
        ConversionCase{"1e3", std::nullopt, std::nullopt},
        ConversionCase{".", std::nullopt, std::nullopt},
        ConversionCase{"$", std::nullopt, std::nullopt},
        ConversionCase{"-", std::nullopt, std::nullopt}));

TEST(BindingTest, ReadingAbsentAttributesCreatesNothing) {
  TXMLConnection c = NewConnections().Connection().Add();
  EXPECT_EQ(c.Name().Get(), "");
  EXPECT_EQ(c.Name().GetOr("none"), "none");
  EXPECT_THROW(c.Host().Port().Get(), EConversionError);
  EXPECT_EQ(c.Host().Port().GetOr(23), 23);
  EXPECT_THROW(c.Host().KeepAlive().Get(), EConversionError);
  EXPECT_FALSE(c.Name().Has());
  EXPECT_TRUE(c.Node().Attributes().empty());
  EXPECT_TRUE(c.Host().Node().Attributes().empty());
  // An empty attribute is present (text "") but no number.
  c.Name().Set("");
  EXPECT_TRUE(c.Name().Has());
  EXPECT_EQ(c.Name().GetOr("none"), "");
}

TEST(BindingTest, WritersUseTheBindingSpelling) {
  TXMLHost host = NewConnections().Connection().Add().Host();
  host.SSL().Set(false);
  host.KeepAlive().Set(true);
  host.Port().Set(-23);
  host.Address().Set("a&b\"<c>");
  EXPECT_EQ(host.Node().AttributeText("SSL"), "False");
  EXPECT_EQ(host.Node().AttributeText("KeepAlive"), "True");
  EXPECT_EQ(host.Node().AttributeText("Port"), "-23");
  EXPECT_EQ(host.Address().Get(), "a&b\"<c>");
}

TEST(BindingTest, ChildGetterAppendsOnceAndReturnsTheSameElement) {
  TXMLConnection c = NewConnections().Connection().Add();
  c.Node().AppendElement("Socks");
  TXMLHost first = c.Host();
  TXMLHost second = c.Host();
  EXPECT_EQ(first, second);
  EXPECT_EQ(c.Node().ChildNodeCount(), 2);
  EXPECT_TRUE(c.Node().ChildNodeAt(1).NameIs("Host"));  // appended last, no blanks around it
  EXPECT_FALSE(c.FindChild<TXMLDisplayTerminal>());
  EXPECT_EQ(c.Node().ChildNodeCount(), 2);
}

TEST(BindingTest, ItemsSkipOtherChildrenAndAddAndInsertCountAllNodes) {
  TXMLConnections root = DocumentFromXml<TXMLConnections>(
      "<Connections><Connection Name='a'/><Response/><!-- note --><Connection Name='b'/>"
      "</Connections>");
  auto list = root.Connection();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1].Name().Get(), "b");
  EXPECT_THROW(list[2], EListIndexError);
  EXPECT_THROW(list[-1], EListIndexError);

  // Add appends after everything, the last child included.
  list.Add().Name().Set("c");
  EXPECT_EQ(root.Node().ChildNodeCount(), 5);
  EXPECT_TRUE(root.Node().ChildNodeAt(4).NameIs("Connection"));

  // Insert counts child nodes, Response and comment included.
  list.Insert(2).Name().Set("before-comment");  // before <!-- note -->
  list.Insert(1).Name().Set("before-response");
  list.Insert(99).Name().Set("end");
  std::vector<std::string> names;
  for (TXMLConnection c : list) names.push_back(c.Name().Get());
  EXPECT_EQ(names,
            (std::vector<std::string>{"a", "before-response", "before-comment", "b", "c", "end"}));
  EXPECT_TRUE(root.Node().ChildNodeAt(2).NameIs("Response"));
  EXPECT_THROW(list.Insert(-1), EListIndexError);

  EXPECT_EQ(list.Remove(list[3]), 3);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 4);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(root.Node().FindChild("Response"));
}

TEST(BindingTest, CollectionElementItemsAreOnlyItsItemChildren) {
  TXMLGlobals g = DocumentFromXml<TXMLGlobals>(
      "<Globals><ConfigFile FileType='Connections'><ConfigFileContent Name='x'/><Other/>"
      "<ConfigFileContent Name='y'/></ConfigFile></Globals>");
  TXMLConfigFile file = g.ConfigFile()[0];
  EXPECT_EQ(file.GetCount(), 2);
  EXPECT_EQ(file.ConfigFileContent(1).Name().Get(), "y");
  file.Add().Name().Set("z");
  EXPECT_EQ(file.GetCount(), 3);
  file.Clear();
  EXPECT_EQ(file.GetCount(), 0);
  EXPECT_TRUE(file.Node().FindChild("Other"));
}

TEST(BindingTest, DeletedItemsStayUsableAndKeepTheirDocumentAlive) {
  TXMLConnection orphan;
  {
    TXMLConnections root = NewConnections();
    orphan = root.Connection().Add();
    orphan.Name().Set("kept");
    root.Connection().Delete(0);
    EXPECT_EQ(root.Connection().Count(), 0);
    EXPECT_TRUE(orphan.Node().IsDetached());
  }
  // The root handle is gone; the detached item still reads and writes.
  EXPECT_EQ(orphan.Name().Get(), "kept");
  orphan.Host().Port().Set(992);
  EXPECT_EQ(orphan.Host().Port().Get(), 992);
}

TEST(BindingTest, TypedViewChecksTagAndPlace) {
  TXMLConnections root = DocumentFromXml<TXMLConnections>(
      "<Connections><Connection><Host/><Response/></Connection><Response/></Connections>");
  TXmlNode connection = root.Node().FirstElement();
  EXPECT_NO_THROW(As<TXMLConnection>(connection));
  EXPECT_NO_THROW(As<TXMLHost>(connection.FindChild("Host")));
  EXPECT_NO_THROW(As<TXMLResponse>(root.Node().FindChild("Response")));
  // A Response inside a Connection is not registered there.
  EXPECT_THROW(As<TXMLResponse>(connection.FindChild("Response")), EInterfaceError);
  EXPECT_THROW(As<TXMLSocks>(connection.FindChild("Host")), EInterfaceError);
  try {
    As<TXMLScreenLayouts>(root.Node());
    FAIL();
  } catch (const EInterfaceError& e) {
    EXPECT_STREQ(e.what(), "Interface not supported");
  }
  // The two ConnPrefs classes tell their parents apart.
  TXMLGlobals g = NewGlobals();
  EXPECT_THROW(As<TXMLConnPrefs>(g.ConnPrefs().Node()), EInterfaceError);
  // The outer and inner ActionList elements of a macro.
  TXMLActionList actions = NewMacros().Macro().Add().ActionList();
  TXMLActionTypeClass action = actions.Add();
  EXPECT_THROW(As<TXMLActionTypeClass>(actions.Node()), EInterfaceError);
  EXPECT_THROW(As<TXMLActionList>(action.Node()), EInterfaceError);
  action.SendAid().AidKey().Set("Enter");
  EXPECT_EQ(actions.ActionList(0).SendAid().AidKey().Get(), "Enter");
}

TEST(BindingTest, RetCodeIsATextValuedChild) {
  TXMLResponse response = NewScreenLayouts().Response();
  EXPECT_THROW(response.RetCode().Get(), EConversionError);  // empty element
  EXPECT_EQ(response.RetCode().GetOr(-1), -1);
  response.RetCode().Set(0);
  EXPECT_EQ(response.RetCode().Get(), 0);
  EXPECT_EQ(response.Node().FindChild("RetCode").ChildNodeCount(), 1);
  response.Node().FindChild("RetCode").AppendElement("Bad");
  EXPECT_THROW(response.RetCode().Get(), ETextNodeError);
  EXPECT_THROW(response.RetCode().Set(1), ETextNodeError);
}

}  // namespace
}  // namespace zeb
