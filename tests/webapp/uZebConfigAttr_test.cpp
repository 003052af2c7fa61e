// Optional configuration attributes read with a default.
#include "config/uZebConfigAttr.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <string>

namespace zeb {
namespace {

TEST(GetConfigAttr, NumbersBooleansAndDefaults) {
  const std::string text =
      "<ConnPrefs A=\"12\" B=\"-7\" C=\" 5\" D=\"2147483648\" E=\"0x10\" F=\"TRUE\" G=\"0\" "
      "H=\"yes\" I=\"\" J=\"+3\"/>";
  auto doc = std::make_shared<TXmlDoc>(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET));
  TXmlNode node = TXmlNode::RootOf(doc);
  struct IntCase {
    const char* name;
    int value;
  } ints[] = {{"A", 12}, {"B", -7}, {"C", 99}, {"D", 99},
              {"E", 99}, {"I", 99}, {"J", 3},  {"Z", 99}};
  for (const auto& c : ints) EXPECT_EQ(GetConfigAttrInt(node, c.name, 99), c.value) << c.name;
  struct BoolCase {
    const char* name;
    bool def, value;
  } bools[] = {{"F", false, true},  {"G", true, false}, {"A", false, true}, {"H", true, true},
               {"H", false, false}, {"I", true, true},  {"Z", false, false}};
  for (const auto& c : bools) EXPECT_EQ(GetConfigAttrBool(node, c.name, c.def), c.value) << c.name;
  EXPECT_EQ(GetConfigAttr(node, "F", "x"), "TRUE");
  EXPECT_EQ(GetConfigAttr(node, "Z", "x"), "x");
  EXPECT_EQ(GetConfigAttrInt(TXmlNode(), "A", 4), 4);
  // Nothing read is written back.
  EXPECT_FALSE(node.HasAttribute("Z"));
  EXPECT_EQ(node.AttributeText("H"), "yes");
}

}  // namespace
}  // namespace zeb
