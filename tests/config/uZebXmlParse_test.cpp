// Parsing and writing configuration XML: entry points, refused documents,
// error texts, encodings and the text of nodes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"

namespace zeb {
namespace {

TEST(XmlParseTest, EntryPointsBindTheirRoots) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(NewConnections().Node().Doc()->Get(), &text, &size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), size),
            "<?xml version=\"1.0\"?>\n<Connections/>\n");
  xmlFree(text);
  // Saved, a document names its encoding.
  EXPECT_EQ(XmlDocumentText(*NewConnections().Node().Doc()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connections/>\n");
  EXPECT_THROW(ScreenLayoutFromXml("<ScreenLayouts/>"), EInterfaceError);
  TXMLScreenLayout empty = ScreenLayoutFromXml("");
  EXPECT_TRUE(empty.Node().NameIs("ScreenLayout"));
  EXPECT_TRUE(empty.Node().Attributes().empty());
  EXPECT_EQ(ConnectionFromXml("<Connection Name='x'/>").Name().Get(), "x");
  EXPECT_EQ(KeyboardMapFromXml("<KeyboardMap Kind='TN5250'/>").Kind().Get(), "TN5250");
  EXPECT_EQ(NewActivePrinters().Node().Name(), "ActivePrinters");
  EXPECT_EQ(NewActivePreview().Node().Name(), "ActivePreview");
}

TEST(XmlParseTest, DeclaredEncodingAndByteOrderMarkDoNotMatter) {
  const std::string body = "<PrinterLayout Name=\"Drucker \xC3\xBC\"/>";
  for (std::string text :
       {body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, "\xEF\xBB\xBF" + body}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PrinterLayoutFromXml(text).Name().Get(), "Drucker \xC3\xBC");
  }
}

TEST(XmlParseTest, ErrorTextIsReasonAndLineWithoutSource) {
  const std::string bad = "<Connections>\n<Connection Name='<script>'>\n</Connections>";
  try {
    ConnectionFromXml(bad);
    FAIL();
  } catch (const EXmlError& e) {
    std::string what = e.what();
    EXPECT_EQ(e.Line(), 2);
    EXPECT_EQ(what, e.Reason() + "\nLine: 2");
    EXPECT_EQ(what.find("<script>"), std::string::npos);
    EXPECT_FALSE(e.Snippet().empty());
  }
}

TEST(XmlParseTest, DocumentsWithADoctypeAreRefused) {
  const char* cases[] = {
      // external entity
      "<?xml version='1.0'?><!DOCTYPE c [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
      "<Connections><Connection Name='&x;'/></Connections>",
      // entity expansion
      "<!DOCTYPE c [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>"
      "<Connections><Connection Name='&d;&d;&d;&d;&d;&d;&d;&d;'/></Connections>",
      // external DTD
      "<!DOCTYPE Connections SYSTEM 'http://127.0.0.1:9/x.dtd'><Connections/>",
      // empty internal subset
      "<!DOCTYPE Connections><Connections/>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(DocumentFromXml<TXMLConnections>(text), EXmlError);
  }
}

TEST(XmlParseTest, SizeCapsAreKept) {
  std::string big = "<Connections>" + std::string(kMaxPostedXmlBytes, ' ') + "</Connections>";
  EXPECT_THROW(DocumentFromXml<TXMLConnections>(big), EXmlError);
  EXPECT_NO_THROW(DocumentFromXml<TXMLConnections>(big, kMaxXmlFileBytes));
  std::string macros = "<Macros>" + std::string(kMaxPostedMacrosBytes, ' ') + "</Macros>";
  EXPECT_THROW(MacrosPopupFromXml(macros), EXmlError);
}

TEST(XmlParseTest, FilesAreReadWithTheirOwnEncodingAndNoLinks) {
  char dir[] = "/tmp/zebxmlXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string file = std::string(dir) + "/latin1.xml";
  std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Macros current=\"j\xFCrgen\"/>";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  EXPECT_EQ(LoadMacros(file).Current().Get(), "j\xC3\xBCrgen");
  std::string link = std::string(dir) + "/link.xml";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_THROW(LoadMacros(link), EXmlError);
  EXPECT_THROW(LoadMacros(std::string(dir) + "/missing.xml"), EXmlError);
  // Bytes the declared encoding cannot read: an error with a reason.
  std::string bad = std::string(dir) + "/bad.xml";
  testing::internal::CaptureStderr();
  {
    int b = open(bad.c_str(), O_WRONLY | O_CREAT, 0600);
    std::string t = "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><Macros current=\"\xC3o\"/>";
    ASSERT_EQ(write(b, t.data(), t.size()), static_cast<ssize_t>(t.size()));
    close(b);
    try {
      LoadMacros(bad);
      ADD_FAILURE() << "no error";
    } catch (const EXmlError& e) {
      EXPECT_FALSE(e.Reason().empty());
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing bypasses the error
  std::filesystem::remove_all(dir);
}

TEST(XmlParseTest, BlanksBetweenElementsAreDropped) {
  TXMLConnections root = DocumentFromXml<TXMLConnections>(
      "<Connections>\n\t<Connection/>\n\t<!-- c -->\n\t<Response/>\n</Connections>");
  EXPECT_EQ(root.Node().ChildNodeCount(), 3);
}

TEST(XmlParseTest, NodeTextIsUtf8WithDeclarationAndNoPasswords) {
  TXMLConnection c = NewConnections().Connection().Add();
  c.Name().Set("j\xC3\xBCrgen");
  c.Socks().Password().Set("S3cr3t-Pw");
  c.DisplayTerminal().Password().Set("S3cr3t-Pw");
  c.Node().AppendElement("Note").SetSingleText(
      "IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");
  std::string text = NodeToXmlText(c.Node());
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Connection "));
  EXPECT_NE(text.find("Name=\"j\xC3\xBCrgen\""), std::string::npos);
  EXPECT_NE(text.find("IPA\xE3\x82\xB4"), std::string::npos);
  EXPECT_EQ(text.find("S3cr3t"), std::string::npos);
  EXPECT_NE(text.find("Password=\"\""), std::string::npos);
  // The document itself keeps the values; the server's own text has them.
  EXPECT_EQ(c.Socks().Password().Get(), "S3cr3t-Pw");
  EXPECT_NE(NodeToXmlText(c.Node(), Audience::Server).find("S3cr3t-Pw"), std::string::npos);
}

TEST(XmlParseTest, PostedMacroListIsRebuiltFromNamesOnly) {
  TXMLMacros m = MacrosPopupFromXml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Macros current=\"b\" default=\"x\">"
      "<Macro Name=\"a\" Extra=\"1\"><script/></Macro><Macro Name=\"b\"/><Other/></Macros>");
  EXPECT_EQ(NodeXml(m.Node()),
            "<Macros current=\"b\"><Macro Name=\"a\"/><Macro Name=\"b\"/></Macros>");
  EXPECT_THROW(MacrosPopupFromXml("<Connections/>"), EInterfaceError);
}

}  // namespace
}  // namespace zeb
