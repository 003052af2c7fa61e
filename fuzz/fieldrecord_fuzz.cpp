// Fuzzes the field record reader: the data is read once as a field list
// record and once as a run of field records. Every field read must write
// and read back to the same state.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/uZeb3270Fields.h"

namespace {

using namespace zeb;

bool Same(const TZebFieldValue& a, const TZebFieldValue& b) {
  return a.Row == b.Row && a.Col == b.Col && a.Len == b.Len && a.Data == b.Data && a.Eab == b.Eab &&
         a.Attr == b.Attr && a.Template == b.Template;
}

void CheckRoundTrip(const TZebField& field) {
  std::vector<uint8_t> out;
  TValueWriter writer(out);
  field.SaveToWriter(writer, false);
  TValueReader reader(out);
  TZebField back(field.ScreenColumns(), field.ScreenRows());
  back.LoadFromReader(reader);
  if (!reader.AtEnd() || !Same(back.Value(), field.Value())) std::abort();
}

// Reads fields until the end of the list (or of the data) or an error.
void ReadFields(TValueReader& reader, bool untilEndOfList) {
  int count = 0;
  while (!reader.AtEnd() && count++ < 4096) {
    if (untilEndOfList && reader.EndOfList()) {
      reader.ReadListEnd();
      return;
    }
    TZeb3270Field field(80, 24);
    field.LoadFromReader(reader);
    CheckRoundTrip(field);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    TValueReader reader(bytes);
    reader.ReadInteger();  // reserved
    reader.ReadInteger();  // cursor
    for (int i = 0; i < 5; ++i) reader.ReadChar();
    reader.ReadListBegin();
    ReadFields(reader, true);
  } catch (const EReadError&) {
  }
  try {
    TValueReader reader(bytes);
    ReadFields(reader, false);
  } catch (const EReadError&) {
  }
  return 0;
}
