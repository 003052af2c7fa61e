// Host bytes fed to a TN3270E session without a socket, as the transport
// feeds them: telnet option negotiation, the TN3270E device-type and
// functions subnegotiations, then records framed by IAC EOR, with or
// without the TN3270E header (3270 data, SSCP-LU data, BIND, UNBIND, NVT
// text). The input is a flag byte, then blocks, each a length byte and that
// many bytes; one session sees every block, so the negotiation state and a
// record cut between blocks carry over. A length byte of zero ends the
// connection and starts a new one on the same session. After each block the
// status is published as after the transport's quiet time, and with flag
// 0x20 keys are typed and sent; at the end every row is read as the view
// reads it. What the session writes is consumed. Nothing here catches an
// exception out of the receive path: in the transport it would end the
// connection's reader.
//
// Flags: bits 0-1 the model (2 to 5, extended), 0x04 basic TN3270 only,
// 0x08 a device name to ask for, 0x10 the session log at level 6 (into a
// folder that does not exist, every block and record dumped with hidden
// bytes masked) and a traffic trace (outbound records masked), 0x20
// typing, 0x40 a structured-field handler (as the file transfer sets one),
// 0x80 every TN3270E function asked for.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "FuzzLog.h"
#include "engine/uZeb3270E.h"
#include "engine/uZebIntfLogg.h"

namespace {

struct Session : zeb::TZeb3270E {
  using TZebTelnet::HookStream;
};

void Connected(Session& s) {
  s.HookStream();
  s.FireEvent(zeb::ceSessionConnected);
}

// The field lists as the view reads them: every field on the screen of
// the stream's current size, within one row, its text no longer than the
// field, and every input field at least one cell long.
void CheckFields(Session& s) {
  const int cols = s.GetColumns(), rows = s.GetRows();
  for (zeb::TZebField* f : s.Fields()) {
    if (f->ScreenColumns() != cols || f->ScreenRows() != rows) __builtin_trap();
    if (f->Row() < 1 || f->Row() > rows || f->Col() < 1 || f->Len() < 0) __builtin_trap();
    if (f->Col() + f->Len() - 1 > cols) __builtin_trap();
    if (f->Data().size() > static_cast<size_t>(f->Len())) __builtin_trap();
  }
  for (zeb::TZebField* f : s.EditFields())
    if (f->Len() <= 0) __builtin_trap();
}

void Type(Session& s, uint8_t choice) {
  static const char* const kKeys[8] = {"abc@E", "@Txy@1", "@C",   "@A@Q",
                                       "@A@H",  "@x",     "@F@E", "@T@B@T12@y"};
  try {
    if (choice & 8)
      s.SendAidKey("RESET");
    else
      s.SendKeys(kKeys[choice & 7]);
  } catch (const std::exception&) {
    // "Invalid Cursor Position" and the like: the caller's mistake, not the host's
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zeb::fuzz::LogNowhere();
  const uint8_t flags = data[0];
  Session s;
  s.SetTerminalType(static_cast<zeb::TZeb3270TerminalType>(zeb::tt3278m2E + 2 * (flags & 3)));
  s.Extended = !(flags & 0x04);
  if (flags & 0x08) s.SetDeviceName("LU1");
  size_t written = 0;
  if (flags & 0x10) {
    s.Log().SetLevel(6);
    s.TrafficTap = [&written](bool, const uint8_t* d, size_t n) {
      for (size_t i = 0; i < n; ++i) written += d[i];
    };
  }
  if (flags & 0x40)
    s.SetStructuredFieldHandler(
        {nullptr, [](void*, std::span<const uint8_t> field, std::vector<uint8_t>& reply) {
           reply.assign(field.begin(), field.end());
         }});
  if (flags & 0x80) s.RequestedFunctions = 0x1F;
  s.RawSink = [&written](const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) written += d[i];
  };
  Connected(s);
  size_t pos = 1;
  while (pos < size) {
    const size_t len = data[pos++];
    if (len == 0) {
      s.FireEvent(zeb::ceSessionDisconnected);
      s.Connect();  // no host: fails at once, after resetting the negotiation
      Connected(s);
      continue;
    }
    const size_t n = len < size - pos ? len : size - pos;
    s.ReceiveBlock(data + pos, n);
    if (s.GetStream()->GetRecordLength() == 0) s.PublishStatus();
    CheckFields(s);
    if ((flags & 0x20) && n > 0) Type(s, data[pos]);
    pos += n;
  }
  for (int row = 1; row <= s.GetRows(); ++row) written += s.GetRowText(row).size();
  return 0;
}
