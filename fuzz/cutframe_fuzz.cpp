// Fuzzes the CUT frame encoding and the frame reader. Byte 0 picks:
//   0: the decoder on arbitrary characters (any start quadrant);
//   1: encode then decode the rest as file bytes, over frames of at most
//      1910 characters with the quadrant carried over: the bytes must come
//      back unchanged;
//   2, 3: a 3270 session in a running CUT transfer (2 sending, 3 receiving)
//      gets the rest as host screens (Erase/Write records split at 0xFF 0xEF
//      pairs); whatever they hold, the session answers or aborts;
//   4: the line ends of text transfers on the rest as a file, in pieces of
//      every size the first byte gives: the same as converting it whole;
//   5: the host's screens first, then a transfer starts on them: the
//      command goes into the host field at the cursor or is refused.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzLog.h"
#include "FuzzSession3270.h"
#include "engine/uZeb3270E.h"
#include "engine/uZebTables.h"
#include "view/uZebIndfile.h"

namespace {

using namespace zeb;

using Session = fuzz::TFuzzSession3270;
using fuzz::Feed;

struct Tables {
  Tables() { LoadCodePage("CP037", a2e, e2a); }
  TCodeTable a2e{}, e2a{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::fuzz::LogNowhere();
  static const Tables t;
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 6;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (mode == 0) {
    int q = rest.empty() ? -1 : static_cast<int>(rest[0] % 5) - 1;
    std::vector<uint8_t> out;
    (void)cut::Decode(std::string(rest.begin(), rest.end()), q, t.a2e, t.e2a, out);
    if (out.size() > rest.size()) std::abort();
    return 0;
  }
  if (mode == 1) {
    int eq = -1, dq = -1;
    std::vector<uint8_t> back;
    size_t at = 0;
    while (at < rest.size()) {
      std::string chars;
      const size_t used = cut::Encode(rest.subspan(at), eq, t.e2a, chars);
      if (used == 0 || chars.size() > 1910) std::abort();
      at += used;
      if (!cut::Decode(chars, dq, t.a2e, t.e2a, back)) std::abort();
    }
    if (back != std::vector<uint8_t>(rest.begin(), rest.end())) std::abort();
    return 0;
  }
  if (mode == 4) {
    const size_t room = rest.empty() ? 1 : rest[0] % 64 + 1;
    std::vector<uint8_t> whole, pieces(room), up;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\n' && (i == 0 || rest[i - 1] != '\r')) whole.push_back('\r');
      whole.push_back(rest[i]);
    }
    lineends::TAddCr add;
    size_t at = 0;
    while (at < rest.size() || !add.Idle()) {
      size_t made = 0;
      at += add.Convert(rest.subspan(at), pieces.data(), room, made);
      if (made == 0 || made > room) std::abort();
      up.insert(up.end(), pieces.begin(), pieces.begin() + static_cast<long>(made));
    }
    if (up != whole) std::abort();
    // And back: CR LF as LF, whatever the pieces.
    lineends::TDropCr drop;
    std::vector<uint8_t> down, once;
    for (size_t i = 0; i < up.size(); i += room)
      drop.Convert(std::span(up).subspan(i, std::min(room, up.size() - i)), down);
    drop.Flush(down);
    lineends::TDropCr all;
    all.Convert(up, once);
    all.Flush(once);
    if (down != once || down.size() > up.size()) std::abort();
    return 0;
  }
  Session s;
  std::vector<std::vector<uint8_t>> sent;
  s.RawSink = [&sent](const uint8_t* d, size_t n) {
    if (sent.size() < 8) sent.emplace_back(d, d + n);
  };
  if (mode == 5) {
    fuzz::StartAtPrompt(s);
    size_t from = 0;
    for (size_t i = 0; i + 1 < rest.size(); ++i)
      if (rest[i] == 0xFF && rest[i + 1] == 0xEF) {
        Feed(s, std::vector<uint8_t>(rest.begin() + from, rest.begin() + i));
        from = i + 2;
        ++i;
      }
    TZebIndFile ft;
    ft.SetZebCom(&s);
    ft.HostFileName.assign(rest.empty() ? 1 : rest.back() % 200 + 1, 'F');
    sent.clear();
    // Started: the command went out with a key (an SSCP-LU screen sends it
    // without an AID); refused: nothing did.
    const bool started = ft.Send(std::make_shared<TMemoryTransferFile>());
    if (started == sent.empty()) std::abort();
    return 0;
  }
  fuzz::StartAtPrompt(s);
  TZebIndFile ft;
  ft.SetZebCom(&s);
  ft.Direction = mode == 2 ? ftSend : ftReceive;
  ft.HostFileName.assign(1, 'F');
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  if (!ft.Start(std::make_shared<TMemoryTransferFile>(bytes))) std::abort();
  // The start control frame: C, sequence, 0x8181.
  Feed(s, {0xF5, 0xC2, 0x11, 0x5D, 0x7F, 0x11, 0x40, 0x40, 0xC3, 0x81, 0x81, 0x81,
           0x40, 0x11, 0x5D, 0x7A, 0x1D, 0xC1, 0x13, 0x11, 0x5D, 0x7F, 0x1D, 0x7C});
  size_t from = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    const bool end = i == rest.size();
    if (!end && !(i + 1 < rest.size() && rest[i] == 0xFF && rest[i + 1] == 0xEF)) continue;
    std::vector<uint8_t> record = {0xF5, 0xC2};
    record.insert(record.end(), rest.begin() + from, rest.begin() + i);
    Feed(s, record);
    from = i + 2;
    ++i;
  }
  return 0;
}
