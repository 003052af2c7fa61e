// Host records fed to the 5250 data stream, each followed by the field list
// rebuild and, when the first byte asks for it, typing into the editable
// fields and an AID answer. The first byte chooses the terminal size, the
// monochrome flag, typing and the AID; records follow, each with a two-byte
// length. A Save Screen image is also fed back as a Restore Screen record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/uZeb5250Fields.h"
#include "engine/uZeb5250Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const bool wide = flags & 1;
  zeb::TZeb5250stream stream(wide ? 27 : 24, (flags >> 1) & 1, wide ? 132 : 80);
  stream.TerminalTypeName = wide ? "IBM-3477-FC" : "IBM-3179-2";
  size_t sent = 0;
  stream.SendProc = [&sent](const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) sent += d[i];
  };
  zeb::TZEBFields fields;
  zeb::TZEBFieldRefs edit;
  std::vector<uint8_t> copy;
  zeb::TZeb5250FieldLists lists{fields, edit, copy};
  lists.excludeEmptyFields = flags & 4;
  static const uint8_t kAids[8] = {0xF1, 0x60, 0xF3, 0xF6, 0x3C, 0xB1, 0x6E, 0xBD};
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t len = (size_t{data[pos]} << 8 | data[pos + 1]) % 16384;
    pos += 2;
    const size_t n = len < size - pos ? len : size - pos;
    stream.AddData(data + pos, n);
    pos += n;
    stream.ProcessData();
    zeb::BuildFields(stream, lists);
    if (flags & 8) {
      zeb::TZeb5250display& d = stream.Display5250();
      for (zeb::TZebField* f : edit) {
        f->SetData(std::string(static_cast<size_t>(f->Len()), 'x'));
        d.PutFieldText(f->Pos() - 1, f->Len(), f->Data());
      }
      stream.Aid = kAids[(flags >> 4) & 7];
      stream.SendInput();
    }
    if (flags & 0x80) {
      const std::vector<uint8_t> image = stream.SaveScreenImage();
      static const uint8_t kHeader[10] = {0, 0, 0x12, 0xA0, 0, 0, 4, 0, 0, 3};
      std::vector<uint8_t> record(sizeof kHeader + image.size());
      std::copy(kHeader, kHeader + sizeof kHeader, record.begin());
      std::copy(image.begin(), image.end(), record.begin() + sizeof kHeader);
      if (record.size() <= 0xFFFF) {
        record[0] = static_cast<uint8_t>(record.size() >> 8);
        record[1] = static_cast<uint8_t>(record.size());
        stream.AddData(record.data(), record.size());
        stream.ProcessData();
        zeb::BuildFields(stream, lists);
      }
    }
  }
  edit.Clear();
  return 0;
}
