// The print-screen tool of a session form: the toolbar's "Print" button
// (shown while connected) and the page's PrintScreen call open the print
// dialog in the widget (web/scripts/printscreen.js), which lists the user's
// destinations; the print itself is a web action that takes the screen's
// text from the form (ScreenTextOf) and prints it through the print
// service.
//
// Threads: the tool and ScreenTextOf run on the form's strand.
#pragma once

#include <memory>
#include <string>

#include "printing/uZebScreenPrint.h"

namespace zeb {

class THalvernForm;
class IFormTool;
class TZebScreen;

// The screen as it is shown: every row and column of the grid in view, a
// hidden field's cells, attribute cells and cells of no field as blanks,
// each row UTF-8.
TScreenText ScreenTextOf(TZebScreen& screen);
// The same for the form's emulator, with the connection's name (its
// profile name, empty when none).
struct TFormScreen {
  TScreenText text;
  std::string connection;
};
TFormScreen FormScreenOf(THalvernForm& form);

std::unique_ptr<IFormTool> MakePrintTool(THalvernForm& form);

}  // namespace zeb
