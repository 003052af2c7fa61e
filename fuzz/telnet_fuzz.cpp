// The telnet parser fed host bytes in two blocks split at a point taken from
// the input, so that every state is entered at a block boundary too.
#include <cstddef>
#include <cstdint>

#include "engine/uZebTelnetParser.h"

namespace {

class Sink : public zeb::ITelnetSink {
 public:
  size_t total = 0;
  void TelnetData(const uint8_t* data, size_t count) override {
    for (size_t i = 0; i < count; ++i) total += data[i];
  }
  void TelnetEndOfRecord() override { ++total; }
  void TelnetDataMark() override { ++total; }
  void TelnetOption(uint8_t verb, uint8_t option) override { total += verb + option; }
  void TelnetSubnegotiation(const uint8_t* data, size_t count) override {
    if (count < 2 || data[count - 1] != 255) __builtin_trap();
    for (size_t i = 0; i < count; ++i) total += data[i];
  }
  void TelnetSubnegotiationTooLong(uint8_t option) override { total += option; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Sink sink;
  zeb::TZebTelnetParser parser(sink);
  const size_t cut = data[0] % size;
  parser.Feed(data + 1, cut > 0 ? cut - 1 : 0);
  parser.Feed(data + (cut > 0 ? cut : 1), size - (cut > 0 ? cut : 1));
  return 0;
}
