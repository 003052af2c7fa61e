#include "uVxCharTable.h"

#include "engine/uZebSessionCharset.h"
#include "engine/uZebTelnet.h"
#include "platform/uZebText.h"
#include "view/uZebCustomEmulator.h"

namespace zeb {

uint8_t TCharTableDialog::CursorByte(const TZebCustomEmulator& screen) {
  const int32_t cols = screen.GetCols();
  if (cols <= 0) return 0;
  const int32_t address = screen.GetCursorPos();
  return screen.GetCellChar(address % cols + 1, address / cols + 1);
}

std::vector<std::string> TCharTableDialog::Cells(const TSessionCharset& charset) {
  std::vector<std::string> cells(kCells);
  for (int i = 0; i < kFilled; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i + kFirstByte);
    char32_t ch = charset.ToUnicode(charset.Shown(byte));
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) ch = U' ';
    AppendUtf8(cells[static_cast<size_t>(i)], ch);
  }
  return cells;
}

TWidgetDialogFields TCharTableDialog::Fields(const TSessionCharset& charset) {
  return {
      {"cols", int64_t{kColumns}}, {"rows", int64_t{kRows}}, {"first", int64_t{kFirstByte}},
      {"cells", Cells(charset)},   {"modal", true},
  };
}

std::string TCharTableDialog::Message(int64_t id, const TSessionCharset& charset) {
  return EncodeDialog(id, kKind, Fields(charset));
}

int TCharTableDialog::Apply(const TWidgetAnswer& answer, TZebCustomEmulator& screen) {
  if (answer.result != kResultPicked) return kResultNone;
  const auto* value = std::get_if<int64_t>(&answer.value);
  if (!value || *value < kFirstByte || *value > 255) return kResultNone;
  const uint8_t picked = static_cast<uint8_t>(*value);
  const uint8_t current = CursorByte(screen);
  if (auto* telnet = dynamic_cast<TZebTelnet*>(screen.ZebCom()))
    telnet->SwapTableChars(current, picked);
  screen.SwapChars(current, picked);
  return kResultPicked;
}

}  // namespace zeb
