// A proxy's answers to the SOCKS handshake, taken from the input in the
// pieces the client asks for.
#include <cstddef>
#include <cstdint>

#include "engine/uZebSocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zeb::TProxySettings proxy;
  proxy.version = static_cast<zeb::TSocksVersion>(1 + data[0] % 3);
  proxy.authenticate = data[0] & 0x10;
  proxy.user = "user";
  proxy.password = "secret";
  zeb::TZebSocksClient client(proxy, "host.example", 23, 0x7F000001);
  size_t pos = 1;
  while (!client.Done() && client.Wanted() > 0) {
    client.TakeOutput();
    const size_t want = client.Wanted();
    if (size - pos < want) break;
    if (!client.Feed(data + pos, want)) break;
    pos += want;
  }
  return 0;
}
