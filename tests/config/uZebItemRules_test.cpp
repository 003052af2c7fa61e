// The item name rules every page and the import share.
#include "config/uZebItemRules.h"

#include <gtest/gtest.h>

#include "config/uZebXmlParse.h"

namespace zeb {
namespace {

constexpr char kInvalid[] =
    "The name contains invalid characters. The invalid character detected is ";

TEST(ItemRules, PostedNamesAndDuplicates) {
  const std::string e2(64, 'e');  // 64 one-byte characters
  std::string wide;               // 64 two-byte characters, 128 bytes
  for (int i = 0; i < 64; ++i) wide += "\xc3\xa9";
  struct Case {
    std::string posted;
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"MVS1", "MVS1", ""},
      {" \tMVS1 \r\n", "MVS1", ""},
      {"", "", "The name is empty."},
      {" \t ", "", "The name is empty."},
      {e2, e2, ""},
      {"  " + e2 + "  ", e2, ""},
      {e2 + "x", e2 + "x", "The name is too long (at most 64 characters)."},
      // Characters are counted, not bytes: 64 accented letters are not too
      // long, but refused for the character.
      {wide, wide, std::string(kInvalid) + "\xc3\xa9"},
      {wide + "\xc3\xa9", wide + "\xc3\xa9", "The name is too long (at most 64 characters)."},
      {"A/B", "A/B", std::string(kInvalid) + "/"},
      {"Caf\xc3\xa9 1", "Caf\xc3\xa9 1", std::string(kInvalid) + "\xc3\xa9"},
      {"x\xe2\x82\xac", "x\xe2\x82\xac", std::string(kInvalid) + "\xe2\x82\xac"},
      {"a<b>", "a<b>", std::string(kInvalid) + "<"},
      {"New (1) - a.b:c;d_e", "New (1) - a.b:c;d_e", ""},
  };
  for (const Case& c : cases) {
    TNameCheck check = CheckItemName(c.posted);
    EXPECT_EQ(check.name, c.name) << c.posted;
    EXPECT_EQ(check.error, c.error) << c.posted;
  }

  XmlDocPtr doc = ParseXmlText(
      "<Connections><Connection Name='MVS1' Id='1'/><Connection Name=' mvs2 ' Id='2'/>"
      "<Response/><Connection Id='4'/></Connections>");
  TXmlNode root = TXmlNode::RootOf(doc);
  TXmlNode first = root.FirstElement();
  TXmlNode second = first.NextElement();
  struct Dup {
    std::string name;
    TXmlNode except;
    bool exact;
    TXmlNode found;
  };
  const Dup dups[] = {
      {"MVS1", {}, false, first}, {"mvs1", {}, false, first},  {"mvs1", {}, true, {}},
      {"MVS1", first, false, {}}, {"MVS2", {}, false, second}, {"mvs2", {}, true, second},
      {"", {}, false, {}},        {"MVS", {}, false, {}},
  };
  for (const Dup& d : dups)
    EXPECT_EQ(FindDuplicateName(root, d.name, d.except, d.exact), d.found) << d.name;
  EXPECT_FALSE(FindDuplicateName({}, "MVS1"));

  // The index compares as FindDuplicateName does, and holds what was added.
  TNameIndex loose(root, false), exact(root, true);
  EXPECT_FALSE(loose.Add("mvs1"));
  EXPECT_TRUE(exact.Add("mvs1"));
  EXPECT_FALSE(exact.Add("mvs1 "));
  EXPECT_FALSE(loose.Add("MVS2"));
  EXPECT_TRUE(loose.Add("MVS3"));
  EXPECT_FALSE(loose.Add(" mvs3"));
  EXPECT_EQ(DuplicateMessage(" MVS1"), "A profile named \" MVS1\" already exists.");
}

}  // namespace
}  // namespace zeb
