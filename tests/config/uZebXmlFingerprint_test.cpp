// The fingerprint of an element follows its content, whatever the layout of
// the text it was read from or the order its attributes were set in.
#include <gtest/gtest.h>

#include <string>

#include "config/uZebXmlFingerprint.h"
#include "config/uZebXmlParse.h"

namespace zeb {
namespace {

TXmlFingerprint PrintOf(const std::string& text) {
  XmlDocPtr doc = ParseXmlText(text);
  return ElementFingerprint(TXmlNode::RootOf(doc));
}

TEST(XmlFingerprintTest, FollowsTheContentOnly) {
  const std::string item =
      "<KeyboardMap Id=\"{1}\" Name=\"Mine\"><KeyMap><HostKey FunctionName=\"PF1\"/>"
      "<MappedKeys LShift=\"False\" ScanCode=\"59\"/></KeyMap><Note>a b</Note><Gap>  </Gap>"
      "</KeyboardMap>";
  struct TCase {
    const char* what;
    std::string text;
    bool same;
  };
  const TCase cases[] = {
      {"indented as a file holds it",
       "<KeyboardMap Id=\"{1}\" Name=\"Mine\">\n  <KeyMap>\n    <HostKey FunctionName=\"PF1\"/>\n"
       "    <MappedKeys LShift=\"False\" ScanCode=\"59\"/>\n  </KeyMap>\n  <Note>a b</Note>\n"
       "\t<Gap>  </Gap>\r\n</KeyboardMap>",
       true},
      {"attributes in another order",
       "<KeyboardMap Name=\"Mine\" Id=\"{1}\"><KeyMap><HostKey FunctionName=\"PF1\"/>"
       "<MappedKeys ScanCode=\"59\" LShift=\"False\"/></KeyMap><Note>a b</Note><Gap>  </Gap>"
       "</KeyboardMap>",
       true},
      {"an empty element written open and closed",
       "<KeyboardMap Id=\"{1}\" Name=\"Mine\"><KeyMap><HostKey FunctionName=\"PF1\"></HostKey>"
       "<MappedKeys LShift=\"False\" ScanCode=\"59\"/></KeyMap><Note>a b</Note><Gap>  </Gap>"
       "</KeyboardMap>",
       true},
      {"an attribute's value", "<KeyboardMap Id=\"{1}\" Name=\"Mine \"/>", false},
      {"a value moved to another attribute",
       "<KeyboardMap Id=\"Mine\" Name=\"{1}\"><KeyMap><HostKey FunctionName=\"PF1\"/>"
       "<MappedKeys LShift=\"False\" ScanCode=\"59\"/></KeyMap><Note>a b</Note><Gap>  </Gap>"
       "</KeyboardMap>",
       false},
      {"blanks inside a text",
       "<KeyboardMap Id=\"{1}\" Name=\"Mine\"><KeyMap><HostKey FunctionName=\"PF1\"/>"
       "<MappedKeys LShift=\"False\" ScanCode=\"59\"/></KeyMap><Note>a  b</Note><Gap>  </Gap>"
       "</KeyboardMap>",
       false},
      {"an element's whole text of blanks",
       "<KeyboardMap Id=\"{1}\" Name=\"Mine\"><KeyMap><HostKey FunctionName=\"PF1\"/>"
       "<MappedKeys LShift=\"False\" ScanCode=\"59\"/></KeyMap><Note>a b</Note><Gap/>"
       "</KeyboardMap>",
       false},
      {"the order of the children",
       "<KeyboardMap Id=\"{1}\" Name=\"Mine\"><KeyMap>"
       "<MappedKeys LShift=\"False\" ScanCode=\"59\"/><HostKey FunctionName=\"PF1\"/></KeyMap>"
       "<Note>a b</Note><Gap>  </Gap></KeyboardMap>",
       false},
      {"a child one level up",
       "<KeyboardMap Id=\"{1}\" Name=\"Mine\"><KeyMap><HostKey FunctionName=\"PF1\"/></KeyMap>"
       "<MappedKeys LShift=\"False\" ScanCode=\"59\"/><Note>a b</Note><Gap>  </Gap>"
       "</KeyboardMap>",
       false},
  };
  const TXmlFingerprint built = PrintOf(item);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintOf(c.text) == built, c.same);
  }
}

}  // namespace
}  // namespace zeb
