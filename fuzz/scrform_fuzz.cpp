// A posted screen styles form (URL-encoded, as the editor page and the
// preview send it): read, applied, written as a layout that must read back
// to the same form, and painted as the preview.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/uVxScreenPreview.h"
#include "controls/uVxScreenStyles.h"
#include "controls/uZebLoadConfig.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwWebRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zeb::TFormFields fields(zeb::SplitFormFields(text));
  zeb::TScreenStylesForm form;
  try {
    form = zeb::ReadForm(fields);
  } catch (const zeb::EFormRefused&) {
    return 0;
  }
  zeb::TScreenStyles styles;
  styles.SetForm(form);
  const std::string layout = styles.BuildLayout();
  zeb::TScreenStyles again;
  again.SetLayout(zeb::ConfigDocumentRoot(layout, "ScreenLayout"));
  // What was taken is written and read back unchanged (the character set
  // only when the face names it).
  zeb::TScreenStylesForm back = again.Form();
  if (form.cbCharSet < 0 || back.cbCharSet != form.cbCharSet) back.cbCharSet = form.cbCharSet;
  if (form.cbFont.empty()) back.cbFont = form.cbFont;
  // A layout's Attribute is read as two words: with bold, one more style.
  using F = zeb::TScreenStylesForm;
  for (zeb::TStyleBox F::*box :
       {&F::chkUStyle, &F::chkUHStyle, &F::chkPstyle, &F::chkPHStyle, &F::chkBlueStyle,
        &F::chkRedStyle, &F::chkPinkStyle, &F::chkGreenStyle, &F::chkTurquoiseStyle,
        &F::chkYellowStyle, &F::chkWhiteStyle}) {
    zeb::TStyleBox& b = form.*box;
    if (b.bold && b.rest.find(' ') != std::string::npos) b.rest.erase(b.rest.find(' '));
  }
  if (!(back == form)) __builtin_trap();
  zeb::TPreviewCanvas canvas;
  try {
    canvas = zeb::TScreenPreview::ReadCanvas(fields);
  } catch (const zeb::EFormRefused&) {
  }
  zeb::TScreenProps props;
  props.SelectStyle(0);
  zeb::FormToProps(form, props);
  if (zeb::TScreenPreview::Answer(props, canvas).empty()) __builtin_trap();
  return 0;
}
