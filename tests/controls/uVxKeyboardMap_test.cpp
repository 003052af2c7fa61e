// The keyboard map editor's model: a KeyboardMap element shown as the
// page's state, the state posted back read and checked, and the element
// built from it; the kind rule; the refusals of a posted state; the
// combination names the page script must compose alike (a golden file that
// the script's own test reads too).
#include "controls/uVxKeyboardMap.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/uZebConfig2.h"
#include "config/uZebXmlParse.h"
#include "controls/uZebLoadConfig.h"
#include "view/uZebKbdMap.h"

namespace zeb {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The built-in maps the list pages offer.
TXmlNode BuiltIn(const char* name) {
  static const std::string text = ReadFile(std::string(ZEB_SOURCE_DIR) + "/web/basekbmap.xml");
  static const TXmlNode root = ConfigDocumentRoot(text, "KeyboardMaps");
  for (const TXmlNode& map : root.ElementChildren())
    if (map.AttributeText("Name") == name) return map;
  return {};
}

boost::json::object StateOf(const TKeyboardMap& map, bool readOnly = false) {
  return boost::json::parse(map.State(readOnly)).as_object();
}

// What a map holds, read back through the configuration loader: per
// function "name|aid|" and per combination "bits:sc ".
std::string Contents(const TXmlNode& keyboardMap) {
  TZeb5250KeyboardMap map;
  ReplaceKeyboards(keyboardMap, map);
  std::string out;
  for (const TZebKeybFunction& f : map.GetActiveKeyboard()->Functions().Items()) {
    out += f.FunctionName() + "|" + f.AidKey() + "|";
    for (const TZebKeybMap& m : f.KeyMaps().Items()) {
      const TKeyState s{m.LShift, m.RShift, m.LControl, m.RControl, m.LMenu, m.RMenu, m.NumLock};
      out += std::to_string(KeyStateBits(s)) + ":" + std::to_string(m.ScanCode) + " ";
    }
    out += "\n";
  }
  return out;
}

TEST(KeyboardMapEditor, StateShowsTheFunctionsCombinationsAndKeyNamesOfTheMap) {
  const TXmlNode item = BuiltIn("Halvern 5250");
  ASSERT_TRUE(item);
  TKeyboardMap map;
  map.Load(item);
  const boost::json::object state = StateOf(map);
  EXPECT_EQ(state.at("kind"), "TN5250");
  EXPECT_EQ(state.at("name"), "Halvern 5250");
  EXPECT_EQ(state.at("readOnly"), false);
  const boost::json::array& functions = state.at("functions").as_array();
  ASSERT_EQ(functions.size(), 66u);

  // Each function and combination as the document has them, in order.
  std::string fromState;
  for (const boost::json::value& v : functions) {
    const boost::json::object& f = v.as_object();
    fromState +=
        std::string(f.at("name").as_string()) + "|" + std::string(f.at("aid").as_string()) + "|";
    for (const boost::json::value& m : f.at("maps").as_array())
      fromState += std::to_string(m.as_array()[0].to_number<int>()) + ":" +
                   std::to_string(m.as_array()[1].to_number<int>()) + " ";
    fromState += "\n";
  }
  EXPECT_EQ(fromState, Contents(item));

  // host follows the AID key: PF keys go to the host, local editing
  // functions do not.
  int hosts = 0, locals = 0;
  for (const boost::json::value& v : functions) {
    const boost::json::object& f = v.as_object();
    const bool host = f.at("host").as_bool();
    EXPECT_EQ(host, IsHostAidKey(std::string(f.at("aid").as_string()))) << f.at("name");
    (host ? hosts : locals)++;
  }
  EXPECT_GT(hosts, 0);
  EXPECT_GT(locals, 0);

  // Key names are the system's, for every key of the picture and beyond.
  const boost::json::object& names = state.at("keyNames").as_object();
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"1", "Esc"},           {"37", "K"},          {"59", "F1"},
      {"72", "Num 8"},        {"284", "Num Enter"}, {"312", "Right Alt"},
      {"325", "Num Lock"},    {"329", "Page Up"},   {"338", "Insert"},
      {"347", "Left Windows"}};
  for (const auto& [sc, name] : expected) EXPECT_EQ(names.at(sc), name) << sc;
  EXPECT_FALSE(names.contains("85"));  // a code the system does not name

  EXPECT_EQ(StateOf(map, true).at("readOnly"), true);
}

TEST(KeyboardMapEditor, StateIsSafeInsideAScriptElement) {
  const std::string text =
      R"(<KeyboardMap Kind="TN3270" Name="a&lt;/script&gt;b"><KeyMap>)"
      R"(<HostKey FunctionName="&lt;!--x" AidKey="PF1"/></KeyMap></KeyboardMap>)";
  TKeyboardMap map;
  map.Load(ConfigDocumentRoot(text, "KeyboardMap"));
  const std::string json = map.State();
  EXPECT_EQ(json.find('<'), std::string::npos);
  EXPECT_EQ(boost::json::parse(json).at("name"), "a</script>b");
}

TEST(KeyboardMapEditor, StateReadBackBuildsTheSameMap) {
  for (const char* name : {"Halvern 3270", "Halvern 5250"}) {
    const TXmlNode item = BuiltIn(name);
    ASSERT_TRUE(item) << name;
    TKeyboardMap shown;
    shown.Load(item);
    TKeyboardMap posted;
    posted.ReadState(shown.State());
    const std::string xml = posted.BuildMap();
    const TXMLKeyboardMap built = KeyboardMapFromXml(xml);
    EXPECT_EQ(built.Node().AttributeText("Kind"), item.AttributeText("Kind")) << name;
    EXPECT_EQ(built.Node().AttributeText("Name"), name);
    EXPECT_EQ(Contents(built.Node()), Contents(item)) << name;
    // The page routine's attributes are left to it.
    for (const char* attr : {"Id", "Url", "Owner"})
      EXPECT_FALSE(built.Node().HasAttribute(attr)) << attr;
  }
}

TEST(KeyboardMapEditor, BuildMapWritesTheElementAsTheStoreDoes) {
  TKeyboardMap map;
  map.ReadState(R"({"kind":"TN3270","name":"Mine & \"yours\"","functions":[
      {"name":"PF5","aid":"PF5","maps":[[0,63],[16,37]]},
      {"name":"Up","aid":"","maps":[[65,72]]},
      {"name":"Reset","aid":"Reset","maps":[]}]})");
  EXPECT_EQ(map.BuildMap(),
            R"(<KeyboardMap Kind="TN3270" Name="Mine &amp; &quot;yours&quot;">)"
            R"(<KeyMap><HostKey FunctionName="PF5" AidKey="PF5"/>)"
            R"(<MappedKeys LShift="False" RShift="False" LControl="False" RControl="False" )"
            R"(LMenu="False" RMenu="False" NumLock="False" ScanCode="63"/>)"
            R"(<MappedKeys LShift="False" RShift="False" LControl="False" RControl="False" )"
            R"(LMenu="True" RMenu="False" NumLock="False" ScanCode="37"/></KeyMap>)"
            R"(<KeyMap><HostKey FunctionName="Up" AidKey=""/>)"
            R"(<MappedKeys LShift="True" RShift="False" LControl="False" RControl="False" )"
            R"(LMenu="False" RMenu="False" NumLock="True" ScanCode="72"/></KeyMap>)"
            R"(<KeyMap><HostKey FunctionName="Reset" AidKey="Reset"/></KeyMap></KeyboardMap>)");
}

TEST(KeyboardMapEditor, KindDecidesThe3270Or5250Map) {
  struct Case {
    const char* kind;  // nullptr: no Kind attribute
    bool is3270;
  };
  const Case cases[] = {{"TN3270", true},  {"tn3270", true},  {"Tn3270", true},
                        {"TN5250", false}, {"tn5250", false}, {"VT100", false},
                        {"", false},       {nullptr, false},  {"TN3270 ", false}};
  for (const Case& c : cases) {
    std::string text = "<KeyboardMap Name=\"k\"";
    if (c.kind) text += std::string(" Kind=\"") + c.kind + "\"";
    text +=
        "><KeyMap><HostKey FunctionName=\"PF1\" AidKey=\"PF1\"/>"
        "<MappedKeys ScanCode=\"59\"/></KeyMap></KeyboardMap>";
    TKeyboardMap map;
    map.Load(ConfigDocumentRoot(text, "KeyboardMap"));
    const char* kind = c.is3270 ? "TN3270" : "TN5250";
    EXPECT_EQ(map.Is3270(), c.is3270) << (c.kind ? c.kind : "(none)");
    EXPECT_EQ(StateOf(map).at("kind"), kind);
    EXPECT_EQ(KeyboardMapFromXml(map.BuildMap()).Node().AttributeText("Kind"), kind);
    EXPECT_EQ(StateOf(map).at("functions").as_array().size(), 1u);
  }
  // No item: the empty document, a 5250 map without functions; or the kind
  // the page asked for.
  TKeyboardMap empty;
  empty.Load(TXmlNode());
  EXPECT_EQ(StateOf(empty).at("kind"), "TN5250");
  EXPECT_TRUE(StateOf(empty).at("functions").as_array().empty());
  empty.LoadEmpty("tn3270");
  EXPECT_EQ(StateOf(empty).at("kind"), "TN3270");
  EXPECT_TRUE(StateOf(empty).at("functions").as_array().empty());
}

TEST(KeyboardMapEditor, AMapNamedLikeTheBuiltInKeyboardKeepsItsOwnFunctions) {
  const std::string text =
      R"(<KeyboardMap Kind="TN3270" Name="default"><KeyMap>)"
      R"(<HostKey FunctionName="Mine" AidKey="PF9"/><MappedKeys ScanCode="30"/></KeyMap>)"
      R"(</KeyboardMap>)";
  TKeyboardMap map;
  map.Load(ConfigDocumentRoot(text, "KeyboardMap"));
  const boost::json::object state = StateOf(map);
  const boost::json::array& functions = state.at("functions").as_array();
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].at("name"), "Mine");
  EXPECT_EQ(StateOf(map).at("readOnly"), false);
}

// A posted state with one function; fields spliced in as JSON text.
std::string Posted(const std::string& kind, const std::string& name, const std::string& aid,
                   const std::string& maps) {
  return R"({"kind":)" + kind + R"(,"name":"k","functions":[{"name":)" + name + R"(,"aid":)" + aid +
         R"(,"maps":)" + maps + "}]}";
}

std::string Functions(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i)
    list += std::string(i ? "," : "") + R"({"name":"F)" + std::to_string(i) +
            R"(","aid":"PF1","maps":[[0,59]]})";
  return R"({"kind":"TN5250","name":"k","functions":[)" + list + "]}";
}

std::string Combinations(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i)
    list += std::string(i ? "," : "") + "[0," + std::to_string(i + 1) + "]";
  return "[" + list + "]";
}

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(KeyboardMapEditor, PostedStatesOutsideTheLimitsAreRefusedAndTheMapKept) {
  const std::string ok = R"("TN5250")";
  const std::string pf = R"("PF1")";
  struct Case {
    std::string json;
    const char* message;  // a part of the refusal
  };
  const std::vector<Case> cases = {
      {"", "cannot be read"},
      {"not json", "cannot be read"},
      {"[1,2]", "cannot be read"},
      {R"({"kind":"TN5250","functions":{}})", "cannot be read"},
      {R"({"kind":"TN5250","functions":[7]})", "cannot be read"},
      {Posted(ok, "12", pf, "[]"), "cannot be read"},
      {Posted(ok, pf, pf, "[[0]]"), "cannot be read"},
      {Posted(ok, "\"\xFF\"", pf, "[]"), "cannot be read"},
      {Posted(ok, pf, pf, "[[0,59,1]]"), "cannot be read"},
      {Posted(ok, pf, pf, R"([["0",59]])"), "cannot be read"},
      {Posted(ok, pf, pf, "[[0,59.5]]"), "cannot be read"},
      {Posted(ok, pf, pf, "[[0,1e300]]"), "cannot be read"},
      {Posted(ok, pf, pf, "{}"), "cannot be read"},
      {R"({"functions":[]})", "TN3270 or TN5250"},
      {Posted(R"("VT100")", pf, pf, "[]"), "TN3270 or TN5250"},
      {Posted(R"("TN3270 ")", pf, pf, "[]"), "TN3270 or TN5250"},
      {Posted("3270", pf, pf, "[]"), "cannot be read"},
      {Functions(257), "at most 256 functions"},
      {Posted(ok, pf, pf, Combinations(33)), "more than 32 mapped keys"},
      {Posted(ok, "\"" + std::string(65, 'x') + "\"", pf, "[]"), "at most 64 characters"},
      {Posted(ok, "\"" + Repeat("\xC3\xA9", 65) + "\"", pf, "[]"), "at most 64 characters"},
      {Posted(ok, pf, "\"" + std::string(65, 'x') + "\"", "[]"), "at most 64 characters"},
      {Posted(ok, R"("PF\u0001")", pf, "[]"), "control characters"},
      {Posted(ok, pf, R"("P\nF1")", "[]"), "control characters"},
      {Posted(ok, pf, R"("PF\u007f")", "[]"), "control characters"},
      {Posted(ok, pf, R"("PF\u0085")", "[]"), "control characters"},
      {R"({"kind":"TN5250","name":"a\tb","functions":[]})", "control characters"},
      {Posted(ok, pf, pf, "[[0,512]]"), "between 0 and 511"},
      {Posted(ok, pf, pf, "[[0,-1]]"), "between 0 and 511"},
      {Posted(ok, pf, pf, "[[0,4294967359]]"), "between 0 and 511"},
      {Posted(ok, pf, pf, "[[128,59]]"), "between 0 and 127"},
      {Posted(ok, pf, pf, "[[-1,59]]"), "between 0 and 127"},
      {std::string(kMaxKeyMapStateBytes + 1, ' '), "larger than 256 KiB"},
  };
  for (const Case& c : cases) {
    TKeyboardMap map;
    map.Load(BuiltIn("Halvern 3270"));
    const std::string before = map.BuildMap();
    try {
      map.ReadState(c.json);
      ADD_FAILURE() << "accepted: " << c.json.substr(0, 120);
    } catch (const EKeyMapRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.json.substr(0, 120) << " -> " << e.what();
    }
    EXPECT_EQ(map.BuildMap(), before) << c.json.substr(0, 120);
    EXPECT_TRUE(map.Is3270());
  }
}

TEST(KeyboardMapEditor, PostedStatesAtTheLimitsAreTaken) {
  const std::string ok = R"("tn3270")";
  const std::string pf = R"("PF1")";
  struct Case {
    std::string json;
    size_t functions, combinations;  // of the first function
  };
  const std::vector<Case> cases = {
      {Functions(256), 256, 1},
      {Posted(ok, pf, pf, Combinations(32)), 1, 32},
      {Posted(ok, "\"" + std::string(64, 'x') + "\"", "\"" + std::string(64, 'y') + "\"", "[]"), 1,
       0},
      {Posted(ok, "\"" + Repeat("\xC3\xA9", 64) + "\"", pf, "[]"), 1, 0},
      {Posted(ok, pf, pf, "[[127,511],[0,0],[64.0,1]]"), 1, 3},
      {R"({"kind":"TN5250"})", 0, 0},
      {R"({"kind":"TN5250","functions":[{}]})", 1, 0},
  };
  for (const Case& c : cases) {
    TKeyboardMap map;
    ASSERT_NO_THROW(map.ReadState(c.json)) << c.json.substr(0, 120);
    const boost::json::object state = StateOf(map);
    const boost::json::array& functions = state.at("functions").as_array();
    ASSERT_EQ(functions.size(), c.functions);
    if (c.functions) {
      EXPECT_EQ(functions[0].at("maps").as_array().size(), c.combinations) << c.json.substr(0, 120);
    }
    // What the page may post reads back as a KeyboardMap element.
    EXPECT_NO_THROW(KeyboardMapFromXml(map.BuildMap()));
  }
  TKeyboardMap map;
  map.ReadState(Posted(R"("tn3270")", pf, pf, "[[127,511]]"));
  EXPECT_TRUE(map.Is3270());
  const boost::json::object state = StateOf(map);
  const boost::json::array& m = state.at("functions").as_array()[0].at("maps").as_array();
  EXPECT_EQ(m[0].as_array()[0], 127);
  EXPECT_EQ(m[0].as_array()[1], 511);
}

// The golden file of combination names: the page script composes the same
// names from the state's keyNames (tests/browser/kbdnames.test.mjs).
// ZEB_UPDATE_GOLDEN=1 writes it anew.
TEST(KeyboardMapEditor, CombinationNamesMatchTheGoldenFileTheScriptIsCheckedAgainst) {
  struct Case {
    std::vector<std::pair<unsigned, int32_t>> maps;
  };
  const std::vector<Case> cases = {
      {{{0, 63}}},
      {{{0, 63}, {16, 37}}},
      {{{1, 59}}},
      {{{2, 54}}},
      {{{127, 72}}},
      {{{64, 82}, {0, 82}}},
      {{{4, 17}, {8, 20}, {12, 49}}},
      {{{32, 338}, {48, 339}}},
      {{{0, 0}}},
      {{{5, 0}}},
      {{{0, 85}, {0, 511}, {3, 300}}},
      {{{0, 284}, {0, 309}, {0, 55}, {0, 74}, {0, 78}, {0, 83}}},
      {{{0, 1}, {0, 14}, {0, 15}, {0, 28}, {0, 41}, {0, 43}, {0, 86}, {0, 57}}},
      {{{0, 311}, {0, 70}, {0, 69}, {0, 325}, {0, 312}, {0, 285}, {0, 347}, {0, 349}}},
      {{{0, 327}, {0, 328}, {0, 329}, {0, 331}, {0, 333}, {0, 335}, {0, 336}, {0, 337}}},
      {{{0, 84}, {0, 326}, {0, 58}, {0, 87}, {0, 88}, {0, 40}, {0, 39}, {0, 53}}},
      {{}},
  };
  boost::json::array table;
  for (const Case& c : cases) {
    TZebKeybMaps maps;
    boost::json::array pairs;
    for (const auto& [bits, sc] : c.maps) {
      TZebKeybMap& m = maps.Add();
      const TKeyState s = KeyStateFromBits(bits);
      m.LShift = s.LShift, m.RShift = s.RShift, m.LControl = s.LCtrl, m.RControl = s.RCtrl;
      m.LMenu = s.LAlt, m.RMenu = s.RAlt, m.NumLock = s.NumLock, m.ScanCode = sc;
      pairs.push_back(boost::json::array{bits, sc});
    }
    boost::json::array each;
    for (const TZebKeybMap& m : maps.Items()) each.push_back(boost::json::string(m.DisplayName()));
    table.push_back(
        boost::json::object{{"maps", pairs}, {"each", each}, {"joined", maps.DisplayName()}});
  }
  // The names of the keys, as every page gets them.
  TKeyboardMap map;
  const boost::json::object golden{{"keyNames", StateOf(map).at("keyNames")}, {"cases", table}};
  const std::string text = boost::json::serialize(golden) + "\n";
  const std::string path = std::string(ZEB_SOURCE_DIR) + "/tests/browser/kbdnames.golden.json";
  const char* update = std::getenv("ZEB_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << path;
  }
  EXPECT_EQ(ReadFile(path), text) << "run with ZEB_UPDATE_GOLDEN=1 to write " << path;
}

}  // namespace
}  // namespace zeb
