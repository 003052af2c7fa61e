// A terminal screen on paper: every row and column of the screen's cell
// grid drawn on a grid of equal cells in a fixed-pitch face, scaled so that
// the whole grid fits the printable area of the destination's sheet (a
// 24x80, a 43x80 and a 27x132 screen each fill one page), as a PDF whose
// text stays text.
//
// The caller takes the screen's text (a hidden field's cells already
// blank); nothing here knows of sessions. The face, the sheet and the
// printable area come from the printer's setup and the destination list,
// as for any printed document; only the font size is chosen here.
//
// Threads: pure; callable from any thread (the print pool in the server).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

namespace zeb {

// What is printed: one UTF-8 text per row, one character per cell. A row
// shorter than Cols is blank to its end; characters past Cols are not drawn.
// Control characters are drawn as blanks.
struct TScreenText {
  std::vector<std::string> Rows;
  int Cols = 0;
};

// How the screen is put on the sheet.
struct TScreenPrintLayout {
  // The destination (Device), the face (Font.Name; its size is the largest
  // that fits), the margins and, unless AutoOrientation, the orientation.
  TPrinterSetup Setup;
  // Turns the sheet the way the grid comes out larger.
  bool AutoOrientation = true;
  // The largest face size used, points (a small screen does not grow past it).
  double MaxFontPt = 24;
};

// Where the grid lands, in points on the sheet.
struct TScreenPlacement {
  TPrinterMetrics Metrics;  // the sheet and printable area used
  std::string Family;       // the face drawn
  double FontPt = 0;        // its size
  double CellWidthPt = 0, CellHeightPt = 0;
  double LeftPt = 0, TopPt = 0;  // the grid's top-left corner on the sheet
  int Rows = 0, Cols = 0;
};

// The placement of a screen of rows x cols on the layout's destination.
TScreenPlacement PlaceScreen(int rows, int cols, const TScreenPrintLayout& layout,
                             const TPrinterSnapshot& dests);

// The PDF of the screen, one page, titled title (the connection's name).
// Throws EPrinter (write error) when cairo fails.
std::string RenderScreenPdf(const TScreenText& screen, std::string_view title,
                            const TScreenPrintLayout& layout, const TPrinterSnapshot& dests);

// A file name for the PDF of a screen of the named connection: the name's
// characters that are safe in a file name on any system (others become
// "_", no leading dot, at most 100 characters and kMaxDownloadNameBytes
// bytes), then ".pdf"; "screen.pdf" for a name with nothing left.
std::string ScreenPdfFileName(std::string_view connection);

}  // namespace zeb
