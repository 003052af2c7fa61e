// Pages from documents through the XSL sheets of the web file store: the
// copy that carries the reply element, compiled sheets shared and kept, the
// processor kept away from files and the network, errors never taken for
// pages, and the rules every sheet of the store follows.
#include <regex>
#include <thread>

#include "ConfigFixture.h"
#include "config/uZebTransform.h"

namespace zeb {
namespace {

using testing::ReadFile;

const std::filesystem::path kData = ZEB_TEST_DATA_DIR;

// A store with the test sheets and documents, @TARGET@ in them replaced.
std::shared_ptr<const TFileStore> SheetStore(const std::string& target = "/nonexistent/x") {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* dir : {"xsl", "xsl-bad"})
    for (auto& e : std::filesystem::directory_iterator(kData / dir)) {
      std::string text = ReadFile(e.path());
      for (size_t p; (p = text.find("@TARGET@")) != std::string::npos;) text.replace(p, 8, target);
      files.emplace_back(e.path().filename().string(), text);
    }
  return testing::WebStore(files);
}

TXmlNode LoadRoot(const std::string& name) {
  return TXmlNode::RootOf(LoadXmlFile(kData / "xsl" / name));
}

TEST(TransformTest, PageIsMadeFromACopyWithTheReplyElement) {
  TdmTransform transform(SheetStore());
  TXmlNode doc = LoadRoot("cnx.xml");
  std::string before = NodeXml(doc);
  std::string page = transform.TransformNode(doc, "listcnx.xsl", true);
  EXPECT_EQ(NodeXml(doc), before);  // the caller's document is unchanged
  EXPECT_NE(page.find("Access: Admin"), std::string::npos);
  EXPECT_EQ(page.find("vxweb.cab"), std::string::npos);  // Mode is IESERVER
  EXPECT_NE(page.find("edit shared"), std::string::npos);
  EXPECT_NE(transform.TransformNode(doc, "listcnx.xsl", false).find("Access: User"),
            std::string::npos);
  // Producer tag unescaped, data escaped, UTF-8 kept, passwords gone.
  EXPECT_NE(page.find("<#Toolbar>"), std::string::npos);
  EXPECT_NE(page.find("Alpha &amp; &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("onclick=\"alert"), std::string::npos);
  EXPECT_NE(page.find("j\xC3\xBCrgen/<"), std::string::npos);
  EXPECT_NE(page.find("IPA\xE3\x82\xB4"), std::string::npos);
  EXPECT_EQ(page.find("S3cr3t"), std::string::npos);
  EXPECT_EQ(page.find("enc:v1"), std::string::npos);
  // Both spellings of a Boolean read as true.
  EXPECT_NE(page.find("<td>yes</td>"), std::string::npos);
  size_t yes = 0;
  for (size_t p = 0; (p = page.find("<td>yes</td>", p)) != std::string::npos; ++p) ++yes;
  EXPECT_EQ(yes, 2u);
}

TEST(TransformTest, EachSheetIsCompiledOnceAndSharedByThreads) {
  TdmTransform transform(SheetStore());
  TXmlNode doc = LoadRoot("screens.xml");
  std::string first = transform.TransformNode(doc, "listscrn.xsl", false);
  EXPECT_NE(first.find("class=\"inuse\""), std::string::npos);
  std::vector<std::thread> threads;
  std::vector<std::string> pages(4);
  for (int t = 0; t < 4; ++t) {
    XmlDocPtr prepared = TdmTransform::PrepareNode(doc, false);
    threads.emplace_back([&, t, prepared] {
      for (int i = 0; i < 20; ++i)
        pages[t] = transform.Apply(TdmTransform::PrepareNode(TXmlNode::RootOf(prepared), false),
                                   "LISTSCRN.XSL");
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& p : pages) EXPECT_EQ(p, first);
  EXPECT_EQ(transform.CompileCount("listscrn.xsl"), 1);
}

TEST(TransformTest, FailuresAreErrorsNeverPages) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zeb-xsl-target";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::path target = dir / "x";
  TdmTransform transform(SheetStore(target.string()));
  TXmlNode doc = LoadRoot("cnx.xml");
  for (const char* sheet : {"read_file.xsl", "xsl_document.xsl", "exsl_document.xsl", "syntax.xsl",
                            "terminate.xsl", "import_outside.xsl"}) {
    SCOPED_TRACE(sheet);
    try {
      transform.TransformNode(doc, sheet, true);
      ADD_FAILURE() << "no error";
    } catch (const EXslError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_THROW(transform.TransformNode(doc, "missing.xsl", true), EFileNotFound);
  // Input with a DOCTYPE is refused before any sheet runs.
  for (const char* input : {"entity.xml", "laughs.xml"})
    EXPECT_THROW(transform.TransformText(ReadFile(kData / "xsl-bad" / input), "listcnx.xsl"),
                 EXmlError)
        << input;
  std::filesystem::remove_all(dir);
}

TEST(TransformTest, TextTransformationParsesLikeAnyConfigurationText) {
  TdmTransform transform(SheetStore());
  std::string page = transform.TransformText(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Connections>"
      "<Connection Name=\"\xC3\xBC\"/></Connections>",
      "listcnx.xsl");
  EXPECT_NE(page.find(">\xC3\xBC<"), std::string::npos);
}

// Every sheet of the store and of these tests writes HTML in UTF-8, uses
// disable-output-escaping only for literal producer tags, and compares
// Boolean attributes without regard to letter case.
TEST(TransformTest, SheetsFollowTheHouseRules) {
  std::vector<std::filesystem::path> sheets;
  for (auto dir : {std::filesystem::path(ZEB_SOURCE_DIR) / "web", kData / "xsl"})
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.path().extension() == ".xsl") sheets.push_back(e.path());
  ASSERT_FALSE(sheets.empty());
  const std::regex producerTags("^(<#[^<>]*>|</#[^<>]*>)+$");
  const std::regex booleanLiteral("=\\s*['\"](true|false)['\"]", std::regex::icase);
  const std::regex translated("translate\\([^()]*\\)\\s*!?$");
  for (const auto& path : sheets) {
    SCOPED_TRACE(path.string());
    XmlDocPtr doc = LoadXmlFile(path);
    int outputs = 0;
    std::vector<TXmlNode> todo{TXmlNode::RootOf(doc)};
    while (!todo.empty()) {
      TXmlNode n = todo.back();
      todo.pop_back();
      for (TXmlNode c = n.FirstElement(); c; c = c.NextElement()) todo.push_back(c);
      if (n.Name() == "output") {
        ++outputs;
        EXPECT_EQ(n.AttributeText("method"), "html");
        EXPECT_EQ(n.AttributeText("encoding"), "UTF-8");
      }
      if (EqualsNoCase(n.AttributeText("disable-output-escaping"), "yes")) {
        EXPECT_EQ(n.Name(), "text") << "disable-output-escaping on <" << n.Name() << ">";
        EXPECT_TRUE(std::regex_match(n.SingleText(), producerTags)) << n.SingleText();
      }
      for (const char* attr : {"test", "select", "match"}) {
        std::string expr = n.AttributeText(attr);
        for (std::sregex_iterator it(expr.begin(), expr.end(), booleanLiteral), end; it != end;
             ++it) {
          std::string left = expr.substr(0, static_cast<size_t>(it->position()));
          EXPECT_TRUE(std::regex_search(left, translated))
              << "case-sensitive Boolean comparison: " << expr;
        }
      }
    }
    EXPECT_EQ(outputs, 1) << "one xsl:output";
  }
}

}  // namespace
}  // namespace zeb
