// The printer: font metrics, how many lines and columns fit, layouts and
// their defaults, and how text is laid out into lines and pages.
#include "printing/uZebPrinter.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebXmlParse.h"
#include "config/uZebXmlPrinterLayouts.h"
#include "platform/uZebIniFile.h"
#include "platform/uZebPrinters.h"
#include "printing/uZebPrinterFonts.h"

namespace zeb {
namespace {

// A4 landscape, Courier New 8, Space 2, Lines 50, Columns 132, margins
// Left 1, Top 1.
constexpr const char* kReference =
    R"(<PrinterLayout Name="ref" Printer="" Orientation="poLandscape" Lines="50" Columns="132" )"
    R"(Space="2"><Font Name="Courier New" Size="8"/>)"
    R"(<Margins Left="1" Top="1" Right="0" Bottom="0"/></PrinterLayout>)";

std::string Capture(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

TPrinterLayoutValues Reference() {
  return PrinterLayoutValuesFromXml(kReference);
}

// A printer with the reference layout, changed by edit.
template <class Edit>
std::unique_ptr<TZebPrinter> Printer(Edit edit, TPrinterSnapshot dests = nullptr) {
  auto p = std::make_unique<TZebPrinter>(std::move(dests));
  TPrinterLayoutValues v = Reference();
  edit(v);
  ApplyPrinterLayout(*p, v);
  return p;
}
std::unique_ptr<TZebPrinter> Printer() {
  return Printer([](TPrinterLayoutValues&) {});
}

std::vector<std::vector<std::string>> Pages(const TPrintedDocument& doc) {
  std::vector<std::vector<std::string>> pages;
  for (int i = 0; i < doc.PageCount(); ++i) pages.push_back(doc.PageLines(i));
  return pages;
}

// Bytes the allocator has handed out and not had back (0 where it does not
// say).
size_t HeapInUse() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

std::string Numbered(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(PrinterMetrics, CourierNewIsLiberationMonoAndMeasuresFortyBySeventySix) {
  ASSERT_EQ(Capture("fc-match 'Courier New'").rfind("LiberationMono", 0), 0u)
      << "fonts-liberation2 is needed: Courier New must resolve to Liberation Mono";
  TPrinterSetup setup;
  auto m = TZebPrinter::Metrics(setup, nullptr);
  EXPECT_EQ(m.FontFamily, "Liberation Mono");
  EXPECT_FALSE(m.FontReplaced);
  EXPECT_EQ(m.CharWidth, 40);
  EXPECT_EQ(m.CharHeight, 76);
  // A4 landscape at 600 units per inch, no hardware margins.
  EXPECT_EQ(m.PageWidth, 7016);
  EXPECT_EQ(m.PageHeight, 4961);
  EXPECT_EQ(m.Device, kDownloadPdfPrinter);
}

TEST(PrinterMetrics, AProportionalFaceIsReplacedByMonospace) {
  TPrinterSetup setup;
  setup.Font = {"DejaVu Sans", 8};
  auto m = TZebPrinter::Metrics(setup, nullptr);
  EXPECT_TRUE(m.FontReplaced);
  EXPECT_NE(m.FontFamily, "DejaVu Sans");
  EXPECT_GT(m.CharWidth, 0);
}

// Any name a layout or a form posts is measured, but names that resolve to
// the same face share one measured font: a stream of made-up names does not
// keep a font each.
TEST(PrinterMetrics, NamesThatResolveAlikeShareOneFace) {
  auto first = PrinterFace("No such face 0", 9);
  for (int i = 1; i < 40; ++i)
    EXPECT_EQ(PrinterFace("No such face " + std::to_string(i), 9).get(), first.get()) << i;
  EXPECT_EQ(PrinterFace("No such face 0", 9).get(), first.get());
  EXPECT_NE(PrinterFace("No such face 0", 10).get(), first.get());
}

TEST(PrinterMetrics, LinesAndColumnsThatFit) {
  auto dests = std::make_shared<TPrinterList>(TPrinterCatalog::FixedDestinations({}));
  TPrinterDest small;  // 120 x 600 pt: 1000 x 5000 units portrait
  small.name = "small";
  small.kind = TPrinterKind::Cups;
  small.paperWidthPt = 120;
  small.paperHeightPt = 600;
  dests->push_back(small);
  struct Case {
    const char* device;
    TPrinterOrientation orientation;
    int spacing;
    double left, top, right, bottom;
    int maxLines, maxCols;
  } cases[] = {
      // (4961 - 236) / 78 + 2 = 62; (7016 - 236) / 40 - 1 = 168
      {"", TPrinterOrientation::poLandscape, 2, 1, 1, 0, 0, 62, 168},
      // 4961 / 78 + 2 = 65; 7016 / 40 - 1 = 174
      {"", TPrinterOrientation::poLandscape, 2, 0, 0, 0, 0, 65, 174},
      // portrait: 7016 / 76 + 2 = 94; 4961 / 40 - 1 = 123
      {"", TPrinterOrientation::poPortrait, 0, 0, 0, 0, 0, 94, 123},
      // 1000 x 5000 portrait: 5000 / 76 + 2 = 67; 1000 / 40 - 1 = 24
      {"small", TPrinterOrientation::poPortrait, 0, 0, 0, 0, 0, 67, 24},
      // margins of 2 cm (472 units) left and right: (1000 - 944) / 40 - 1 = 0
      {"small", TPrinterOrientation::poPortrait, 0, 2, 0, 2, 0, 67, 0},
  };
  for (const Case& c : cases) {
    TPrinterSetup s;
    s.Device = c.device;
    s.Orientation = c.orientation;
    s.LineSpacing = c.spacing;
    s.LeftCm = c.left, s.TopCm = c.top, s.RightCm = c.right, s.BottomCm = c.bottom;
    auto m = TZebPrinter::Metrics(s, dests);
    EXPECT_EQ(m.MaxLines, c.maxLines) << c.device << " spacing " << c.spacing;
    EXPECT_EQ(m.MaxCols, c.maxCols) << c.device << " left " << c.left;
    EXPECT_TRUE(m.DeviceFound || std::string(c.device).empty());
  }
}

TEST(PrinterLayout, AttributesDefaultAndAreReadLeniently) {
  auto d = PrinterLayoutValuesFromXml("<PrinterLayout/>");
  EXPECT_EQ(d.Cols, 45);
  EXPECT_EQ(d.Lines, 45);
  EXPECT_EQ(d.setup.LineSpacing, 2);
  EXPECT_EQ(d.setup.Font, (TPrinterFont{"Courier New", 8}));
  EXPECT_EQ(d.setup.Orientation, TPrinterOrientation::poLandscape);
  EXPECT_EQ(d.setup.Device, "");
  EXPECT_EQ(d.setup.LeftCm + d.setup.TopCm + d.setup.RightCm + d.setup.BottomCm, 0);

  struct Case {
    const char* xml;
    TPrinterOrientation orientation;
    double left, top;
  } cases[] = {
      {R"(<PrinterLayout Orientation="POLANDSCAPE"/>)", TPrinterOrientation::poLandscape, 0, 0},
      {R"(<PrinterLayout Orientation="poPortrait"/>)", TPrinterOrientation::poPortrait, 0, 0},
      {R"(<PrinterLayout Orientation="sideways"/>)", TPrinterOrientation::poPortrait, 0, 0},
      {R"(<PrinterLayout><Margins Left="1,5" Top="0.25"/></PrinterLayout>)",
       TPrinterOrientation::poLandscape, 1.5, 0.25},
      {R"(<PrinterLayout><Margins Left="abc" Top="-1"/></PrinterLayout>)",
       TPrinterOrientation::poLandscape, 0, -1},
      {R"(<PrinterLayouts><PrinterLayout Orientation="poPortrait"/></PrinterLayouts>)",
       TPrinterOrientation::poPortrait, 0, 0},
  };
  for (const Case& c : cases) {
    auto v = PrinterLayoutValuesFromXml(c.xml);
    EXPECT_EQ(v.setup.Orientation, c.orientation) << c.xml;
    EXPECT_DOUBLE_EQ(v.setup.LeftCm, c.left) << c.xml;
    EXPECT_DOUBLE_EQ(v.setup.TopCm, c.top) << c.xml;
  }
  EXPECT_THROW(PrinterLayoutValuesFromXml("<Other/>"), std::invalid_argument);
  EXPECT_THROW(PrinterLayoutValuesFromXml("not xml"), std::invalid_argument);
}

TEST(PrinterLayout, LinesAndColumnsAreCheckedAgainstTheFinalFontAndMargins) {
  // Size 6 with Lines 75: refused against the previous font's 65 lines,
  // accepted once the font and margins are applied first (82 lines).
  auto p = Printer([](TPrinterLayoutValues& v) {
    v.setup.Font.Size = 6;
    v.Lines = 75;
  });
  EXPECT_EQ(p->Lines(), 75);
  EXPECT_EQ(p->MaxLines(), 82);
  auto doc = LayOutText(*p, Numbered(80));
  ASSERT_EQ(doc->PageCount(), 2);
  EXPECT_EQ(doc->PageLines(0).size(), 75u);
  EXPECT_EQ(doc->PageLines(1).size(), 5u);

  // A negative margin counts as 0.
  auto q = Printer([](TPrinterLayoutValues& v) { v.setup.LeftCm = -3; });
  EXPECT_EQ(q->LeftMargin(), 0);
}

// A hand-made or imported layout's numbers past their ranges: the printer
// takes the range's end (no overflow of the line height or the margins),
// and the import check names the first one.
TEST(PrinterLayout, NumbersPastTheirRangesAreHeldToThem) {
  auto spaced = [](int space) {
    return Printer([space](TPrinterLayoutValues& v) {
             v.setup.LineSpacing = space;
             v.Lines = 0;
           })
        ->MaxLines();
  };
  EXPECT_GT(spaced(kLayoutMaxLineSpacing), 0);
  EXPECT_EQ(spaced(2147483647), spaced(kLayoutMaxLineSpacing));
  EXPECT_EQ(spaced(-5), spaced(0));
  for (double cm : {1e300, std::nan(""), 100.0}) {
    auto p = Printer([cm](TPrinterLayoutValues& v) {
      v.setup.LeftCm = cm;
      v.Cols = 0;
    });
    const int none = Printer([](TPrinterLayoutValues& v) {
                       v.setup.LeftCm = 0;
                       v.Cols = 0;
                     })->MaxCols();
    EXPECT_EQ(p->MaxCols(), std::isnan(cm) ? none : 0) << cm;
  }

  struct {
    const char* xml;
    const char* error;
  } const cases[] = {
      {R"(<PrinterLayout Lines="60" Columns="132" Space="0"><Font Size="72"/>)"
       R"(<Margins Left="1,5" Right="100"/></PrinterLayout>)",
       ""},
      {"<PrinterLayout/>", ""},
      {R"(<PrinterLayout Space="2147483647"/>)",
       "Space (line spacing) must be a whole number from 0 to 100 (it is \"2147483647\")."},
      {R"(<PrinterLayout Lines="-1"/>)",
       "Lines must be a whole number from 0 to 999 (it is \"-1\")."},
      {R"(<PrinterLayout Columns="99999999999999999999"/>)",
       "Columns must be a whole number from 0 to 999 (it is \"99999999999999999999\")."},
      {R"(<PrinterLayout Lines="6x"/>)",
       "Lines must be a whole number from 0 to 999 (it is \"6x\")."},
      {R"(<PrinterLayout><Font Size="0"/></PrinterLayout>)",
       "The font size must be a whole number from 1 to 72 (it is \"0\")."},
      {R"(<PrinterLayout><Margins Top="1e308"/></PrinterLayout>)",
       "The Top margin must be a number of centimetres from 0 to 100 (it is \"1e308\")."},
      {R"(<PrinterLayout><Margins Bottom="100.5"/></PrinterLayout>)",
       "The Bottom margin must be a number of centimetres from 0 to 100 (it is \"100.5\")."},
  };
  for (const auto& c : cases) {
    XmlDocPtr doc = ParseXmlText(c.xml);
    EXPECT_EQ(PrinterLayoutRangeError(TXMLPrinterLayout(TXmlNode::RootOf(doc))), c.error) << c.xml;
  }
}

TEST(PrinterErrors, MessagesAreExact) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"Lines past the page", [] { Printer([](TPrinterLayoutValues& v) { v.Lines = 63; }); },
       "Lines must be between 0 and 62"},
      {"negative Cols", [] { Printer([](TPrinterLayoutValues& v) { v.Cols = -1; }); },
       "Cols must be between 0 and 168"},
      {"BeginDoc twice",
       [] {
         auto p = Printer();
         p->BeginDoc();
         p->BeginDoc();
       },
       "The printer is alredy printing"},
      {"margin while printing",
       [] {
         auto p = Printer();
         p->BeginDoc();
         p->SetTopMargin(2);
       },
       "The printer is alredy printing"},
      {"Write outside a document", [] { Printer()->Write("x"); },
       "There was an error writing to the printer"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no EPrinter";
    } catch (const EPrinter& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(PrinterErrors, EachObjectPrintsOnItsOwn) {
  auto a = Printer(), b = Printer();
  a->SetTitle("Halvern Printer");
  b->SetTitle("Halvern 3812");
  a->BeginDoc();
  EXPECT_NO_THROW(b->BeginDoc());
  a->Write("first");
  b->Write("second");
  a->EndDoc();
  b->EndDoc();
  EXPECT_EQ(a->Document().PageLines(0), std::vector<std::string>{"first"});
  EXPECT_EQ(b->Document().PageLines(0), std::vector<std::string>{"second"});
  EXPECT_EQ(a->Title(), "Halvern Printer");
  EXPECT_EQ(b->Title(), "Halvern 3812");
}

using TPagesOut = std::vector<std::vector<std::string>>;

TEST(PrinterLayoutText, LinesWrapsAndPages) {
  std::string long140(140, 'x');
  for (size_t i = 0; i < long140.size(); ++i) long140[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    int cols, lines;
    std::string text;
    TPagesOut pages;
  } cases[] = {
      {"CR does not move the pen", 132, 50, "AB\rC", {{"ABC"}}},
      {"leading line ends are dropped", 132, 50, "\n\n\nX\r\nY", {{"X", "Y"}}},
      {"a blank line inside a page stays", 132, 50, "A\r\n\r\nB", {{"A", "", "B"}}},
      {"Cols wraps", 10, 50, "0123456789ABCDE", {{"0123456789", "ABCDE"}}},
      {"Cols 132 wraps a 140-character line",
       132,
       50,
       long140,
       {{long140.substr(0, 132), long140.substr(132)}}},
      {"Cols 0 wraps at the page edge only",
       0,
       50,
       std::string(200, 'c'),
       {{std::string(169, 'c'), std::string(31, 'c')}}},
      {"Lines 1: a page per line", 132, 1, "a\r\nb\r\nc", {{"a"}, {"b"}, {"c"}}},
      {"FF starts a page", 132, 50, "A\fB", {{"A"}, {"B"}}},
      {"FF at the end adds no sheet", 132, 50, "A\r\n\f", {{"A"}}},
      {"FF FF leaves a blank page", 132, 50, "A\f\fB", {{"A"}, {}, {"B"}}},
      {"FF right after a full page adds no sheet", 132, 2, "a\r\nb\r\n\fc", {{"a", "b"}, {"c"}}},
      {"control bytes are not drawn",
       132,
       50,
       std::string("A\x01\x1b"
                   "B\x00"
                   "C",
                   6),
       {{"ABC"}}},
      // Stops count from the sheet's edge: with a 1 cm margin the first is
      // 2 cells past the margin.
      {"HT goes to the next stop", 132, 50, "A\tB\tC", {{"A B       C"}}},
  };
  for (const Case& c : cases) {
    auto p = Printer([&](TPrinterLayoutValues& v) {
      v.Cols = c.cols;
      v.Lines = c.lines;
    });
    auto doc = LayOutText(*p, c.text);
    EXPECT_EQ(Pages(*doc), c.pages) << c.what;
  }
}

TEST(PrinterLayoutText, PagesBreakByLinesOrByTheSheet) {
  struct Case {
    int lines;
    std::vector<size_t> perPage;
  } cases[] = {
      {50, {50, 50, 30}},
      {0, {59, 59, 12}},   // no limit: the sheet's 59 lines
      {62, {59, 59, 12}},  // more than fit: the sheet decides
  };
  for (const Case& c : cases) {
    auto p = Printer([&](TPrinterLayoutValues& v) { v.Lines = c.lines; });
    auto doc = LayOutText(*p, Numbered(130));
    std::vector<size_t> got;
    for (const auto& page : Pages(*doc)) got.push_back(page.size());
    EXPECT_EQ(got, c.perPage) << "Lines " << c.lines;
    EXPECT_EQ(doc->PageLines(1).front(), "line " + std::to_string(c.perPage[0] + 1));
  }
}

TEST(PrinterLayoutText, PositionsFollowTheCellGrid) {
  auto p = Printer();
  auto doc = LayOutText(*p, "\n\nAB\tC\r\n\r\nD");
  const auto runs = doc->PageRuns(0);
  ASSERT_EQ(runs.size(), 3u);
  // Left and top margins of 1 cm: 236 units; line pitch 76 + 2.
  EXPECT_EQ(runs[0].x, 236);
  EXPECT_EQ(runs[0].y, 236);
  // Tab stops every 8 cells (320 units) from the sheet's edge.
  EXPECT_EQ(runs[1].x, 320);
  EXPECT_EQ(runs[1].y, 236);
  EXPECT_EQ(runs[2].x, 236);
  EXPECT_EQ(runs[2].y, 236 + 2 * 78);
}

TEST(PrinterLayoutText, TextFollowsTheDocumentCharset) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"",
       "Gr\xFC\xDF"
       "e \xA2\xAC",
       "Grüße ¢¬"},
      {"windows-1252", "\x80\x81", "€ "},  // 0x81 is undefined: a blank
      {"windows-1251", "\xE4\xE0", "да"},
      {"IBM850", "\x81", "ü"},
  };
  for (const Case& c : cases) {
    auto p = Printer();
    p->SetCharset(c.charset);
    auto doc = LayOutText(*p, c.bytes);
    EXPECT_EQ(doc->PageLines(0), std::vector<std::string>{c.utf8}) << c.charset;
  }
}

TEST(PrinterLayoutText, APageNarrowerThanACharacterPrintsOneAPerLine) {
  // 29.6 cm of left margin leaves 24 units of the 7016: less than a cell.
  auto p = Printer([](TPrinterLayoutValues& v) {
    v.setup.LeftCm = 29.6;
    v.Cols = 0;
  });
  auto doc = LayOutText(*p, "ABC");
  EXPECT_EQ(Pages(*doc), (TPagesOut{{"A", "B", "C"}}));
}

TEST(PrinterLayoutText, TabsOnAnEmptyLineNeverRunPastTheNextLine) {
  // Seven million tabs would carry the pen past the int range; the
  // character after them starts the next line.
  auto p = Printer();
  std::string text(7'000'000, '\t');
  text += "A";
  auto doc = LayOutText(*p, text);
  EXPECT_EQ(Pages(*doc), (TPagesOut{{"", "A"}}));
  const auto runs = doc->PageRuns(0);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].x, 236);
  EXPECT_EQ(runs[0].y, 236 + 78);
}

TEST(PrinterLayoutText, PagesDrawnAgainAreThePagesFirstLaidOut) {
  // A page is laid out again from where it begins in the text: written a
  // byte at a time, in pieces with pages begun between them, or whole, the
  // pages agree with the lines expected.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a line wrapping onto the next page", Numbered(49) + std::string(300, 'W') + "\nend"},
      {"form feed on a page just begun", Numbered(50) + "\f\fafter"},
      {"control bytes inside a run",
       "AB\x01\x02"
       "CD\x1b"
       "E\r\nF\tG"},
      {"tab past the edge", std::string(130, 'x') + "\t\ty\n\n\fz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = LayOutText(*Printer(), c.text);
    auto p = Printer();
    p->BeginDoc();
    for (char ch : c.text) p->Write(&ch, 1);
    p->EndDoc();
    auto bytes = p->TakeDocument();
    ASSERT_EQ(Pages(*bytes), Pages(*whole));
    for (int i = 0; i < whole->PageCount(); ++i) {
      const auto a = whole->PageRuns(i), b = bytes->PageRuns(i);
      ASSERT_EQ(a.size(), b.size());
      for (size_t r = 0; r < a.size(); ++r) {
        EXPECT_EQ(a[r].x, b[r].x);
        EXPECT_EQ(a[r].y, b[r].y);
        EXPECT_EQ(a[r].utf8, b[r].utf8);
      }
    }
  }
  // Pages begun by the program between writes keep their place.
  auto p = Printer();
  p->BeginDoc();
  p->Write("one\n");
  p->NewPage();
  p->NewPage();
  p->Write("two");
  p->NewPage();
  p->Write("three");
  p->EndDoc();
  EXPECT_EQ(Pages(p->Document()), (TPagesOut{{"one"}, {}, {"two"}, {"three"}}));
}

TEST(PrinterPageBound, ADocumentPastItsPagesIsCutAndSaysSo) {
  struct Case {
    const char* name;
    std::string text;
    int maxPages;
    int pages;
    bool cut;
    std::vector<std::string> lastPage;
  } cases[] = {
      {"within the bound", "a\fb\fc", 3, 3, false, {"c"}},
      {"a form feed after the last page", "a\fb\fc\f", 3, 3, false, {"c"}},
      {"one character past", "a\fb\fc\fd", 3, 3, true, {"c"}},
      {"form feeds past", "a\f\f\f\f\f", 2, 2, true, {}},
      {"lines past", Numbered(200), 2, 2, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Printer();
    p->SetMaxPages(c.maxPages);
    auto doc = LayOutText(*p, c.text);
    EXPECT_EQ(doc->PageCount(), c.pages);
    EXPECT_EQ(doc->Cut(), c.cut);
    EXPECT_EQ(doc->CutMessage().empty(), !c.cut);
    if (!c.lastPage.empty()) {
      EXPECT_EQ(doc->PageLines(c.pages - 1), c.lastPage);
    }
  }
  // Lines past the bound: page 2 ends with line 100, the message counts
  // the bytes left out, and they are not kept.
  auto p = Printer();
  p->SetMaxPages(2);
  const std::string text = Numbered(200);
  auto doc = LayOutText(*p, text);
  EXPECT_EQ(doc->PageLines(1).back(), "line 100");
  const size_t kept = Numbered(100).size();
  EXPECT_EQ(doc->LaidOutText(), std::string_view(text).substr(0, kept));
  EXPECT_EQ(doc->CutMessage(),
            "The document was cut after 2 pages, the most one document may have ([Printing] "
            "MaxPagesPerDocument): " +
                std::to_string(text.size() - kept) + " of its " + std::to_string(text.size()) +
                " bytes were not printed.");
  // Writes after the cut are taken and dropped.
  p->BeginDoc();
  p->Write(text);
  EXPECT_EQ(p->Write("more"), 4u);
  p->EndDoc();
  EXPECT_NE(p->Document().CutMessage().find(std::to_string(text.size() + 4 - kept) + " of its " +
                                            std::to_string(text.size() + 4)),
            std::string::npos);
}

TEST(PrinterPageBound, ReadFromThePrintingSection) {
  struct Case {
    const char* ini;
    int pages;
  } cases[] = {
      {"", kPrinterMaxPagesDefault},
      {"[Printing]\nMaxPagesPerDocument=250\n", 250},
      {"[Printing]\nMaxPagesPerDocument=1\n", 1},
      {"[Printing]\nMaxPagesPerDocument=0\n", kPrinterMaxPagesDefault},
      {"[Printing]\nMaxPagesPerDocument=-3\n", kPrinterMaxPagesDefault},
      {"[Printing]\nMaxPagesPerDocument=12pages\n", kPrinterMaxPagesDefault},
      {"[Printing]\nMaxPagesPerDocument=1000001\n", kPrinterMaxPagesDefault},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadMaxPrintPages(TZebIniFile::FromText(c.ini)), c.pages) << c.ini;
  // New printers take the process's bound.
  SetDefaultMaxPrintPages(7);
  EXPECT_EQ(TZebPrinter().MaxPages(), 7);
  SetDefaultMaxPrintPages(kPrinterMaxPagesDefault);
  EXPECT_EQ(TZebPrinter().MaxPages(), kPrinterMaxPagesDefault);
}

TEST(PrinterPageBound, ALaidOutDocumentHoldsItsTextAndLittleMore) {
  // 2 MB of short lines: the document keeps the text and where each page
  // begins, not the lines.
  if (HeapInUse() == 0) GTEST_SKIP() << "the allocator does not count its bytes";
  auto p = Printer();
  p->SetMaxPages(kPrinterMaxPagesLimit);
  LayOutText(*p, "warm up");
  std::string text;
  for (int i = 0; text.size() < (2u << 20); ++i) text += std::to_string(i % 100) + "\r\n";
  auto shared = std::make_shared<const std::string>(std::move(text));
  const size_t withText = HeapInUse();
  auto doc = LayOutText(*p, shared);
  EXPECT_GT(doc->PageCount(), 10000);
  EXPECT_FALSE(doc->Cut());
  EXPECT_LT(HeapInUse() - withText, size_t{2} << 20);
  EXPECT_EQ(doc->PageLines(0).front(), "0");
  EXPECT_EQ(doc->PageLines(doc->PageCount() - 1).empty(), false);
}

TEST(PrinterLayout, PrinterSetupIsReadWrittenAndLeftOutWhenItAsksNothing) {
  // Read: keywords kept, anything else left out.
  auto v = PrinterLayoutValuesFromXml(
      R"(<PrinterLayout><PrinterSetup Media="iso_a5_148x210mm" MediaSource="tray-1" )"
      R"(Sides="two-sided-long-edge" Copies="2"/></PrinterLayout>)");
  EXPECT_EQ(v.setup.Options, (TJobOptions{"iso_a5_148x210mm", "tray-1", "two-sided-long-edge", 2}));
  auto junk = PrinterLayoutValuesFromXml(
      R"(<PrinterLayout><PrinterSetup Media="A5 -o x=y" Sides="Two" Copies="100"/></PrinterLayout>)");
  EXPECT_TRUE(junk.setup.Options.Empty());

  // Written into an element of its own, and read back the same.
  const std::string old =
      R"(<PrinterLayout Name="Old" Lines="40"><Margins Left="1"/><Font Name="Courier New"/></PrinterLayout>)";
  TXMLPrinterLayout layout = PrinterLayoutFromXml(old);
  const std::string before = NodeToXmlText(layout.Node());
  SetPrinterSetupOptions(layout, {});
  EXPECT_EQ(NodeToXmlText(layout.Node()), before) << "an old layout stays as it was";
  TJobOptions chosen{"iso_a5_148x210mm", "", "two-sided-long-edge", 0};
  SetPrinterSetupOptions(layout, chosen);
  const std::string text = NodeToXmlText(layout.Node());
  EXPECT_NE(text.find(R"(<PrinterSetup Media="iso_a5_148x210mm" Sides="two-sided-long-edge"/>)"),
            std::string::npos)
      << text;
  EXPECT_EQ(PrinterLayoutValuesFromXml(text).setup.Options, chosen);
  // Changed, then asked nothing: the element goes, the rest stays.
  SetPrinterSetupOptions(layout, {"", "", "one-sided", 3});
  EXPECT_EQ(PrinterLayoutValuesFromXml(NodeToXmlText(layout.Node())).setup.Options,
            (TJobOptions{"", "", "one-sided", 3}));
  SetPrinterSetupOptions(layout, {});
  EXPECT_EQ(NodeToXmlText(layout.Node()), before);
}

TEST(PrinterDestinations, JobOptionsCarryOnlyWhatTheQueueOffers) {
  TPrinterDest dest;
  dest.name = "ZebSetup";
  dest.kind = TPrinterKind::Cups;
  dest.choices.media = {{"iso_a4_210x297mm", 595.28, 841.89}, {"iso_a5_148x210mm", 419.53, 595.28}};
  dest.choices.mediaSource = {"auto", "tray-1"};
  dest.choices.sides = {"one-sided", "two-sided-long-edge"};
  dest.choices.copiesMax = 9;
  TPrinterDest raw;
  raw.name = "ZebCap";
  raw.kind = TPrinterKind::Cups;
  using TOpts = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const TPrinterDest* dest;
    TJobOptions options;
    TOpts sent;
    const char* dropped;
    const char* refusal;  // the start of JobOptionsRefusal, "" for none
  } cases[] = {
      {&dest, {}, {}, "", ""},
      {&dest,
       {"iso_a5_148x210mm", "tray-1", "two-sided-long-edge", 2},
       {{"media", "iso_a5_148x210mm"},
        {"media-source", "tray-1"},
        {"sides", "two-sided-long-edge"},
        {"copies", "2"}},
       "",
       ""},
      {&dest,
       {"iso_a3_297x420mm", "", "two-sided-long-edge", 0},
       {{"sides", "two-sided-long-edge"}},
       "media=\"iso_a3_297x420mm\"",
       "The paper \"iso_a3_297x420mm\" is not offered"},
      {&dest, {"", "", "", 12}, {}, "copies=\"12\"", "Copies must be a whole number from 1 to 9"},
      {&raw,
       {"iso_a5_148x210mm", "", "two-sided-long-edge", 0},
       {},
       "media=\"iso_a5_148x210mm\", sides=\"two-sided-long-edge\"",
       "The paper"},
  };
  for (const Case& c : cases) {
    std::string dropped;
    EXPECT_EQ(CupsJobOptions(*c.dest, c.options, &dropped), c.sent) << c.dropped;
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(JobOptionsRefusal(*c.dest, c.options).rfind(c.refusal, 0), 0u) << c.refusal;
    EXPECT_EQ(JobOptionsRefusal(*c.dest, c.options).empty(), *c.refusal == 0);
  }
}

TEST(PrinterMetrics, TheChosenPaperIsTheSheet) {
  auto list = std::make_shared<TPrinterList>();
  TPrinterDest dest;
  dest.name = "ZebSetup";
  dest.kind = TPrinterKind::Cups;
  dest.choices.media = {{"iso_a4_210x297mm", 595.28, 841.89}, {"iso_a5_148x210mm", 419.53, 595.28}};
  list->push_back(dest);
  TPrinterSetup setup;
  setup.Device = "ZebSetup";
  setup.Orientation = TPrinterOrientation::poPortrait;
  auto a4 = TZebPrinter::Metrics(setup, list);
  setup.Options.media = "iso_a5_148x210mm";
  auto a5 = TZebPrinter::Metrics(setup, list);
  EXPECT_NEAR(a5.PaperWidthPt, 419.53, 0.01);
  EXPECT_NEAR(a5.PaperHeightPt, 595.28, 0.01);
  EXPECT_LT(a5.MaxLines, a4.MaxLines);
  // A paper the queue does not offer leaves its default sheet.
  setup.Options.media = "iso_a3_297x420mm";
  EXPECT_NEAR(TZebPrinter::Metrics(setup, list).PaperHeightPt, 841.89, 0.01);
}

TEST(PrinterDestinations, PaperNamesListAndFolder) {
  struct Paper {
    const char* name;
    bool ok;
    double w, h;
  } papers[] = {
      {"A4", true, 595.28, 841.89},
      {"letter", true, 612, 792},
      {"LEGAL", true, 612, 1008},
      {"100x150mm", true, 283.46, 425.20},
      {"150X100mm", true, 283.46, 425.20},
      {"x150mm", false, 0, 0},
      {"0x5mm", false, 0, 0},
      {"B5", false, 0, 0},
  };
  for (const Paper& c : papers) {
    auto v = PaperSizePt(c.name);
    ASSERT_EQ(v.has_value(), c.ok) << c.name;
    if (!v) continue;
    EXPECT_NEAR(v->first, c.w, 0.01) << c.name;
    EXPECT_NEAR(v->second, c.h, 0.01) << c.name;
  }

  auto list = TPrinterCatalog::FixedDestinations({"Letter", "/tmp"});
  EXPECT_EQ(PrinterListJson(list),
            R"([{"name":"Download PDF","isDefault":false,"kind":"download","paperPt":[612,792],)"
            R"("landscape":true},{"name":"Folder","isDefault":false,"kind":"folder",)"
            R"("paperPt":[612,792],"landscape":true}])");
  TPrinterDest odd;
  odd.name = "a\"b\\c<\n";
  EXPECT_NE(PrinterListJson({odd}).find(R"("a\"b\\c\u003c\u000a")"), std::string::npos);

  // An unknown device falls back to the default destination.
  TPrinterSetup s;
  s.Device = "NoSuchQueue";
  auto m = TZebPrinter::Metrics(s, std::make_shared<TPrinterList>(list));
  EXPECT_FALSE(m.DeviceFound);
  EXPECT_EQ(m.Device, kDownloadPdfPrinter);
  EXPECT_NEAR(m.PaperWidthPt, 792, 0.01);  // Letter, landscape
}

TEST(PrinterDestinations, FolderFilesAreNumberedPrivateAndNamedSafely) {
  auto dir = std::filesystem::temp_directory_path() / ("zebfolder-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto a = FolderWritePdf(dir, "Halvern Printer", "%PDF-a");
  auto b = FolderWritePdf(dir, "Halvern Printer", "%PDF-b");
  auto c = FolderWritePdf(dir, "../x/\ny", "%PDF-c");
  EXPECT_EQ(a.filename(), "Halvern Printer-1.pdf");
  EXPECT_EQ(b.filename(), "Halvern Printer-2.pdf");
  EXPECT_EQ(c.parent_path(), dir);
  EXPECT_EQ(c.filename().string().find('/'), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(b);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "%PDF-b");
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 3);  // no temporary left behind
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeb
