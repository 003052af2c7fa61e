// The inbound record stream takes host bytes in blocks of any size: records
// arrive whole or not at all, and a send doubles every 0xFF and nothing else.
//
// Input: a sequence of operations, each one control byte c and its operand:
//   c % 4 == 0: AddData of the next c / 4 + 1 bytes
//   c % 4 == 1: ProcessData (end of record)
//   c % 4 == 2: AddData of (c / 4 + 1) * 2048 filler bytes (reaches the cap)
//   c % 4 == 3: Send of the next c / 4 + 1 bytes, the first byte of them
//               masking a range, or Reset when c is 0xFF
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/uZebIntfLogg.h"
#include "engine/uZebStream.h"

namespace {

class TFuzzStream : public zeb::TZebStream {
 public:
  TFuzzStream() : TZebStream(27, 0, 132) {
    SetDisplay(std::make_unique<zeb::TZebdisplay>(27, 132));
    SendProc = [this](const uint8_t* buffer, size_t count) { sent.assign(buffer, buffer + count); };
  }
  void EraseRange(int, int) override {}
  void SendInput() override {}
  void ResetModified() override {}

  std::vector<uint8_t> last, sent;
  bool gotRecord = false;

 protected:
  void InterpretRecord(std::span<const uint8_t> record) override {
    last.assign(record.begin(), record.end());
    gotRecord = true;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool logging = [] {
    // Dumps are built but go nowhere: the folder does not exist.
    zeb::LogSetDir("/nonexistent/zebsrv-fuzz");
    zeb::LogSetLevel(6);
    return true;
  }();
  (void)logging;

  TFuzzStream stream;
  std::vector<uint8_t> expected;  // the record as added so far
  size_t at = 0;
  while (at < size) {
    const uint8_t c = data[at++];
    const size_t n = c / 4 + 1;
    switch (c % 4) {
      case 0: {
        const size_t take = std::min(n, size - at);
        stream.AddData(data + at, take);
        expected.insert(expected.end(), data + at, data + at + take);
        at += take;
        break;
      }
      case 1:
        stream.gotRecord = false;
        stream.ProcessData();
        Check(stream.gotRecord == (expected.size() <= zeb::TZebStream::kMaxRecord));
        if (stream.gotRecord) Check(stream.last == expected);
        Check(stream.GetRecordLength() == 0);
        expected.clear();
        break;
      case 2: {
        const std::vector<uint8_t> filler(n * 2048, c);
        stream.AddData(filler.data(), filler.size());
        expected.insert(expected.end(), filler.begin(), filler.end());
        break;
      }
      case 3: {
        if (c == 0xFF) {
          stream.Reset();
          expected.clear();
          Check(stream.GetRecordLength() == 0);
          break;
        }
        const size_t take = std::min(n, size - at);
        const uint8_t* bytes = data + at;
        at += take;
        const zeb::TByteRange masked[] = {{take ? bytes[0] % 16u : 0u, take ? bytes[0] / 16u : 0u}};
        stream.sent.clear();
        stream.Send(bytes, take, masked);
        std::vector<uint8_t> doubled;
        for (size_t i = 0; i < take; ++i) {
          doubled.push_back(bytes[i]);
          if (bytes[i] == 0xFF) doubled.push_back(0xFF);
        }
        Check(stream.sent == doubled);
        break;
      }
    }
    Check(stream.GetRecordLength() == expected.size());
  }
  return 0;
}
