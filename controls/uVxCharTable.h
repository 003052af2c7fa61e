// The character table: a 20 x 12 grid whose cell i shows byte i + 32 of the
// session's code page (the last 16 cells empty). Picking a cell exchanges
// the character under the cursor with the picked one, in both translation
// tables of the session and in every cell of the screen, so a host code
// page that shows the wrong character can be corrected (and the corrected
// table downloaded). A plain model producing the `dialog` message and
// consuming the `answer`. Runs on the session form's strand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uVxWidgetProtocol.h"

namespace zeb {

class TSessionCharset;
class TZebCustomEmulator;

class TCharTableDialog {
 public:
  static constexpr std::string_view kKind = "chartable";
  static constexpr int kColumns = 20, kRows = 12;
  static constexpr int kCells = kColumns * kRows;  // 240
  static constexpr int kFirstByte = 32;
  static constexpr int kFilled = 256 - kFirstByte;  // 224 cells show a byte
  // Modal results: a pick applied, nothing picked.
  static constexpr int kResultPicked = 1, kResultNone = 2;

  // The character of the cursor cell (1-based column address mod columns + 1,
  // row address div columns + 1).
  static uint8_t CursorByte(const TZebCustomEmulator& screen);
  // The table opens only on a cursor cell whose byte is 33 or above.
  static bool CanOpen(const TZebCustomEmulator& screen) { return CursorByte(screen) >= 33; }

  // The cells' texts (UTF-8), row by row: byte i + 32 through the charset;
  // a byte with no visible character shows as a blank; the last 16 are "".
  static std::vector<std::string> Cells(const TSessionCharset& charset);
  static TWidgetDialogFields Fields(const TSessionCharset& charset);
  static std::string Message(int64_t id, const TSessionCharset& charset);

  // Carries out the widget's answer on the screen and its session: an OK
  // with a byte of a filled cell (32-255) swaps it with the cursor cell's
  // byte and gives kResultPicked; anything else changes nothing and gives
  // kResultNone.
  static int Apply(const TWidgetAnswer& answer, TZebCustomEmulator& screen);
};

}  // namespace zeb
