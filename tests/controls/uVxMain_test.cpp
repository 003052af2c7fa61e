// The control's member registry and the order in which a page's parameters
// are applied.
#include "controls/uVxMain.h"

#include <gtest/gtest.h>

#include <set>

namespace zeb {
namespace {

using TBag = std::vector<std::pair<std::string, std::string>>;

TEST(VxMembers, DispatchIdsAndNamesAreUniqueAndScriptsFindReadOnlyMembers) {
  std::set<int> ids;
  std::set<std::string> names;
  for (const auto& m : kNimbEmWebMembers) {
    EXPECT_TRUE(ids.insert(m.dispid).second) << m.name;
    EXPECT_TRUE(names.insert(LowerAscii(m.name)).second) << m.name;
  }
  EXPECT_EQ(ids.size(), 29u);
  const TVxMember* connected = FindNimbEmWebMember("isconnected");
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(connected->dispid, 29);
  EXPECT_EQ(connected->kind, TVxMemberKind::ReadOnlyProperty);
  EXPECT_EQ(FindNimbEmWebMember("MacroListHtml")->dispid, 23);
  EXPECT_EQ(FindNimbEmWebMember("OnKeyPress"), nullptr);  // an event, not a member
  EXPECT_EQ(kNimbEmWebEvents[6].type, TVxType::Int16Ref);
  EXPECT_EQ(kVxClasses[0].clsid, "{8AA09ACE-EE77-4A11-B100-207DFE36B1D5}");
}

TEST(VxPropertyBag, AppliedInMemberOrderWhateverThePageOrder) {
  struct Case {
    const char* what;
    TBag page;
    TBag applied;
    std::vector<std::string> ignored;
  };
  const Case cases[] = {
      {"the control page's rows: ID last of the ones it names",
       {{"ID", "1"},
        {"CnxXmlLocation", "getcnxxml.cgi?CnxId=1"},
        {"ScrXmlLocation", "getscrxml.cgi?CnxId=1"},
        {"KbdXmlLocation", "GetKeyXml.cgi?CnxId=1"}},
       {{"CnxXmlLocation", "getcnxxml.cgi?CnxId=1"},
        {"ScrXmlLocation", "getscrxml.cgi?CnxId=1"},
        {"KbdXmlLocation", "GetKeyXml.cgi?CnxId=1"},
        {"ID", "1"}},
       {}},
      {"names in any case take the member's spelling; texts after ID; names after texts",
       {{"kbdmap", "K"}, {"cnxxml", "<Connection/>"}, {"id", "2"}, {"AXBORDERSTYLE", "2"}},
       {{"AxBorderStyle", "2"}, {"ID", "2"}, {"CnxXml", "<Connection/>"}, {"KbdMap", "K"}},
       {}},
      {"methods, read-only properties and unknown names are not applied",
       {{"Connect", ""}, {"IsConnected", "true"}, {"Bogus", "x"}, {"ID", "3"}},
       {{"ID", "3"}},
       {"Connect", "IsConnected", "Bogus"}},
      {"a name given twice keeps its first value", {{"ID", "4"}, {"ID", "5"}}, {{"ID", "4"}}, {}},
      {"an empty bag", {}, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ignored;
    EXPECT_EQ(OrderPropertyBag(c.page, &ignored), c.applied) << c.what;
    EXPECT_EQ(ignored, c.ignored) << c.what;
  }
}

}  // namespace
}  // namespace zeb
