// TScreenStyles: the model of the screen styles editor page.
//
// The page's form (TScreenStylesForm: one field per control, named as the
// controls) is filled from a ScreenLayout element through a private set of
// display settings (SetLayout: the default style, the layout applied, the
// settings shown), read back from a post (ReadForm, which refuses what the
// page could not have sent), turned into settings (ControlsToProps) and
// written as a new ScreenLayout element (BuildLayout).
//
// The bold boxes toggle only "bold": the other style words of a layout
// (italic, underline) travel in a hidden field per box (the box's name +
// "Rest") and are written back, so a layout opened and saved untouched
// keeps its styles.
//
// Colours travel as signed decimal colour values (system colours are
// negative). Plain values; any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/uZebXmlNode.h"
#include "view/uZebScreen.h"

namespace zeb {

class TFormFields;

// A posted form the user must correct; the message says what.
class EFormRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bold box with the other style words of its field ("italic underline").
struct TStyleBox {
  bool bold = false;
  std::string rest;
  bool operator==(const TStyleBox&) const = default;
};

struct TScreenStylesForm {
  // Basic colours.
  int32_t colBack = 0, colEditBack = 0, colU = 0, colUH = 0, colP = 0, colPH = 0;
  TStyleBox chkUStyle, chkUHStyle, chkPstyle, chkPHStyle;
  // Extended colours: foreground, background, bold.
  int32_t colBlue = 0, colbBlue = 0, colRed = 0, colbRed = 0, colPink = 0, colbPink = 0,
          colGreen = 0, colbGreen = 0, colTurquoise = 0, colbTurquoise = 0, colYellow = 0,
          colbYellow = 0, colWhite = 0, colbWhite = 0;
  TStyleBox chkBlueStyle, chkRedStyle, chkPinkStyle, chkGreenStyle, chkTurquoiseStyle,
      chkYellowStyle, chkWhiteStyle;
  // General.
  std::string cbFont;
  bool chMonoSpaced = true;
  int32_t cbCharSet = -1;  // character set of the selected script; -1 none
  int32_t cbFontSize = 10;
  bool chkAutoSize = true;
  int32_t eSpacing = 2;
  bool rbReverse3D = false;    // rbReverseNormal otherwise
  bool rbEdit3D = false;       // rbEditNormal otherwise
  bool rbCursorIBeam = false;  // rbCursorBlock otherwise

  bool operator==(const TScreenStylesForm&) const = default;
};

// The largest character spacing the editor accepts (the built-in style
// holds 10).
inline constexpr int32_t kMaxCharSpacing = 10;

// The form's fields from a post. Check boxes are on when posted as "on",
// "true" or "1" and off when absent or "off", "false", "0"; radio groups are
// rbReverse and rbEdit ("Normal" or "3D") and rbCursor ("Block" or
// "IBeam"). Throws EFormRefused for anything else: a colour that is no
// 32-bit signed decimal, a size that is no number from 1 to 999, spacing
// outside 0-10, a style word other than italic and underline, a face name
// over 64 characters or with control characters.
TScreenStylesForm ReadForm(const TFormFields& fields);

// The form as a JSON object text (field names as above; style boxes as
// chkXStyle: bool and chkXStyleRest: text; radios as their group names).
std::string FormJson(const TScreenStylesForm& form);

class TScreenStyles {
 public:
  TScreenStyles();

  // The default style, then the layout (none: the default style alone),
  // then the form shows the settings.
  void SetLayout(const TXmlNode& layout);
  const std::string& LayoutName() const { return layoutName_; }

  const TScreenStylesForm& Form() const { return form_; }
  void SetForm(const TScreenStylesForm& form) { form_ = form; }
  TScreenProps& Props() { return props_; }
  const TScreenProps& Props() const { return props_; }

  // The settings into the form, and back.
  void PropsToControls();
  void ControlsToProps();

  // ControlsToProps, then the XML text of a new ScreenLayout element (no
  // XML declaration; Name is the layout's, Id, Url and Owner are not
  // written).
  std::string BuildLayout();

 private:
  TScreenProps props_;
  TScreenStylesForm form_;
  std::string layoutName_;
};

// Applies a form to settings as ControlsToProps does (for the preview).
void FormToProps(const TScreenStylesForm& form, TScreenProps& props);

// The page's state: {"form": FormJson, "fonts": [{name, fixed, scalable,
// scripts: [[name, charset]], sizes: [points]}], "colors": [{name, value,
// rgb: "#rrggbb"}]}. The face and colour lists are built once.
std::string ScreenStylesState(const TScreenStylesForm& form);

}  // namespace zeb
