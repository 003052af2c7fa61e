// A posted printer layout form (URL-encoded, as the editor page and its
// metrics request send it): read, or refused naming one of the form's
// fields; a form that was read is read again the same from its own fields,
// applied to the editor's printer, and either refused at the save with a
// marked field or built into a layout that reads back and builds the same
// layout again. The metrics answer is JSON in every case.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzFontCaches.h"
#include "config/uZebConfig2.h"
#include "controls/uVxPrintEditor.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwWebRequest.h"

namespace {

// The fixed destinations, an A4 queue as the default one and a queue that
// offers papers, sources, sides and copies: the editor asks no printing
// system.
zeb::TPrinterSnapshot Destinations() {
  static const zeb::TPrinterSnapshot dests = [] {
    auto list = std::make_shared<zeb::TPrinterList>(zeb::TPrinterCatalog::FixedDestinations({}));
    zeb::TPrinterDest a4;
    a4.name = "ZebCap";
    a4.kind = zeb::TPrinterKind::Cups;
    a4.isDefault = true;
    a4.media = "iso_a4_210x297mm";
    list->push_back(a4);
    zeb::TPrinterDest setup = a4;
    setup.name = "ZebSetup";
    setup.isDefault = false;
    setup.choices.media = {{"iso_a4_210x297mm", 595.28, 841.89},
                           {"iso_a5_148x210mm", 419.53, 595.28, 12, 12, 12, 12}};
    setup.choices.mediaDefault = "iso_a4_210x297mm";
    setup.choices.mediaSource = {"auto", "tray-1"};
    setup.choices.sides = {"one-sided", "two-sided-long-edge"};
    setup.choices.copiesMax = 9;
    list->push_back(setup);
    return zeb::TPrinterSnapshot(list);
  }();
  return dests;
}

// A scalable face and one with bitmap sizes only, instead of the
// machine's font list.
const std::vector<zeb::TCatalogFace>& Faces() {
  static const std::vector<zeb::TCatalogFace> faces = {
      {"DejaVu Sans Mono",
       true,
       true,
       {{"Western", 0}, {"Cyrillic", 204}},
       std::vector<int>(std::begin(zeb::kScalableSizes), std::end(zeb::kScalableSizes))},
      {"Liberation Mono", true, false, {{"Western", 0}}, {9, 12}},
  };
  return faces;
}

// The fields a form posts for itself.
zeb::TFormFields FieldsOf(const zeb::TPrintEditorForm& f) {
  return zeb::TFormFields({{"cbPrinter", f.cbPrinter},
                           {"Orientation", f.rbLandscape ? "poLandscape" : "poPortrait"},
                           {"eLines", std::to_string(f.eLines)},
                           {"eCols", std::to_string(f.eCols)},
                           {"eLineSpacing", std::to_string(f.eLineSpacing)},
                           {"eMLeft", f.eMLeft},
                           {"eMRight", f.eMRight},
                           {"eMTop", f.eMTop},
                           {"eMBottom", f.eMBottom},
                           {"cbFont", f.cbFont},
                           {"cbCharSet", f.cbCharSet},
                           {"cbFontSize", std::to_string(f.cbFontSize)},
                           {"cbMedia", f.cbMedia},
                           {"cbMediaSource", f.cbMediaSource},
                           {"cbSides", f.cbSides},
                           {"eCopies", std::to_string(f.eCopies)},
                           {"maxLines", std::to_string(f.shownMaxLines)},
                           {"maxCols", std::to_string(f.shownMaxCols)}});
}

bool MarginOk(const std::string& text) {
  auto m = zeb::ParseMargin(text);
  return m && *m >= 0 && *m <= 100 && zeb::MarginText(*m) == text;
}

void CheckJson(const std::string& text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> known = {
      "cbPrinter", "Orientation", "eLines",   "eCols",         "eLineSpacing", "eMLeft",
      "eMRight",   "eMTop",       "eMBottom", "cbFont",        "cbCharSet",    "cbFontSize",
      "maxLines",  "maxCols",     "cbMedia",  "cbMediaSource", "cbSides",      "eCopies"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zeb::TFormFields fields(zeb::SplitFormFields(text));
  zeb::TPrintEditorForm form;
  try {
    form = zeb::ReadPrintForm(fields);
  } catch (const zeb::EPrintForm& e) {
    if (!known.count(e.Field()) || std::string_view(e.what()).empty()) std::abort();
    return 0;
  }
  // What was read is in its ranges, in its shown form, and reads the same.
  if (form.cbFont.empty() || form.cbFontSize < 1 || form.eLines < 0 || form.eCols < 0 ||
      form.eLines > zeb::kMaxLinesOrCols || form.eCols > zeb::kMaxLinesOrCols ||
      form.eLineSpacing < 0 || form.eLineSpacing > zeb::kMaxLineSpacing)
    std::abort();
  for (const std::string* m : {&form.eMLeft, &form.eMRight, &form.eMTop, &form.eMBottom})
    if (!MarginOk(*m)) std::abort();
  if (!(zeb::ReadPrintForm(FieldsOf(form)) == form)) std::abort();

  zeb::TPrintEditor editor(Destinations(), &Faces());
  editor.SetForm(form);
  CheckJson(editor.MetricsJson());
  const zeb::TPrintEditorForm& shown = editor.Form();
  for (const std::string* m : {&shown.eMLeft, &shown.eMRight, &shown.eMTop, &shown.eMBottom})
    if (!MarginOk(*m)) std::abort();
  std::string layout;
  try {
    layout = editor.BuildLayout();
  } catch (const zeb::EPrintForm& e) {
    if (editor.Invalid().empty() || !editor.Invalid().count(e.Field())) std::abort();
    return 0;
  }
  if (!editor.Invalid().empty()) std::abort();
  // The saved layout opens in the editor as the same layout.
  const zeb::TXMLPrinterLayout stored = zeb::PrinterLayoutFromXml(layout);
  zeb::TPrintEditor reopened(Destinations(), &Faces());
  reopened.SetLayout(stored);
  if (!reopened.Invalid().empty() || reopened.BuildLayout() != layout) std::abort();
  // And its form, posted as it is, is read again the same.
  if (!(zeb::ReadPrintForm(FieldsOf(reopened.Form())) == reopened.Form())) std::abort();
  return 0;
}
