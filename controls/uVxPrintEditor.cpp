#include "uVxPrintEditor.h"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "config/uZebConfig.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

namespace {

constexpr std::string_view kNotInstalled = " (not installed)";
constexpr double kMaxMargin = kLayoutMaxMarginCm;
constexpr int kMaxFontSize = kLayoutMaxFontSize;

// The shortest fixed-point text of a value (never an exponent).
std::string FixedText(double v) {
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, ptr);
}

std::optional<int> WholeNumber(std::string_view text) {
  text = Trim(text, " ");
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

int NumberField(const TFormFields& fields, const char* name, int min, int max, int fallback,
                const char* label) {
  if (!fields.Has(name)) return fallback;
  auto n = WholeNumber(fields.Value(name));
  if (!n || *n < min || *n > max)
    throw EPrintForm(name, std::string(label) + " must be a whole number from " +
                               std::to_string(min) + " to " + std::to_string(max));
  return *n;
}

std::string MarginField(const TFormFields& fields, const char* name, const char* label) {
  if (!fields.Has(name)) return "0";
  std::string_view text = Trim(fields.Value(name), " ");
  auto m = ParseMargin(text);
  if (!m || *m < 0 || *m > kMaxMargin)
    throw EPrintForm(name, std::string("The ") + label +
                               " margin must be a number of centimetres from 0 to 100");
  return MarginText(*m);
}

std::string TextField(const TFormFields& fields, const char* name, size_t max, const char* label) {
  std::string_view text = fields.Value(name);
  if (!PlainTextOk(text, max))
    throw EPrintForm(name, std::string("The ") + label + " is not valid");
  return std::string(Trim(text, " "));
}

const TPrinterDest* FindDestination(const TPrinterList& dests, std::string_view name) {
  if (const TPrinterDest* exact = FindPrinter(dests, name)) return exact;
  for (const TPrinterDest& d : dests)
    if (EqualsNoCase(d.name, name)) return &d;
  return nullptr;
}

// A value beyond a maximum that moved since the page showed it takes the
// new maximum, with a note; a value that still fits stays.
void FollowMaximum(int shown, int max, int& value, const char* field, const char* unit,
                   std::map<std::string, std::string>& notes) {
  if (shown <= 0 || shown == max || value <= max) return;
  const int was = value;
  value = std::min(max, kMaxLinesOrCols);
  notes[field] = "Changed from " + std::to_string(was) + " to " + std::to_string(value) +
                 ": the page now holds at most " + std::to_string(max) + " " + unit;
}

std::vector<std::string> ScriptsOf(const TCatalogFace* face) {
  std::vector<std::string> out;
  if (!face) return out;
  for (const TCatalogScript& s : face->scripts) out.push_back(s.name);
  return out;
}

}  // namespace

double RoundMargin(double centimetres) {
  if (!std::isfinite(centimetres)) return 0;
  std::string text = FixedText(centimetres);
  size_t dot = text.find('.');
  if (dot == std::string::npos) return centimetres;
  if (text.size() > dot + 3 && text[dot + 3] >= '5') {
    text = FixedText(centimetres + 0.01);
    dot = text.find('.');
  }
  if (dot != std::string::npos && text.size() > dot + 3) text.resize(dot + 3);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string MarginText(double centimetres) {
  return FormatMargin(RoundMargin(centimetres));
}

const std::vector<int>& FixedFontSizes() {
  static const std::vector<int> sizes(std::begin(kScalableSizes), std::end(kScalableSizes));
  return sizes;
}

const std::vector<TCatalogFace>& PrinterFaces() {
  static const std::vector<TCatalogFace> faces = [] {
    std::vector<TCatalogFace> fixed;
    for (const TCatalogFace& f : TFontCatalog::Get().Faces())
      if (f.fixed) fixed.push_back(f);
    return fixed;
  }();
  return faces;
}

std::string PaperName(const TPrinterDest& dest) {
  const double w = std::min(dest.paperWidthPt, dest.paperHeightPt);
  const double h = std::max(dest.paperWidthPt, dest.paperHeightPt);
  // Each paper's name and its size as PaperSizePt reads it.
  static constexpr std::pair<const char*, const char*> kPapers[] = {{"A4", "A4"},
                                                                    {"Letter", "Letter"},
                                                                    {"Legal", "Legal"},
                                                                    {"A3", "297x420mm"},
                                                                    {"A5", "148x210mm"}};
  for (const auto& [name, size] : kPapers) {
    auto pt = PaperSizePt(size);
    if (pt && std::abs(pt->first - w) < 2 && std::abs(pt->second - h) < 2) return name;
  }
  const auto mm = [](double pt) { return std::to_string(std::lround(pt / 72 * 25.4)); };
  return mm(w) + " x " + mm(h) + " mm";
}

double NewLayoutMarginCm(const TPrinterDest& dest) {
  const bool edges = dest.marginLeftPt > 0 || dest.marginTopPt > 0 || dest.marginRightPt > 0 ||
                     dest.marginBottomPt > 0;
  return edges ? 0 : kNewLayoutMarginCm;
}

TPrintEditorForm NewLayoutForm(TPrintEditorForm form, const TPrinterSnapshot& dests,
                               const std::vector<TCatalogFace>& faces) {
  TPrinterSnapshot list =
      dests ? dests : std::make_shared<const TPrinterList>(TPrinterCatalog::FixedDestinations({}));
  const TPrinterDest* dest =
      form.cbPrinter.empty() ? DefaultPrinter(*list) : FindDestination(*list, form.cbPrinter);
  if (form.cbPrinter.empty() && dest) form.cbPrinter = dest->name;
  const auto listed = [&](std::string_view name) -> const TCatalogFace* {
    for (const TCatalogFace& f : faces)
      if (EqualsNoCase(f.name, name)) return &f;
    return nullptr;
  };
  if (!listed(form.cbFont) && !faces.empty()) {
    TPrinterSetup setup;
    setup.Device = form.cbPrinter;
    setup.Font = {form.cbFont, form.cbFontSize};
    const TCatalogFace* drawn = listed(TZebPrinter::Metrics(setup, list).FontFamily);
    form.cbFont = drawn ? drawn->name : faces.front().name;
    form.cbCharSet.clear();
  }
  std::string* margins[4] = {&form.eMLeft, &form.eMRight, &form.eMTop, &form.eMBottom};
  const bool noMargins = std::all_of(std::begin(margins), std::end(margins), [](std::string* m) {
    return ParseMargin(*m).value_or(0) == 0;
  });
  if (noMargins && dest)
    for (std::string* m : margins) *m = MarginText(NewLayoutMarginCm(*dest));
  if (form.eLines == 0 || form.eCols == 0) {
    TPrintEditor editor(list, &faces);
    TPrintEditorForm measured = form;
    measured.eLines = measured.eCols = 0;
    editor.SetForm(measured);
    if (form.eLines == 0) form.eLines = std::min(editor.Printer().MaxLines(), kMaxLinesOrCols);
    if (form.eCols == 0) form.eCols = std::min(editor.Printer().MaxCols(), kMaxLinesOrCols);
  }
  form.shownMaxLines = form.shownMaxCols = 0;
  return form;
}

TPrintEditorForm PrintFormOfLayout(const TXMLPrinterLayout& layout) {
  TPrinterLayoutValues v = PrinterLayoutValues(layout);
  TPrintEditorForm f;
  f.cbPrinter = v.setup.Device;
  f.rbLandscape = v.setup.Orientation == TPrinterOrientation::poLandscape;
  f.eLines = v.Lines;
  f.eCols = v.Cols;
  f.eLineSpacing = std::clamp(v.setup.LineSpacing, 0, kMaxLineSpacing);
  f.eMLeft = MarginText(v.setup.LeftCm);
  f.eMRight = MarginText(v.setup.RightCm);
  f.eMTop = MarginText(v.setup.TopCm);
  f.eMBottom = MarginText(v.setup.BottomCm);
  f.cbFont = v.setup.Font.Name;
  f.cbFontSize = v.setup.Font.Size;
  if (auto font = layout.FindChild<TXMLFontGeneral>()) f.cbCharSet = font.Encoding().GetOr("");
  f.cbMedia = v.setup.Options.media;
  f.cbMediaSource = v.setup.Options.mediaSource;
  f.cbSides = v.setup.Options.sides;
  f.eCopies = v.setup.Options.copies;
  return f;
}

TPrintEditorForm ReadPrintForm(const TFormFields& fields) {
  TPrintEditorForm f;
  f.cbPrinter = TextField(fields, "cbPrinter", 255, "printer name");
  std::string_view orientation = fields.Value("Orientation");
  if (EqualsNoCase(orientation, "poPortrait"))
    f.rbLandscape = false;
  else if (orientation.empty() || EqualsNoCase(orientation, "poLandscape"))
    f.rbLandscape = true;
  else
    throw EPrintForm("Orientation", "The orientation must be Portrait or Landscape");
  f.eLines = NumberField(fields, "eLines", 0, kMaxLinesOrCols, f.eLines, "Lines");
  f.eCols = NumberField(fields, "eCols", 0, kMaxLinesOrCols, f.eCols, "Columns");
  f.eLineSpacing =
      NumberField(fields, "eLineSpacing", 0, kMaxLineSpacing, f.eLineSpacing, "Line spacing");
  f.eMLeft = MarginField(fields, "eMLeft", "left");
  f.eMRight = MarginField(fields, "eMRight", "right");
  f.eMTop = MarginField(fields, "eMTop", "top");
  f.eMBottom = MarginField(fields, "eMBottom", "bottom");
  f.cbFont = TextField(fields, "cbFont", 64, "font name");
  if (f.cbFont.empty()) throw EPrintForm("cbFont", "Choose a font");
  f.cbCharSet = TextField(fields, "cbCharSet", 64, "character set");
  f.cbFontSize = NumberField(fields, "cbFontSize", 1, kMaxFontSize, f.cbFontSize, "The font size");
  for (auto [name, value] :
       {std::pair{"cbMedia", &f.cbMedia}, std::pair{"cbMediaSource", &f.cbMediaSource},
        std::pair{"cbSides", &f.cbSides}}) {
    std::string text(fields.Value(name));
    if (!text.empty() && !IsJobKeyword(text))
      throw EPrintForm(name, "The printer does not offer that choice");
    *value = std::move(text);
  }
  // An empty field or one copy asks nothing of the queue.
  if (!Trim(fields.Value("eCopies"), " ").empty())
    f.eCopies = NumberField(fields, "eCopies", 0, 99, 0, "Copies");
  if (f.eCopies == 1) f.eCopies = 0;
  f.shownMaxLines = NumberField(fields, "maxLines", 0, 1 << 20, 0, "maxLines");
  f.shownMaxCols = NumberField(fields, "maxCols", 0, 1 << 20, 0, "maxCols");
  return f;
}

std::vector<TChoice> PrinterChoices(const TPrinterList& dests, std::string_view stored) {
  std::vector<TChoice> out;
  if (!stored.empty() && !FindDestination(dests, stored))
    out.push_back({std::string(stored), std::string(stored) + std::string(kNotInstalled)});
  for (const TPrinterDest& d : dests) out.push_back({d.name, d.name});
  return out;
}

std::vector<TChoice> FaceChoices(const std::vector<TCatalogFace>& faces, std::string_view stored) {
  std::vector<TChoice> out;
  bool found = stored.empty();
  for (const TCatalogFace& f : faces) {
    out.push_back({f.name, f.name});
    found = found || EqualsNoCase(f.name, stored);
  }
  if (!found) {
    TChoice extra{std::string(stored), std::string(stored) + std::string(kNotInstalled)};
    // Sorted among the others, as the list is.
    auto at = std::find_if(out.begin(), out.end(), [&](const TChoice& c) {
      return LowerAscii(c.value) > LowerAscii(extra.value);
    });
    out.insert(at, std::move(extra));
  }
  return out;
}

TPrintEditor::TPrintEditor(TPrinterSnapshot dests, const std::vector<TCatalogFace>* faces)
    : dests_(dests ? std::move(dests)
                   : std::make_shared<const TPrinterList>(TPrinterCatalog::FixedDestinations({}))),
      faces_(faces ? *faces : PrinterFaces()),
      printer_(dests_) {}

const TCatalogFace* TPrintEditor::FindFace(std::string_view name) const {
  for (const TCatalogFace& f : faces_)
    if (EqualsNoCase(f.name, name)) return &f;
  return nullptr;
}

void TPrintEditor::SetLayout(const TXMLPrinterLayout& layout) {
  Apply(PrintFormOfLayout(layout), false);
}

void TPrintEditor::SetForm(const TPrintEditorForm& form) {
  Apply(form, true);
}

void TPrintEditor::Apply(const TPrintEditorForm& form, bool followMaxima) {
  form_ = form;
  invalid_.clear();
  notes_.clear();
  // The destination: the installed one of that name (letter case aside),
  // the default one for a layout naming none, else the stored name as it
  // is (measured on the default destination).
  if (form_.cbPrinter.empty()) {
    if (const TPrinterDest* d = DefaultPrinter(*dests_)) form_.cbPrinter = d->name;
  } else if (const TPrinterDest* d = FindDestination(*dests_, form_.cbPrinter)) {
    form_.cbPrinter = d->name;
  }
  // The face: the listed spelling of it.
  if (const TCatalogFace* face = FindFace(form_.cbFont)) form_.cbFont = face->name;
  form_.cbFontSize = std::clamp(form_.cbFontSize, 1, kMaxFontSize);
  form_.eLineSpacing = std::clamp(form_.eLineSpacing, 0, kMaxLineSpacing);
  double margins[4];
  std::string* texts[4] = {&form_.eMLeft, &form_.eMRight, &form_.eMTop, &form_.eMBottom};
  for (int i = 0; i < 4; ++i) {
    margins[i] = RoundMargin(std::clamp(ParseMargin(*texts[i]).value_or(0), 0.0, kMaxMargin));
    *texts[i] = FormatMargin(margins[i]);
  }

  printer_.SetDevice(form_.cbPrinter);
  // The printer setup: each choice the destination offers; one it does not
  // is marked and left out.
  TJobOptions options{form_.cbMedia, form_.cbMediaSource, form_.cbSides, form_.eCopies};
  if (const TPrinterDest* dest = FindPrinter(*dests_, printer_.CurrentMetrics().Device)) {
    const TJobOptions one[] = {{options.media, {}, {}, 0},
                               {{}, options.mediaSource, {}, 0},
                               {{}, {}, options.sides, 0},
                               {{}, {}, {}, options.copies}};
    const char* fields[] = {"cbMedia", "cbMediaSource", "cbSides", "eCopies"};
    for (int i = 0; i < 4; ++i) {
      std::string refusal = JobOptionsRefusal(*dest, one[i]);
      if (refusal.empty()) continue;
      invalid_[fields[i]] = refusal;
      if (i == 0) options.media.clear();
      if (i == 1) options.mediaSource.clear();
      if (i == 2) options.sides.clear();
      if (i == 3) options.copies = 0;
    }
  }
  printer_.SetJobOptions(options);
  printer_.SetOrientation(form_.rbLandscape ? TPrinterOrientation::poLandscape
                                            : TPrinterOrientation::poPortrait);
  printer_.SetFont({form_.cbFont, form_.cbFontSize});
  printer_.SetLeftMargin(margins[0]);
  printer_.SetRightMargin(margins[1]);
  printer_.SetTopMargin(margins[2]);
  printer_.SetBottomMargin(margins[3]);
  printer_.SetLineSpacing(form_.eLineSpacing);
  printer_.RefreshMetrics();

  if (followMaxima) {
    FollowMaximum(form.shownMaxLines, printer_.MaxLines(), form_.eLines, "eLines", "lines", notes_);
    FollowMaximum(form.shownMaxCols, printer_.MaxCols(), form_.eCols, "eCols", "columns", notes_);
  }
  form_.shownMaxLines = printer_.MaxLines();
  form_.shownMaxCols = printer_.MaxCols();
  // Columns first, then Lines, as a layout is applied; each refusal marks
  // its field and leaves the value the user gave.
  try {
    printer_.SetCols(form_.eCols);
  } catch (const EPrinter& e) {
    invalid_["eCols"] = e.what();
  }
  try {
    printer_.SetLines(form_.eLines);
  } catch (const EPrinter& e) {
    invalid_["eLines"] = e.what();
  }

  // The script: the one given when the face has it, else the face's first.
  std::vector<std::string> scripts = ScriptsOf(FindFace(form_.cbFont));
  if (!scripts.empty()) {
    auto it = std::find_if(scripts.begin(), scripts.end(),
                           [&](const std::string& s) { return EqualsNoCase(s, form_.cbCharSet); });
    form_.cbCharSet = it != scripts.end() ? *it : scripts.front();
  }
}

std::vector<std::string> TPrintEditor::Scripts() const {
  std::vector<std::string> scripts = ScriptsOf(FindFace(form_.cbFont));
  if (scripts.empty() && !form_.cbCharSet.empty()) scripts.push_back(form_.cbCharSet);
  return scripts;
}

std::vector<int> TPrintEditor::Sizes() const {
  const TCatalogFace* face = FindFace(form_.cbFont);
  std::vector<int> sizes = face && !face->sizes.empty() ? face->sizes : FixedFontSizes();
  // The layout's own size is always offered, so that a layout can be saved
  // as it is.
  auto at = std::lower_bound(sizes.begin(), sizes.end(), form_.cbFontSize);
  if (at == sizes.end() || *at != form_.cbFontSize) sizes.insert(at, form_.cbFontSize);
  return sizes;
}

std::string TPrintEditor::BuildLayout() const {
  if (!invalid_.empty()) {
    // Lines before Columns: the order the page shows them.
    auto it = invalid_.find("eLines");
    if (it == invalid_.end()) it = invalid_.begin();
    throw EPrintForm(it->first, it->second);
  }
  TXMLPrinterLayout layout = NewPrinterLayout();
  layout.Printer().Set(printer_.Device());
  layout.Orientation().Set(
      printer_.Orientation() == TPrinterOrientation::poLandscape ? "poLandscape" : "poPortrait");
  layout.Lines().Set(printer_.Lines());
  layout.Columns().Set(printer_.Cols());
  layout.Space().Set(printer_.LineSpacing());
  TXMLMargins margins = layout.Margins();
  margins.Left().Set(MarginText(printer_.LeftMargin()));
  margins.Right().Set(MarginText(printer_.RightMargin()));
  margins.Top().Set(MarginText(printer_.TopMargin()));
  margins.Bottom().Set(MarginText(printer_.BottomMargin()));
  TXMLFontGeneral font = layout.Font();
  font.Name().Set(printer_.Font().Name);
  font.Size().Set(printer_.Font().Size);
  if (!form_.cbCharSet.empty()) font.Encoding().Set(form_.cbCharSet);
  SetPrinterSetupOptions(layout, printer_.JobOptions());
  return NodeToXmlText(layout.Node());
}

std::string TPrintEditor::MetricsJson() const {
  return boost::json::serialize(MetricsObject());
}

boost::json::object TPrintEditor::MetricsObject() const {
  namespace json = boost::json;
  const TPrinterMetrics& m = printer_.CurrentMetrics();
  json::array faces;
  for (const TChoice& c : FaceChoices(faces_, form_.cbFont))
    faces.push_back(json::object{{"value", c.value}, {"label", c.label}});
  json::array scripts;
  for (const std::string& s : Scripts()) scripts.push_back(json::value(s));
  json::array sizes;
  for (int s : Sizes()) sizes.push_back(s);
  const TPrinterDest* dest = FindPrinter(*dests_, m.Device);
  json::object invalid;
  for (const auto& [field, message] : invalid_) invalid[field] = message;
  json::object notes;
  for (const auto& [field, message] : notes_) notes[field] = message;
  // What the destination lets a job choose.
  TDestChoices offered = dest ? dest->choices : TDestChoices{};
  json::array media, sources, sides;
  for (const TMediaChoice& c : offered.media)
    media.push_back(json::object{{"value", c.media}, {"label", MediaLabel(c.media)}});
  for (const std::string& k : offered.mediaSource)
    sources.push_back(json::object{{"value", k}, {"label", KeywordLabel("media-source", k)}});
  for (const std::string& k : offered.sides)
    sides.push_back(json::object{{"value", k}, {"label", KeywordLabel("sides", k)}});
  const std::string defaultMedia =
      !offered.mediaDefault.empty() ? offered.mediaDefault : (dest ? dest->media : std::string());
  json::object setup{
      {"offers", offered.Offers()},
      {"media", std::move(media)},
      {"mediaSource", std::move(sources)},
      {"sides", std::move(sides)},
      {"copiesMax", std::max(1, offered.copiesMax)},
      {"defaults",
       json::object{
           {"cbMedia", defaultMedia.empty() ? std::string() : MediaLabel(defaultMedia)},
           {"cbMediaSource", offered.mediaSourceDefault.empty()
                                 ? std::string()
                                 : KeywordLabel("media-source", offered.mediaSourceDefault)},
           {"cbSides", offered.sidesDefault.empty() ? std::string()
                                                    : KeywordLabel("sides", offered.sidesDefault)},
       }},
      {"chosen", json::object{{"cbMedia", form_.cbMedia},
                              {"cbMediaSource", form_.cbMediaSource},
                              {"cbSides", form_.cbSides},
                              {"eCopies", form_.eCopies}}},
  };
  // The sheet laid out on: the chosen paper when the destination offers it.
  TPrinterDest sheet = dest ? *dest : TPrinterDest{};
  if (const TMediaChoice* paper = dest ? ChosenMedia(*dest, printer_.JobOptions()) : nullptr) {
    sheet.paperWidthPt = paper->widthPt;
    sheet.paperHeightPt = paper->heightPt;
  }
  return json::object{
      {"maxLines", m.MaxLines},
      {"maxCols", m.MaxCols},
      {"lines", form_.eLines},
      {"cols", form_.eCols},
      {"faces", std::move(faces)},
      {"scripts", std::move(scripts)},
      {"sizes", std::move(sizes)},
      {"media", dest ? PaperName(sheet) : std::string()},
      {"printer", form_.cbPrinter},
      {"installed", m.DeviceFound},
      {"margins", json::object{{"eMLeft", form_.eMLeft},
                               {"eMRight", form_.eMRight},
                               {"eMTop", form_.eMTop},
                               {"eMBottom", form_.eMBottom}}},
      {"charSet", form_.cbCharSet},
      {"fontSize", form_.cbFontSize},
      {"drawnFace", m.FontFamily},
      {"invalid", std::move(invalid)},
      {"notes", std::move(notes)},
      {"setup", std::move(setup)},
  };
}

}  // namespace zeb
