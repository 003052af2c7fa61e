// Telnet bytes from a host fed to a TN5250 session without a socket: option
// negotiation, NEW-ENVIRON requests (the IBMRSEED scan and the sign-on
// password substitute), plain text, 5250
// records and the field lists after each block, then typing and AID keys
// through the session's own key language. The first byte chooses the block
// sizes and the keys; what the session writes is consumed. The session logs
// at level 6 (into a folder that does not exist), so every block and record
// is dumped with its hidden bytes masked.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzLog.h"
#include "engine/uZeb5250.h"
#include "engine/uZebIntfLogg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zeb::fuzz::LogNowhere();
  const uint8_t flags = data[0];
  zeb::TZeb5250 session;
  session.Log().SetLevel(6);
  if (flags & 0x80) session.SetTerminalType(zeb::tt3477mFC);
  session.SetUserId("QSECOFR");
  // A seed in the request makes the sign-on answer: DES or SHA-1 substitute.
  session.SetPassword(size % 2 ? "SECRET1" : "Long-passphrase-2026");
  session.SetDeviceName("ZEB01");
  size_t written = 0;
  session.RawSink = [&written](const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) written += d[i];
  };
  session.GetStream()->SendProc = [&session](const uint8_t* d, size_t n) {
    session.SendRecord(d, n);
  };
  // "XYZ@T" types without an AID: the keyed data meet the next host record.
  static const char* const kKeys[9] = {"ABC@E", "@T12-@E", "@A@Q", "@A@H", "@1",
                                       "@x",    "@F@B@v",  "@H",   "XYZ@T"};
  const size_t block = 1 + (flags & 0x3F) * 7;
  for (size_t pos = 1; pos < size; pos += block) {
    const size_t n = size - pos < block ? size - pos : block;
    try {
      session.ReceiveBlock(data + pos, n);
      if (flags & 0x40) session.SendKeys(kKeys[data[pos] % 9]);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
