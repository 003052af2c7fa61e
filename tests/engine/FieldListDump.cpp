// Writes the field list record of a TSO logon screen to a file, for the
// independent decoder of tests/engine/fieldlist.py.
// Usage: FieldListDump FILE [--hide-passwords]
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/uZeb3270Fields.h"

using namespace zeb;

namespace {

void Add(TZEBFields& list, int16_t row, int16_t col, int16_t len, TZEBFieldAttribute attr,
         uint8_t eab, const char* text) {
  auto f = std::make_unique<TZeb3270Field>(80, 24);
  f->SetRow(row);
  f->SetCol(col);
  f->SetLen(len);
  f->SetAttr(attr);
  f->SetEab(eab);
  f->StoreData(text);
  list.Add(std::move(f));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--hide-passwords]\n", argv[0]);
    return 2;
  }
  const bool hide = argc > 2 && std::strcmp(argv[2], "--hide-passwords") == 0;

  const TZEBFieldAttribute label =
      AttrSet({attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
  const TZEBFieldAttribute title =
      AttrSet({attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
  const TZEBFieldAttribute input =
      AttrSet({attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});
  const TZEBFieldAttribute typed =
      AttrSet({attUnProtected, attAlphanumeric, attNormal, attDisplay, attModified});
  const TZEBFieldAttribute password = AttrSet(
      {attUnProtected, attAlphanumeric, attNormal, attNonDisplay, attInvisible, attModified});

  TZEBFields list;
  list.Cursor = 8 * 80 + 17;
  list.FirstRow = 1;
  list.FirstColumn = 1;
  list.RowCount = 24;
  list.ColumnCount = 80;
  Add(list, 1, 2, 30, title, 0x80 | 0x30, "TSO/E LOGON");
  Add(list, 3, 2, 12, label, 0, "Userid    ===>");
  Add(list, 3, 17, 8, typed, 0x20, "IBMUSER");
  Add(list, 8, 2, 12, label, 0, "Password  ===>");
  Add(list, 8, 17, 8, password, 0x20, "sys1");
  Add(list, 10, 2, 12, label, 0, "Procedure ===>");
  Add(list, 10, 17, 8, input, 0x20, "IKJACCNT");
  Add(list, 24, 2, 40, label | AttrBit(attMandatory), 0x04, "Caf\xE9 \x80 \x81");
  list.StatusField().SetLen(20);
  list.StatusField().SetData("READY");

  std::vector<uint8_t> record;
  list.SaveToStream(record, hide);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(record.data(), 1, record.size(), out) != record.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
