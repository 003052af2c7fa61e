// The printer layout editor's model: the fields of the page's form, a
// printer output object of its own that checks every choice against the
// destination's sheet, and the PrinterLayout built from the form.
//
// Every request makes its own TPrintEditor (and with it its own
// TZebPrinter): choosing a destination here never changes the printer of a
// preview or a print elsewhere. The destinations come from the print
// service's catalogue snapshot and the faces from the font list, so the
// editor never asks CUPS or fontconfig itself.
//
// Threads: PrintFormOfLayout, ReadPrintForm, RoundMargin and the lists are pure and
// run anywhere. SetLayout, SetForm and the answers after them measure fonts
// and belong on the print pool.
#pragma once

#include <boost/json/fwd.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/uZebConfig2.h"
#include "config/uZebFontCatalog.h"
#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

namespace zeb {

class TFormFields;

// A posted field the user must correct; field is the form field's name.
class EPrintForm : public std::runtime_error {
 public:
  EPrintForm(std::string field, const std::string& message)
      : std::runtime_error(message), field_(std::move(field)) {}
  const std::string& Field() const { return field_; }

 private:
  std::string field_;
};

// The form, one member per field of the page (the names are the page's).
struct TPrintEditorForm {
  std::string cbPrinter;     // destination name as stored ("" = the default one)
  bool rbLandscape = true;   // rbPortrait is its opposite
  int eLines = 45;           // lines per page, 0 = as many as fit
  int eCols = 45;            // characters per line, 0 = as many as fit
  int eLineSpacing = 2;      // 0..100, device units between lines
  std::string eMLeft = "0";  // margins in centimetres, "." or ","
  std::string eMRight = "0";
  std::string eMTop = "0";
  std::string eMBottom = "0";
  std::string cbFont = "Courier New";
  std::string cbCharSet;  // the script's name, written as the font's Encoding
  int cbFontSize = 8;
  // The printer setup: what each job asks of a CUPS queue, as the queue
  // names it ("" = the queue's default; eCopies 0 = its default).
  std::string cbMedia;        // "iso_a5_148x210mm"
  std::string cbMediaSource;  // "tray-1"
  std::string cbSides;        // "two-sided-long-edge"
  int eCopies = 0;
  // The maxima the page showed when it posted (0 = none shown yet): when
  // the maximum moved since and Lines or Columns no longer fit, they take
  // the new maximum (with a note saying so); a value that still fits stays.
  int shownMaxLines = 0;
  int shownMaxCols = 0;

  bool operator==(const TPrintEditorForm&) const = default;
};

inline constexpr int kMaxLineSpacing = kLayoutMaxLineSpacing;
inline constexpr int kMaxLinesOrCols = kLayoutMaxLinesOrCols;

// A margin rounded to two decimal places on its decimal text: when the
// text has a third decimal of 5 or more, 0.01 is added; the text is then
// cut after the second decimal. 1.234 -> 1.23, 2.999 -> 3, 1.005 -> 1.01.
double RoundMargin(double centimetres);
// A margin as the page shows and the layout stores it: RoundMargin, "." as
// separator whatever the locale, shortest form ("1.5", "0").
std::string MarginText(double centimetres);

// The sizes a scalable face offers.
const std::vector<int>& FixedFontSizes();

// The fixed-pitch faces of the font catalogue, the ones a layout may use.
const std::vector<TCatalogFace>& PrinterFaces();

// A destination's default paper as people name it: "A4", "Letter",
// "Legal", "A3", "A5", else "210 x 297 mm".
std::string PaperName(const TPrinterDest& dest);

// One choice of a drop-down list: the value posted and the text shown.
struct TChoice {
  std::string value;
  std::string label;
  bool operator==(const TChoice&) const = default;
};

// A new layout's form completed for a destination (its cbPrinter, else the
// default one): a face that is not listed becomes the face the printer
// output draws it with when that one is listed, else the first listed face;
// Lines and Columns of 0 become as many as the sheet holds (at most
// kMaxLinesOrCols); margins all 0 become kNewLayoutMarginCm on each side
// when the destination reports no unprintable edge (where it reports one,
// the printable area already keeps the text off the sheet's edge).
TPrintEditorForm NewLayoutForm(TPrintEditorForm form, const TPrinterSnapshot& dests,
                               const std::vector<TCatalogFace>& faces);
inline constexpr double kNewLayoutMarginCm = 1;
// The margin a new layout on dest starts with on each side.
double NewLayoutMarginCm(const TPrinterDest& dest);

// The form of a stored layout, without metrics (a missing Printer stays
// empty; margins in their stored text, read with "." or ",", shown rounded).
TPrintEditorForm PrintFormOfLayout(const TXMLPrinterLayout& layout);
// The form of posted fields; EPrintForm for a field that is not a number
// in its range (margins: a decimal number from 0 to 100; copies 0 to 99)
// or a setup value that is not a plain keyword.
TPrintEditorForm ReadPrintForm(const TFormFields& fields);

// cbPrinter's choices: the destinations of the snapshot, and the stored
// printer when it is not one of them, as "<name> (not installed)".
std::vector<TChoice> PrinterChoices(const TPrinterList& dests, std::string_view stored);
// cbFont's choices: the fixed-pitch faces, and the stored face when it is
// not one of them, as "<name> (not installed)".
std::vector<TChoice> FaceChoices(const std::vector<TCatalogFace>& faces, std::string_view stored);

class TPrintEditor {
 public:
  // dests: the catalogue snapshot; faces: the faces to offer (by default
  // PrinterFaces()).
  explicit TPrintEditor(TPrinterSnapshot dests, const std::vector<TCatalogFace>* faces = nullptr);

  // Applies a stored layout. Lines or Columns beyond what the sheet holds
  // do not fail: those fields keep the layout's value and are marked with
  // the printer output's range message.
  void SetLayout(const TXMLPrinterLayout& layout);
  // Applies a form the same way (with the shown maxima rule).
  void SetForm(const TPrintEditorForm& form);

  // The form as shown after the last Set: margins rounded, Lines/Columns
  // as given or as moved by the maxima rule, the face's script and size
  // chosen from its lists.
  const TPrintEditorForm& Form() const { return form_; }
  // The fields marked invalid, field name -> message.
  const std::map<std::string, std::string>& Invalid() const { return invalid_; }
  // The fields the last SetForm moved because they no longer fit, field
  // name -> what changed and why.
  const std::map<std::string, std::string>& Notes() const { return notes_; }
  TZebPrinter& Printer() { return printer_; }
  const TZebPrinter& Printer() const { return printer_; }

  // The scripts and sizes of the chosen face (its own sizes, the sixteen
  // standard ones for a face the catalogue does not know, and always the
  // form's size).
  std::vector<std::string> Scripts() const;
  std::vector<int> Sizes() const;

  // The PrinterLayout element as XML text: Printer, Orientation, Lines,
  // Columns, Space, then Margins (Left, Right, Top, Bottom, "." always) and
  // Font (Name, Size, Encoding when a script is chosen). EPrintForm with the
  // first invalid field's message while any is marked.
  std::string BuildLayout() const;

  // The answer of the metrics request, JSON:
  // {maxLines, maxCols, lines, cols, faces:[{value,label}], scripts, sizes,
  //  media, printer, margins:{eMLeft...}, charSet, fontSize, drawnFace,
  //  invalid:{field: message}, notes:{field: message},
  //  setup:{offers, media:[{value,label}], mediaSource, sides, copiesMax,
  //         defaults:{cbMedia, cbMediaSource, cbSides}, chosen:{cbMedia,
  //         cbMediaSource, cbSides, eCopies}}}.
  // setup lists what the destination offers (offers false: nothing, the
  // page shows its defaults only); a choice it does not offer is marked
  // invalid on its field.
  std::string MetricsJson() const;
  // The same answer as a JSON object, for a caller that adds to it.
  boost::json::object MetricsObject() const;

 private:
  const TCatalogFace* FindFace(std::string_view name) const;
  void Apply(const TPrintEditorForm& form, bool followMaxima);

  TPrinterSnapshot dests_;
  const std::vector<TCatalogFace>& faces_;
  TZebPrinter printer_;
  TPrintEditorForm form_;
  std::map<std::string, std::string> invalid_;
  std::map<std::string, std::string> notes_;
};

}  // namespace zeb
