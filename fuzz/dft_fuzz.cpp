// Fuzzes the IND$FILE structured-field handler. A 3270 session without a
// socket has a transfer started (the command typed into its prompt); the
// input then gives, byte 0: direction (bit 0), Ascii (bit 1), a buffer size
// (bits 2-4); then chunks, each a control byte and, for control 0..2, a
// two-byte count and that many bytes of one D0 field handed to the handler
// (or to the session as a whole WSF record for control 2). Control 3 is the
// user's Cancel, 4 a Read Modified, 5 a one-second tick far in the future.
// Every reply must be one well-formed 0x88 structured field no larger than
// the buffer size.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "FuzzLog.h"
#include "FuzzSession3270.h"
#include "engine/uZeb3270E.h"
#include "view/uZebIndfile.h"

namespace {

using namespace zeb;

using Session = fuzz::TFuzzSession3270;
using fuzz::Feed;

void CheckReply(const std::vector<uint8_t>& r, int bufSize) {
  if (r.empty()) return;
  if (r.size() < 3 || r[0] != 0x88) std::abort();
  if (r.size() != 1u + ((size_t{r[1]} << 8) | r[2])) std::abort();
  if (r.size() > static_cast<size_t>(bufSize)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::fuzz::LogNowhere();
  if (size < 1) return 0;
  Session s;
  std::vector<std::vector<uint8_t>> sent;
  s.RawSink = [&](const uint8_t* d, size_t n) {
    if (sent.size() < 64) sent.emplace_back(d, d + n);
  };
  fuzz::StartAtPrompt(s);

  TZebIndFile ft;
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  ft.Now = [&] { return now; };
  const int bufSize = 1024 + 1024 * ((data[0] >> 2) & 7);
  ft.SetBufSize(bufSize);
  ft.SetZebCom(&s);
  ft.Direction = (data[0] & 1) ? ftReceive : ftSend;
  ft.Ascii = (data[0] & 2) != 0;
  ft.HostFileName.assign(1, 'F');
  // Text lines, some ending CR LF: what an Ascii upload converts.
  std::vector<uint8_t> text(20000, 0x41);
  for (size_t i = 36; i < text.size(); i += 37) text[i] = '\n';
  for (size_t i = 52; i < text.size(); i += 53) text[i] = '\r';
  auto file = std::make_shared<TMemoryTransferFile>(std::move(text));
  if (!ft.Start(file)) std::abort();

  size_t at = 1;
  while (at < size) {
    const uint8_t control = data[at++] % 6;
    if (control <= 2) {
      if (at + 2 > size) break;
      size_t n = (size_t{data[at]} << 8) | data[at + 1];
      at += 2;
      if (n > size - at) n = size - at;
      std::vector<uint8_t> field(data + at, data + at + n);
      at += n;
      if (control == 2) {
        std::vector<uint8_t> record(field.size() + 1);
        record[0] = 0xF3;
        std::copy(field.begin(), field.end(), record.begin() + 1);
        Feed(s, record);
        continue;
      }
      std::vector<uint8_t> reply;
      try {
        ft.DftHandler(field, reply);
      } catch (const std::runtime_error&) {
        reply.clear();  // an unknown request type, refused to the reader
      }
      CheckReply(reply, bufSize);
    } else if (control == 3) {
      ft.Cancel();
    } else if (control == 4) {
      std::vector<uint8_t> again;
      if (ft.Resend(again)) CheckReply(again, bufSize);
      Feed(s, {0xF6});
    } else {
      now += std::chrono::seconds(61);
      ft.Tick();
    }
  }
  // The component still answers a valid request afterwards.
  if (ft.State() != 0) {
    std::vector<uint8_t> reply;
    const uint8_t close[] = {0x00, 0x05, 0xD0, 0x41, 0x12};
    ft.DftHandler(close, reply);
    CheckReply(reply, bufSize);
  }
  return 0;
}
