// The shape limits of configuration documents: what each limit counts,
// what it leaves alone, and that every loader refuses a text past one with
// a reason that names the limit.
#include "config/uZebXmlShape.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "config/uZebConfig2.h"
#include "config/uZebXmlParse.h"

namespace zeb {
namespace {

std::string Attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return out;
}

std::string Nested(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<e>";
  for (int i = 0; i < depth; ++i) out += "</e>";
  return out;
}

std::string Children(int n, const std::string& child = "<c/>") {
  std::string out = "<Connections>\n";
  for (int i = 0; i < n; ++i) out += child;
  return out + "</Connections>";
}

struct ShapeCase {
  const char* name;
  std::string text;
  const char* reason;  // "" when the text keeps every limit
  int line;
};

TEST(XmlShapeTest, EachLimitCountsItsOwnThing) {
  const TXmlShapeLimits& l = kXmlShapeLimits;
  const ShapeCase cases[] = {
      {"attributes at the limit", "<Connection" + Attributes(256) + "/>", "", 0},
      {"one attribute more", "<Connections>\n\n<Connection" + Attributes(257) + "/></Connections>",
       "An element has more than 256 attributes", 3},
      {"attributes of an open tag", "<C" + Attributes(257) + ">x</C>",
       "An element has more than 256 attributes", 1},
      {"attributes split over lines", "<C\n" + Attributes(300) + "\n/>",
       "An element has more than 256 attributes", 1},
      {"depth at the limit", Nested(64), "", 0},
      {"one level deeper", Nested(65), "Elements are nested more than 64 deep", 1},
      {"children at the limit", Children(10000), "", 0},
      {"one child more", Children(10001), "An element has more than 10000 child elements", 2},
      {"children of another element do not add up",
       "<R><a>" + Children(6000) + "</a><b>" + Children(6000) + "</b></R>", "", 0},
      // Markup inside comments, CDATA, instructions and values is no markup.
      {"a comment", "<R><!--<C" + Attributes(300) + "/>--></R>", "", 0},
      {"a CDATA section", "<R><![CDATA[<C" + Attributes(300) + "/>]]></R>", "", 0},
      {"an instruction", "<?xml version=\"1.0\"?><?pi <C" + Attributes(300) + "/>?><R/>", "", 0},
      {"a value holding what looks like attributes", "<R a='>" + Attributes(300) + "'/>", "", 0},
      {"quotes of the other kind inside a value",
       "<R a=\"it's\" b='say \"x\"'" + Attributes(255) + "/>",
       "An element has more than 256 attributes", 1},
      // Text the parser refuses stops the count without a refusal.
      {"an unquoted value", "<R a=1" + Attributes(300) + "/>", "", 0},
      {"a DOCTYPE", "<!DOCTYPE R><R" + Attributes(300) + "/>", "", 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto problem = FindXmlShapeProblem(c.text, l);
    if (*c.reason == '\0') {
      EXPECT_FALSE(problem) << problem->reason;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->reason, c.reason);
    EXPECT_EQ(problem->line, c.line);
  }
}

TEST(XmlShapeTest, NodesCountElementsAttributesTextsAndComments) {
  const TXmlShapeLimits limits{256, 64, 10000, 10};
  // Root, 3 attributes, 2 children, one text run, a comment: 8.
  const std::string eight = "<R a='1' b='2' c='3'><x/>text <y/><!-- c --></R>";
  EXPECT_FALSE(FindXmlShapeProblem(eight, limits));
  // Blanks between elements are no text.
  EXPECT_FALSE(FindXmlShapeProblem("<R>\n  <x/>\n  <y/>\n</R>", limits));
  auto problem =
      FindXmlShapeProblem("<R a='1' b='2' c='3'><x/>text <y/><!-- c --><z/>t<w/></R>", limits);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->reason, "The document has more than 10 elements, attributes and texts");
}

TEST(XmlShapeTest, Utf16TextIsCountedByItsUnits) {
  auto utf16 = [](const std::string& ascii, bool littleEndian, bool bom) {
    std::string out = bom ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char c : ascii) {
      if (littleEndian) {
        out += c;
        out += '\0';
      } else {
        out += '\0';
        out += c;
      }
    }
    return out;
  };
  const std::string over = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R" + Attributes(257) + "/>";
  const std::string fine = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R" + Attributes(3) + "/>";
  for (bool le : {true, false})
    for (bool bom : {true, false}) {
      SCOPED_TRACE(std::to_string(le) + std::to_string(bom));
      EXPECT_TRUE(FindXmlShapeProblem(utf16(over, le, bom)));
      EXPECT_FALSE(FindXmlShapeProblem(utf16(fine, le, bom)));
    }
}

// The count reads UTF-8, the ASCII family and UTF-16; a document in an
// encoding it cannot see into (many attributes of UTF-32 or EBCDIC cost the
// parser seconds) is refused by its encoding, whatever its size.
TEST(XmlShapeTest, EncodingsTheCountCannotReadAreRefused) {
  auto wide = [](const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) out += bigEndian ? std::string(3, '\0') + c : c + std::string(3, '\0');
    return out;
  };
  const std::string small = "<R a='1'/>";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"";
  struct {
    std::string text;
    const char* refusedAs;  // nullptr: read
  } const cases[] = {
      {wide(small, true), "UTF-32"},
      {wide(small, false), "UTF-32"},
      {std::string("\0\0\xFE\xFF", 4) + wide(small, true), "UTF-32"},
      {std::string("\xFF\xFE\0\0", 4) + wide(small, false), "UTF-32"},
      {"\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E", "EBCDIC"},
      {decl + "IBM037\"?>" + small, "IBM037"},
      {decl + "UCS-4\"?>" + small, "UCS-4"},
      {decl + "UTF-8\"?>" + small, nullptr},
      {decl + "utf-8\"?>" + small, nullptr},
      {"<?xml version='1.0' encoding='latin-1'?>" + small, nullptr},
      {decl + "ISO-8859-15\"?>" + small, nullptr},
      {decl + "windows-1252\"?>" + small, nullptr},
      {small, nullptr},
  };
  for (const auto& c : cases) {
    auto problem = FindXmlShapeProblem(c.text);
    if (!c.refusedAs) {
      EXPECT_FALSE(problem) << c.text;
      continue;
    }
    ASSERT_TRUE(problem) << c.refusedAs;
    EXPECT_EQ(problem->reason, std::string("The document is encoded in ") + c.refusedAs +
                                   "; configuration documents are read in UTF-8 or UTF-16");
  }
}

// Every loader refuses before parsing, with the limit and the line in its
// error; a file past a limit is refused by its first part already.
TEST(XmlShapeTest, LoadersRefuseTextPastALimit) {
  const std::string hostile = "<?xml version=\"1.0\"?>\n<Connections>\n<Connection Name=\"x\"" +
                              Attributes(3000) + "/>\n</Connections>\n";
  auto refused = [](auto&& load) {
    try {
      load();
    } catch (const EXmlError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  const std::string expected = "An element has more than 256 attributes\nLine: 3";
  EXPECT_EQ(refused([&] { ParseXmlText(hostile, kMaxXmlFileBytes); }), expected);
  EXPECT_EQ(refused([&] { DocumentFromXml<TXMLConnections>(hostile, kMaxXmlFileBytes); }),
            expected);
  EXPECT_EQ(refused([&] { xmlFreeDoc(ParseXmlTextRaw(hostile, kMaxXmlFileBytes, nullptr, "x")); }),
            expected);
  int fd = memfd_create("hostile", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, hostile.data(), hostile.size()), static_cast<ssize_t>(hostile.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(refused([&] { ParseXmlFd(fd); }), expected);
  // The same limit deep in a large file: the whole file is counted.
  const std::string late = "<Connections>\n" + std::string(200000, ' ') + "<Connection" +
                           Attributes(257) + "/></Connections>";
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  ASSERT_EQ(write(fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(refused([&] { ParseXmlFd(fd); }), "An element has more than 256 attributes\nLine: 2");
  // A file within the limits still loads, whatever its size.
  const std::string wide = "<Connections>" + std::string(100000, ' ') + "<Connection" +
                           Attributes(256) + "/></Connections>";
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  ASSERT_EQ(write(fd, wide.data(), wide.size()), static_cast<ssize_t>(wide.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(TXmlNode::RootOf(ParseXmlFd(fd)).FirstElement().Attributes().size(), 256u);
  close(fd);
}

}  // namespace
}  // namespace zeb
