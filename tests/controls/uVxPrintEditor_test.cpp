// The printer layout editor's model: margins rounded on their text and
// written with "." whatever was typed, Lines and Columns beyond the sheet
// marked instead of failing, a printer or face that is not installed kept,
// the maxima equal to the printer output's, and the layout it builds.
#include "controls/uVxPrintEditor.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/uZebConfig2.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

void PrintTo(const TChoice& c, std::ostream* os) {
  *os << c.value << " / " << c.label;
}

namespace {

// Two CUPS-like destinations besides the fixed ones: A4 with the default
// flag, Letter with hardware margins.
TPrinterSnapshot Dests() {
  auto list = std::make_shared<TPrinterList>(TPrinterCatalog::FixedDestinations({}));
  TPrinterDest a4;
  a4.name = "ZebCap";
  a4.kind = TPrinterKind::Cups;
  a4.isDefault = true;
  list->push_back(a4);
  TPrinterDest letter;
  letter.name = "ZebLetter";
  letter.kind = TPrinterKind::Cups;
  letter.paperWidthPt = 612;
  letter.paperHeightPt = 792;
  letter.marginLeftPt = letter.marginRightPt = 18;
  letter.marginTopPt = letter.marginBottomPt = 12;
  list->push_back(letter);
  return list;
}

// A queue that lets a job choose: A4 (default), A5 and Letter, two trays,
// two-sided printing and up to 99 copies.
TPrinterSnapshot DestsWithSetup() {
  auto list = std::make_shared<TPrinterList>(*Dests());
  TPrinterDest setup;
  setup.name = "ZebSetup";
  setup.kind = TPrinterKind::Cups;
  setup.media = "iso_a4_210x297mm";
  setup.choices.media = {{"iso_a4_210x297mm", 595.28, 841.89},
                         {"iso_a5_148x210mm", 419.53, 595.28},
                         {"na_letter_8.5x11in", 612, 792}};
  setup.choices.mediaDefault = "iso_a4_210x297mm";
  setup.choices.mediaSource = {"auto", "tray-1"};
  setup.choices.sides = {"one-sided", "two-sided-long-edge", "two-sided-short-edge"};
  setup.choices.sidesDefault = "one-sided";
  setup.choices.copiesMax = 99;
  list->push_back(setup);
  return list;
}

// A scalable face, and one with bitmap sizes only.
const std::vector<TCatalogFace>& Faces() {
  static const std::vector<TCatalogFace> faces = {
      {"DejaVu Sans Mono",
       true,
       true,
       {{"Western", 0}, {"Cyrillic", 204}, {"Greek", 161}},
       std::vector<int>(std::begin(kScalableSizes), std::end(kScalableSizes))},
      {"Liberation Mono", true, false, {{"Western", 0}, {"Central European", 238}}, {9, 12}},
  };
  return faces;
}

TXMLPrinterLayout Layout(const std::string& xml) {
  return PrinterLayoutFromXml(xml);
}

TFormFields Fields(std::vector<std::pair<std::string, std::string>> f) {
  return TFormFields(std::move(f));
}

TEST(RoundMargin, RoundsOnTheDecimalTextAndWritesAPoint) {
  struct Case {
    double value;
    double rounded;
    const char* text;
  } cases[] = {
      {1.234, 1.23, "1.23"}, {2.999, 3, "3"},       {1.005, 1.01, "1.01"}, {1.235, 1.24, "1.24"},
      {0.995, 1, "1"},       {0.125, 0.13, "0.13"}, {1.5, 1.5, "1.5"},     {0, 0, "0"},
      {10, 10, "10"},        {0.994, 0.99, "0.99"}, {1e-7, 0, "0"},        {99.9999, 100, "100"},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(RoundMargin(c.value), c.rounded) << c.value;
    EXPECT_EQ(MarginText(c.value), c.text) << c.value;
  }
}

TEST(PrintEditorForm, MarginsAreReadWithPointOrCommaAndWrittenWithAPoint) {
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"1,234", "1.23"}, {"1.234", "1.23"}, {" 2,999 ", "3"}, {"0", "0"},
               {"1,5", "1.5"},    {"100", "100"},    {",5", "0.5"}};
  for (const Case& c : cases) {
    TPrintEditorForm f =
        ReadPrintForm(Fields({{"cbFont", "DejaVu Sans Mono"}, {"eMLeft", c.typed}}));
    EXPECT_EQ(f.eMLeft, c.shown) << c.typed;
  }
  // A stored layout's comma margins are read too.
  TPrintEditorForm stored = PrintFormOfLayout(
      Layout(R"(<PrinterLayout><Margins Left="1,234" Right="0.5" Top="2,999"/></PrinterLayout>)"));
  EXPECT_EQ(stored.eMLeft, "1.23");
  EXPECT_EQ(stored.eMRight, "0.5");
  EXPECT_EQ(stored.eMTop, "3");
  EXPECT_EQ(stored.eMBottom, "0");
}

TEST(PrintEditorForm, JunkIsRefusedWithItsField) {
  struct Case {
    const char* field;
    const char* value;
  } cases[] = {
      {"eMLeft", "1.2.3"},     {"eMTop", "abc"},     {"eMRight", "-1"},     {"eMBottom", "100.5"},
      {"eLines", "12x"},       {"eLines", "-1"},     {"eCols", "1000"},     {"eLineSpacing", "101"},
      {"cbFontSize", "0"},     {"cbFontSize", "73"}, {"Orientation", "up"}, {"cbFont", ""},
      {"cbPrinter", "a\x01b"}, {"cbFont", "\xff"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> f = {{"cbFont", "DejaVu Sans Mono"}};
    if (std::string(c.field) == "cbFont") f.clear();
    f.emplace_back(c.field, c.value);
    try {
      ReadPrintForm(Fields(f));
      ADD_FAILURE() << c.field << "=" << c.value << " accepted";
    } catch (const EPrintForm& e) {
      EXPECT_EQ(e.Field(), c.field) << c.value;
      EXPECT_NE(std::string(e.what()), "") << c.field;
    }
  }
}

TEST(PrintEditor, LinesBeyondTheSheetAreMarkedAndRefusedUntilFixed) {
  TPrintEditor editor(Dests(), &Faces());
  // A4 landscape, Courier New 8, spacing 2: 65 lines, 174 columns.
  editor.SetLayout(Layout(R"(<PrinterLayout Printer="ZebCap" Orientation="poLandscape"
      Lines="500" Columns="2000" Space="2"><Font Name="Courier New" Size="8"/></PrinterLayout>)"));
  EXPECT_EQ(editor.Printer().MaxLines(), 65);
  EXPECT_EQ(editor.Printer().MaxCols(), 174);
  ASSERT_EQ(editor.Invalid().size(), 2u);
  EXPECT_EQ(editor.Invalid().at("eLines"), "Lines must be between 0 and 65");
  EXPECT_EQ(editor.Invalid().at("eCols"), "Cols must be between 0 and 174");
  // The form keeps what the layout said, so the user sees it.
  EXPECT_EQ(editor.Form().eLines, 500);
  EXPECT_EQ(editor.Form().eCols, 2000);
  try {
    editor.BuildLayout();
    ADD_FAILURE() << "a layout with Lines 500 was built";
  } catch (const EPrintForm& e) {
    EXPECT_EQ(e.Field(), "eLines");
    EXPECT_STREQ(e.what(), "Lines must be between 0 and 65");
  }
  auto json = boost::json::parse(editor.MetricsJson()).as_object();
  EXPECT_EQ(json["invalid"].as_object()["eLines"], "Lines must be between 0 and 65");

  TPrintEditorForm fixed = editor.Form();
  fixed.eLines = 65;
  fixed.eCols = 0;
  fixed.shownMaxLines = fixed.shownMaxCols = 0;
  editor.SetForm(fixed);
  EXPECT_TRUE(editor.Invalid().empty());
  EXPECT_NE(editor.BuildLayout().find(R"(Lines="65" Columns="0")"), std::string::npos);
}

TEST(PrintEditor, BuildsTheLayoutInItsAttributeOrderWithPointMargins) {
  TPrintEditor editor(Dests(), &Faces());
  TPrintEditorForm f = ReadPrintForm(Fields({{"cbPrinter", "ZebLetter"},
                                             {"Orientation", "poPortrait"},
                                             {"eLines", "50"},
                                             {"eCols", "80"},
                                             {"eLineSpacing", "4"},
                                             {"eMLeft", "1,234"},
                                             {"eMRight", "0.5"},
                                             {"eMTop", "2.999"},
                                             {"eMBottom", "0"},
                                             {"cbFont", "dejavu sans mono"},
                                             {"cbCharSet", "cyrillic"},
                                             {"cbFontSize", "10"}}));
  editor.SetForm(f);
  ASSERT_TRUE(editor.Invalid().empty()) << editor.Invalid().begin()->second;
  EXPECT_EQ(editor.BuildLayout(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<PrinterLayout Printer=\"ZebLetter\" Orientation=\"poPortrait\" Lines=\"50\" "
            "Columns=\"80\" Space=\"4\"><Margins Left=\"1.23\" Right=\"0.5\" Top=\"3\" "
            "Bottom=\"0\"/><Font Name=\"DejaVu Sans Mono\" Size=\"10\" "
            "Encoding=\"Cyrillic\"/></PrinterLayout>");
  // The built layout opens as it was saved.
  TPrintEditor again(Dests(), &Faces());
  again.SetLayout(Layout(editor.BuildLayout()));
  TPrintEditorForm shown = editor.Form();
  EXPECT_EQ(again.Form(), shown);
}

TEST(PrintEditor, APrinterOrFaceThatIsNotInstalledIsListedAndWrittenBackUnchanged) {
  auto dests = Dests();
  TPrintEditor editor(dests, &Faces());
  editor.SetLayout(Layout(R"(<PrinterLayout Printer="Office\Gone" Lines="20" Columns="40">
      <Font Name="Courier New" Size="13" Encoding="Occidental"/></PrinterLayout>)"));
  std::vector<TChoice> printers = PrinterChoices(*dests, editor.Form().cbPrinter);
  ASSERT_GE(printers.size(), 3u);
  EXPECT_EQ(printers[0], (TChoice{"Office\\Gone", "Office\\Gone (not installed)"}));
  EXPECT_EQ(printers[1].value, "Download PDF");
  // Measured on the default destination, written back under its own name.
  auto json = boost::json::parse(editor.MetricsJson()).as_object();
  EXPECT_EQ(json["installed"], false);
  EXPECT_EQ(json["media"], "A4");
  std::vector<TChoice> faces = FaceChoices(Faces(), "Courier New");
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0], (TChoice{"Courier New", "Courier New (not installed)"}));
  // The layout's own size is offered among the fixed ones, its encoding kept.
  std::vector<int> sizes = editor.Sizes();
  EXPECT_EQ(sizes.size(), 17u);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 13), sizes.end());
  const std::string xml = editor.BuildLayout();
  EXPECT_NE(xml.find(R"(Printer="Office\Gone")"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<Font Name="Courier New" Size="13" Encoding="Occidental"/>)"),
            std::string::npos)
      << xml;

  // An installed name in another letter case is the installed one; an
  // empty printer is the default destination.
  editor.SetLayout(Layout(R"(<PrinterLayout Printer="zebletter"/>)"));
  EXPECT_EQ(editor.Form().cbPrinter, "ZebLetter");
  EXPECT_EQ(PrinterChoices(*dests, "zebletter").size(), dests->size());
  editor.SetLayout(Layout(R"(<PrinterLayout Printer=""/>)"));
  EXPECT_EQ(editor.Form().cbPrinter, "ZebCap");
}

TEST(PrintEditor, PrinterSetupOffersTheQueuesChoicesAndLaysOutOnTheChosenPaper) {
  const auto base = std::vector<std::pair<std::string, std::string>>{{"Orientation", "poPortrait"},
                                                                     {"eLines", "0"},
                                                                     {"eCols", "0"},
                                                                     {"cbFont", "DejaVu Sans Mono"},
                                                                     {"cbFontSize", "10"}};
  auto form = [&](std::vector<std::pair<std::string, std::string>> more) {
    auto all = base;
    all.insert(all.end(), more.begin(), more.end());
    return ReadPrintForm(Fields(all));
  };
  TPrintEditor a4(DestsWithSetup(), &Faces());
  a4.SetForm(form({{"cbPrinter", "ZebSetup"}}));
  TPrintEditor a5(DestsWithSetup(), &Faces());
  a5.SetForm(form({{"cbPrinter", "ZebSetup"},
                   {"cbMedia", "iso_a5_148x210mm"},
                   {"cbSides", "two-sided-long-edge"},
                   {"eCopies", "3"}}));
  ASSERT_TRUE(a5.Invalid().empty()) << a5.Invalid().begin()->second;
  // A5 holds fewer lines and columns than A4.
  EXPECT_LT(a5.Printer().MaxLines(), a4.Printer().MaxLines());
  EXPECT_LT(a5.Printer().MaxCols(), a4.Printer().MaxCols());
  auto json = boost::json::parse(a5.MetricsJson()).as_object();
  EXPECT_EQ(json["media"], "A5");
  auto& setup = json["setup"].as_object();
  EXPECT_EQ(setup["offers"], true);
  EXPECT_EQ(setup["media"].as_array().size(), 3u);
  EXPECT_EQ(setup["media"].as_array()[1].as_object()["label"], "A5 (148 x 210 mm)");
  EXPECT_EQ(setup["sides"].as_array()[1].as_object()["label"], "Two-sided, long edge");
  EXPECT_EQ(setup["defaults"].as_object()["cbMedia"], "A4 (210 x 297 mm)");
  EXPECT_EQ(setup["chosen"].as_object()["cbSides"], "two-sided-long-edge");
  // The layout keeps the choice in an element of its own, and opens with it.
  const std::string xml = a5.BuildLayout();
  EXPECT_NE(xml.find("<PrinterSetup Media=\"iso_a5_148x210mm\" Sides=\"two-sided-long-edge\" "
                     "Copies=\"3\"/>"),
            std::string::npos)
      << xml;
  TPrintEditor again(DestsWithSetup(), &Faces());
  again.SetLayout(Layout(xml));
  EXPECT_EQ(again.Form().cbMedia, "iso_a5_148x210mm");
  EXPECT_EQ(again.Form().eCopies, 3);
  EXPECT_EQ(again.Printer().MaxLines(), a5.Printer().MaxLines());
  // Asking nothing writes no element: an old layout stays as it was.
  EXPECT_EQ(a4.BuildLayout().find("PrinterSetup"), std::string::npos);
}

TEST(PrintEditor, ASetupValueTheQueueDoesNotOfferIsMarkedAndNotBuilt) {
  struct Case {
    const char* printer;
    const char* field;
    const char* value;
  } cases[] = {
      {"ZebSetup", "cbMedia", "iso_a3_297x420mm"},      // a paper it has not
      {"ZebSetup", "cbMediaSource", "tray-9"},          // a tray it has not
      {"ZebCap", "cbSides", "two-sided-long-edge"},     // a raw queue offers nothing
      {"Download PDF", "cbMedia", "iso_a5_148x210mm"},  // nor does a download
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " " + c.field);
    TPrintEditor editor(DestsWithSetup(), &Faces());
    editor.SetForm(ReadPrintForm(Fields({{"cbPrinter", c.printer},
                                         {"eLines", "20"},
                                         {"eCols", "20"},
                                         {"cbFont", "DejaVu Sans Mono"},
                                         {c.field, c.value}})));
    ASSERT_EQ(editor.Invalid().count(c.field), 1u);
    EXPECT_NE(editor.Invalid().at(c.field).find("is not offered by"), std::string::npos);
    EXPECT_THROW(editor.BuildLayout(), EPrintForm);
    // Nothing of it reaches the printer output.
    EXPECT_TRUE(editor.Printer().JobOptions().Empty());
  }
  // Values that are not keywords never reach a queue: refused when read.
  for (auto [field, value] :
       {std::pair{"cbMedia", "A4 -o job-hold-until=indefinite"}, std::pair{"cbSides", "Two-Sided"},
        std::pair{"cbMediaSource", "\x01"}, std::pair{"eCopies", "100"}}) {
    try {
      ReadPrintForm(Fields({{"cbFont", "DejaVu Sans Mono"}, {field, value}}));
      ADD_FAILURE() << field << " " << value << " was read";
    } catch (const EPrintForm& e) {
      EXPECT_EQ(e.Field(), field);
    }
  }
}

TEST(PrintEditor, ScriptsAndSizesFollowTheFace) {
  TPrintEditor editor(Dests(), &Faces());
  TPrintEditorForm f;
  f.cbFont = "DejaVu Sans Mono";
  f.cbCharSet = "Greek";
  editor.SetForm(f);
  EXPECT_EQ(editor.Form().cbCharSet, "Greek");
  EXPECT_EQ(editor.Scripts(), (std::vector<std::string>{"Western", "Cyrillic", "Greek"}));
  // Another face without that script: its first one.
  f.cbFont = "Liberation Mono";
  editor.SetForm(f);
  EXPECT_EQ(editor.Form().cbCharSet, "Western");
  EXPECT_EQ(editor.Scripts(), (std::vector<std::string>{"Western", "Central European"}));
  // Its own sizes, with the layout's size that it lacks.
  EXPECT_EQ(editor.Sizes(), (std::vector<int>{8, 9, 12}));
  f.cbFontSize = 12;
  editor.SetForm(f);
  EXPECT_EQ(editor.Sizes(), (std::vector<int>{9, 12}));
}

TEST(PrintEditor, MaximaAreThePrinterOutputsAndFollowEveryChoice) {
  auto dests = Dests();
  struct Case {
    const char* printer;
    bool landscape;
    const char* face;
    int size, spacing;
    const char *left, *top;
  } cases[] = {
      {"ZebCap", true, "DejaVu Sans Mono", 10, 2, "0", "0"},
      {"ZebCap", false, "DejaVu Sans Mono", 10, 2, "0", "0"},
      {"ZebLetter", true, "Liberation Mono", 8, 0, "1,5", "2"},
      {"ZebLetter", false, "Liberation Mono", 12, 10, "0", "1.25"},
      {"Download PDF", true, "Courier New", 8, 2, "1", "1"},
  };
  for (const Case& c : cases) {
    TPrintEditor editor(dests, &Faces());
    TPrintEditorForm f;
    f.cbPrinter = c.printer;
    f.rbLandscape = c.landscape;
    f.cbFont = c.face;
    f.cbFontSize = c.size;
    f.eLineSpacing = c.spacing;
    f.eMLeft = c.left;
    f.eMTop = c.top;
    f.eLines = f.eCols = 0;
    editor.SetForm(f);
    TPrinterSetup s;
    s.Device = c.printer;
    s.Orientation =
        c.landscape ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait;
    s.Font = {c.face, c.size};
    s.LineSpacing = c.spacing;
    s.LeftCm = *ParseMargin(c.left);
    s.TopCm = *ParseMargin(c.top);
    TPrinterMetrics m = TZebPrinter::Metrics(s, dests);
    auto json = boost::json::parse(editor.MetricsJson()).as_object();
    EXPECT_EQ(json["maxLines"], m.MaxLines) << c.printer << " " << c.face;
    EXPECT_EQ(json["maxCols"], m.MaxCols) << c.printer << " " << c.face;
    EXPECT_EQ(json["media"], std::string(c.printer) == "ZebLetter" ? "Letter" : "A4");
  }
  // Portrait holds more lines and fewer columns than landscape.
  TPrintEditor landscape(dests, &Faces()), portrait(dests, &Faces());
  TPrintEditorForm f;
  f.cbPrinter = "ZebCap";
  f.cbFont = "DejaVu Sans Mono";
  f.cbFontSize = 10;
  landscape.SetForm(f);
  f.rbLandscape = false;
  portrait.SetForm(f);
  EXPECT_GT(portrait.Printer().MaxLines(), landscape.Printer().MaxLines());
  EXPECT_LT(portrait.Printer().MaxCols(), landscape.Printer().MaxCols());
}

TEST(PrintEditor, LinesAndColumnsStayWhileTheyFitAndMoveWithANoteWhenTheyNoLongerDo) {
  TPrintEditor editor(Dests(), &Faces());
  TPrintEditorForm f;
  f.cbPrinter = "ZebCap";
  f.eLines = 40;
  f.eCols = 150;
  editor.SetForm(f);  // nothing shown yet: the values stay
  EXPECT_EQ(editor.Form().eLines, 40);
  EXPECT_EQ(editor.Form().eCols, 150);
  EXPECT_EQ(editor.Form().shownMaxLines, 65);
  EXPECT_EQ(editor.Form().shownMaxCols, 174);

  // Each step changes one choice of the form the page shows (its maxima
  // posted back); Lines and Columns as the user left them.
  struct Step {
    const char* what;
    void (*change)(TPrintEditorForm&);
    int lines, cols;                   // as the form shows them afterwards
    const char *linesNote, *colsNote;  // "" = no note
  } steps[] = {
      // Portrait: more lines (40 still fits), fewer columns (150 does not).
      {"portrait", [](TPrintEditorForm& x) { x.rbLandscape = false; }, 40, 123, "",
       "Changed from 150 to 123: the page now holds at most 123 columns"},
      // A margin: the maxima move, both values still fit and stay.
      {"margin",
       [](TPrintEditorForm& x) {
         x.eMTop = "1";
         x.eCols = 100;
       },
       40, 100, "", ""},
      // A larger font: 40 lines no longer fit, 100 columns neither.
      {"font", [](TPrintEditorForm& x) { x.cbFontSize = 24; }, 31, 40,
       "Changed from 40 to 31: the page now holds at most 31 lines",
       "Changed from 100 to 40: the page now holds at most 40 columns"},
      // Back to a small font: the moved values fit and stay as shown.
      {"smaller font", [](TPrintEditorForm& x) { x.cbFontSize = 8; }, 31, 40, "", ""},
  };
  for (const Step& step : steps) {
    TPrintEditorForm next = editor.Form();
    step.change(next);
    editor.SetForm(next);
    EXPECT_EQ(editor.Form().eLines, step.lines) << step.what;
    EXPECT_EQ(editor.Form().eCols, step.cols) << step.what;
    EXPECT_TRUE(editor.Invalid().empty()) << step.what;
    auto note = [&](const char* field) {
      auto it = editor.Notes().find(field);
      return it == editor.Notes().end() ? std::string() : it->second;
    };
    EXPECT_EQ(note("eLines"), step.linesNote) << step.what;
    EXPECT_EQ(note("eCols"), step.colsNote) << step.what;
    auto json = boost::json::parse(editor.MetricsJson()).as_object();
    EXPECT_EQ(json["notes"].as_object().size(), editor.Notes().size()) << step.what;
  }

  // A value the user typed beyond an unchanged maximum is theirs to fix:
  // marked, not moved.
  TPrintEditorForm typed = editor.Form();
  typed.eLines = 500;
  editor.SetForm(typed);
  EXPECT_EQ(editor.Form().eLines, 500);
  EXPECT_TRUE(editor.Notes().empty());
  EXPECT_EQ(editor.Invalid().count("eLines"), 1u);
}

TEST(PrintEditor, ANewLayoutStartsWithAnInstalledFaceMarginsAndAFullSheet) {
  auto dests = Dests();
  // The built-in template: Courier New (not a listed face), no lines, no
  // columns, no margins.
  TPrintEditorForm base = PrintFormOfLayout(Layout(R"(<PrinterLayout Printer="" Lines="0"
      Columns="0" Space="0" Orientation="poLandscape"><Font Name="Courier New" Size="8"
      Encoding="Occidental"/><Margins Left="0" Right="0" Top="0" Bottom="0"/></PrinterLayout>)"));
  struct Case {
    const char* printer;  // "" = the default destination
    const char* expectPrinter;
    const char* margin;  // each side
  } cases[] = {
      {"", "ZebCap", "1"},              // no unprintable edge: 1 cm
      {"ZebLetter", "ZebLetter", "0"},  // its printable area keeps off the edge
      {"Download PDF", "Download PDF", "1"},
  };
  for (const Case& c : cases) {
    TPrintEditorForm f = base;
    f.cbPrinter = c.printer;
    TPrintEditorForm made = NewLayoutForm(f, dests, Faces());
    EXPECT_EQ(made.cbPrinter, c.expectPrinter);
    // The face the printer output draws Courier New with when it is listed,
    // else the first listed face: one of the listed faces either way.
    bool listed = false;
    for (const TCatalogFace& face : Faces()) listed = listed || face.name == made.cbFont;
    EXPECT_TRUE(listed) << made.cbFont;
    for (const std::string* m : {&made.eMLeft, &made.eMRight, &made.eMTop, &made.eMBottom})
      EXPECT_EQ(*m, c.margin) << c.printer;
    // Lines and Columns are what the sheet holds with that face and those
    // margins, so the form is valid as it comes.
    TPrintEditor editor(dests, &Faces());
    editor.SetForm(made);
    EXPECT_GT(made.eLines, 20) << c.printer;
    EXPECT_GT(made.eCols, 20) << c.printer;
    EXPECT_EQ(made.eLines, editor.Printer().MaxLines()) << c.printer;
    EXPECT_EQ(made.eCols, editor.Printer().MaxCols()) << c.printer;
    EXPECT_TRUE(editor.Invalid().empty()) << c.printer;
  }
  // A layout that chose its own values keeps them.
  TPrintEditorForm own = base;
  own.cbFont = "Liberation Mono";
  own.eLines = 30;
  own.eCols = 70;
  own.eMLeft = "2";
  TPrintEditorForm kept = NewLayoutForm(own, dests, Faces());
  EXPECT_EQ(kept.cbFont, "Liberation Mono");
  EXPECT_EQ(kept.eLines, 30);
  EXPECT_EQ(kept.eCols, 70);
  EXPECT_EQ(kept.eMLeft, "2");
  EXPECT_EQ(kept.eMTop, "0");
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// The maxima the printer output gives for a destination of the CUPS server
// the environment names, printed for the web tests that compare the page's
// maxima with them: ZEB_PRN_METRICS="queue|poLandscape|face|size" prints
// "METRICS <maxLines> <maxCols>". Skipped without it.
TEST(PrinterMetricsTool, PrintsTheMaximaOfAQueue) {
  const char* query = std::getenv("ZEB_PRN_METRICS");
  if (!query) GTEST_SKIP() << "ZEB_PRN_METRICS not set";
  std::vector<std::string> parts;
  std::string text = query;
  for (size_t at = 0;;) {
    size_t bar = text.find('|', at);
    parts.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  ASSERT_EQ(parts.size(), 4u) << query;
  TPrinterCatalog catalog;
  ASSERT_EQ(catalog.Load(), "");
  TPrinterSetup setup;
  setup.Device = parts[0];
  setup.Orientation =
      parts[1] == "poPortrait" ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape;
  setup.Font = {parts[2], std::stoi(parts[3])};
  TPrinterSnapshot dests = catalog.Snapshot();
  ASSERT_NE(FindPrinter(*dests, setup.Device), nullptr) << setup.Device;
  TPrinterMetrics m = TZebPrinter::Metrics(setup, dests);
  std::printf("METRICS %d %d\n", m.MaxLines, m.MaxCols);
}

}  // namespace
}  // namespace zeb
