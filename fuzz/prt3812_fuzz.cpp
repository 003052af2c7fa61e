// Telnet bytes from a host fed to a TN5250E printer session without a
// socket: option negotiation, NEW-ENVIRON and TERMINAL-TYPE requests, and
// 5250 records (start-up responses, print records of every role and
// opcode, short and malformed ones), then the loss of the connection in the
// middle of whatever document is open. The first byte chooses the block
// size, a small document cap and whether the whole input is one document.
// Binary mode is negotiated first, so the rest arrives as records. The
// session logs at level 6 (into a folder that does not exist), so every
// record and reply is dumped.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzLog.h"
#include "printing/uZeb3812.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zeb::fuzz::LogNowhere();
  const uint8_t flags = data[0];
  zeb::TZeb3812 session;
  session.Log().SetLevel(6);
  session.SetDeviceName("PRT01");
  session.Envelope = "*DL";
  session.PaperSource = "*LETTER";
  zeb::TZebPrintStream& stream = *session.PrintStream();
  if (flags & 0x40) stream.MaxDocumentBytes = 1;  // the smallest cap the stream allows
  size_t seen = 0;
  stream.OnEndDocument = [&] { seen += session.GetDocumentText().size(); };
  size_t written = 0;
  session.RawSink = [&written](const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) written += d[i];
  };
  static const uint8_t kBinary[] = {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00,
                                    0xFF, 0xFD, 0x19, 0xFF, 0xFB, 0x19};
  session.ReceiveBlock(kBinary, sizeof kBinary);
  const size_t block = 1 + (flags & 0x3F) * 11;
  for (size_t pos = 1; pos < size; pos += block) {
    const size_t n = size - pos < block ? size - pos : block;
    try {
      session.ReceiveBlock(data + pos, n);
    } catch (const std::exception&) {
    }
  }
  if (flags & 0x80) {
    // The telnet layer empties the stream, then reports the loss.
    stream.ClearScreen();
    session.FireEvent(zeb::ceSessionDisconnected);
  }
  return 0;
}
