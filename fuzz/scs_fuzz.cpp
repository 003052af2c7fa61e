// Host print data fed to the SCS interpreter: once whole, then record by
// record with a command cut at a record's end retried from its first byte,
// and through a print stream with a small document cap (of data and text). The first byte sets
// the record size and the bottom margin.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/uZebTables.h"
#include "printing/uZebPrintStream.h"
#include "printing/uZebScsDataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t recordSize = 1 + data[0] % 64;
  const int bottomMargin = data[0] >> 4;
  const std::span<const uint8_t> input(data + 1, size - 1);
  static const zeb::TCodeTable table = [] {
    zeb::TCodeTable a{}, e{};
    zeb::LoadCodePage("CP037", a, e);
    return e;
  }();

  zeb::TZebScsDataStream scs(table);
  scs.SetBottomMargin(bottomMargin);
  scs.Process(input, 0);
  // No command is longer than 257 bytes, so no more than that stays unread.
  if (scs.Consumed() > input.size() || input.size() - scs.Consumed() > 257) std::abort();

  scs.Reset();
  std::vector<uint8_t> received;
  size_t next = 0;
  for (size_t at = 0; at < input.size(); at += recordSize) {
    const size_t end = std::min(input.size(), at + recordSize);
    received.insert(received.end(), input.begin() + at, input.begin() + end);
    scs.Process(received, next);
    if (scs.Consumed() < next || scs.Consumed() > received.size()) std::abort();
    next = scs.Consumed();
    if (scs.Column() < 1 || scs.Line() < 1) std::abort();
  }

  zeb::TZebPrintStream stream;
  stream.EbcdicToAnsi = table;
  stream.MaxDocumentBytes = 1;
  size_t documents = 0;
  // The cap is 1 KiB of data and 2 KiB of text; the one command that passes
  // the text cap adds less than 256 KiB (255 transparent bytes on lines of
  // one column, each starting a page of blank lines).
  stream.OnEndDocument = [&] {
    const size_t size = stream.DocumentText().size();
    if (size == 0 || size > 2 * 1024 + 256 * 1024) std::abort();
    ++documents;
  };
  for (size_t at = 0; at < input.size(); at += recordSize) {
    const size_t end = std::min(input.size(), at + recordSize);
    stream.AppendScsData(input.subspan(at, end - at));
    stream.ConvertNewData();
  }
  stream.EndOfJob();
  if (stream.DocumentOpen() || !stream.ScsData().empty()) std::abort();
  return 0;
}
