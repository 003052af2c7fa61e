// 3270 print records fed to the 3270-data printer: the first byte is a flag
// (bit 0: the document ends after every record), then records, each a length
// byte and that many bytes (a command, its WCC, orders and data). After
// each record the buffer address stays inside the buffer and the text only
// grows by what was printed; the document's end leaves nothing unprinted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/uZebTables.h"
#include "printing/uZeb3287Buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const zeb::TCodeTable table = [] {
    zeb::TCodeTable a{}, e{};
    zeb::LoadCodePage("CP037", a, e);
    return e;
  }();
  const uint8_t flags = data[0];
  zeb::TZeb3287Buffer buffer(table);
  size_t printed = 0;
  size_t pos = 1;
  while (pos < size) {
    const size_t len = data[pos++];
    const size_t n = len < size - pos ? len : size - pos;
    const auto record = std::span<const uint8_t>(data + pos, n);
    pos += n;
    const auto result = buffer.Process(record);
    if (!record.empty() &&
        (result == zeb::TZeb3287Buffer::TResult::Ok) != zeb::TZeb3287Buffer::Accepts(record[0]))
      std::abort();
    if (buffer.Address() < 0 || buffer.Address() >= zeb::TZeb3287Buffer::kCells) std::abort();
    if (buffer.Text().size() < printed) std::abort();
    printed = buffer.Text().size();
    if (flags & 1) {
      buffer.EndDocument();
      if (buffer.Pending()) std::abort();
      buffer.TakeText();
      printed = 0;
    }
    if (printed > (1u << 22)) {
      buffer.TakeText();
      printed = 0;
    }
  }
  buffer.EndDocument();
  if (buffer.Pending()) std::abort();
  const std::string text = buffer.TakeText();
  if (!buffer.Text().empty()) std::abort();
  return 0;
}
