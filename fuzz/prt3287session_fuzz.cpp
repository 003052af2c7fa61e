// Host bytes fed to a TN3270E printer session without a socket, as the
// transport feeds them: option negotiation, the TN3270E DEVICE-TYPE and
// FUNCTIONS subnegotiations, then records framed by IAC EOR (SCS-DATA,
// 3270-DATA, PRINT-EOJ, BIND-IMAGE, any other type, short records). The
// input is a flag byte, then blocks, each a length byte and that many bytes.
// A length byte of zero lets the idle timer expire. At the end the
// connection ends, which delivers the open document.
//
// Flags: 0x01 basic TN3270 only (Extended off), 0x02 a 1 KiB document cap,
// 0x04 the session log at level 6 (into a folder that does not exist),
// 0x08 ASSOCIATE instead of CONNECT, 0x10 a document handler that throws,
// 0x20 the idle timer off. Every document delivered has text, and no
// document stays open after the end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

#include "FuzzLog.h"
#include "printing/uZeb3287.h"

namespace {

struct Session : zeb::TZeb3287 {
  using TZebTelnet::ReaderFinished;
};

struct TManualTimer : zeb::IZebIdleTimer {
  void Start(std::chrono::milliseconds, std::function<void()> expired) override {
    fire = std::move(expired);
  }
  void Stop() override { fire = nullptr; }
  std::function<void()> fire;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zeb::fuzz::LogNowhere();
  const uint8_t flags = data[0];
  Session s;
  s.Extended = !(flags & 0x01);
  s.SetDeviceName("PRT00001");
  if (flags & 0x08) {
    s.AttachMode = zeb::TZeb3287::amAssociate;
    s.SetAssociateName("TERM0001");
  }
  if (flags & 0x04) s.Log().SetLevel(6);
  size_t written = 0;
  s.RawSink = [&written](const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) written += d[i];
  };
  zeb::TZeb3287PrintStream* stream = s.GetStream();
  stream->SendProc = [&s](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
  stream->MaxDocumentBytes = (flags & 0x02) ? 1024 : 0;
  stream->EojTimeoutMs = (flags & 0x20) ? 0 : 5000;
  TManualTimer* timer = nullptr;
  stream->TimerFactory = [&timer] {
    auto t = std::make_unique<TManualTimer>();
    timer = t.get();
    return t;
  };
  size_t documents = 0;
  stream->OnEndDocument = [&] {
    if (stream->DocumentText().empty()) std::abort();
    if (s.DocumentKind() == zeb::TZebDocumentKind::None) std::abort();
    ++documents;
    if (flags & 0x10) throw std::runtime_error("handler failed");
  };
  size_t pos = 1;
  while (pos < size) {
    const size_t len = data[pos++];
    if (len == 0) {
      if (timer && timer->fire) {
        auto fire = std::move(timer->fire);
        timer->fire = nullptr;
        fire();
      }
      continue;
    }
    const size_t n = len < size - pos ? len : size - pos;
    s.ReceiveBlock(data + pos, n);
    pos += n;
  }
  s.ReaderFinished();
  if (stream->DocumentOpen()) std::abort();
  return 0;
}
