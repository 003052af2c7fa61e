// The network side of a telnet session: one connection to a host (or a
// telnet gateway), directly or through a SOCKS proxy, plain or over TLS,
// with its reader and its write queue, all on the session's strand.
//
// The reader is a coroutine that resolves the host (IPv4 and IPv6, trying the
// addresses in order), connects under a time-out, runs the SOCKS and then the
// TLS handshake, and then receives blocks. It never cancels a read to make a
// time-out: the idle tick and the quiet timer are timers of their own, which
// count from the last received block; a block only notes its time, and a
// timer that ends early waits again for the rest, so a run of blocks sets
// each timer at most once. A block is what one wake-up brings (up to 64 KiB
// on a plain link). Writes leave in call order, one at a time.
//
// The TLS context and stream are made only for a link that asks for TLS; a
// plain link waits for the host with a small buffer of its own and reads
// larger blocks into a buffer of its thread.
//
// Every callback of the owner runs on the strand. Close() detaches the owner
// at once: no callback comes after it, and the coroutine ends on its next
// resume, lowering the reader counter it was started with.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/uZebSocks.h"
#include "platform/uZebStrand.h"

namespace zeb {

// TLS settings of one connection.
struct TTlsSettings {
  bool enabled = false;
  bool verify = true;       // off only on an explicit, visible choice
  std::string pinSha256;    // hex SHA-256 of the leaf certificate; accepted in place of a chain
  std::string trustCaFile;  // extra trusted CA certificates (PEM)
};

struct TTelnetEndpoint {
  std::string host;  // the host actually dialled (the gateway when one is set)
  uint16_t port = 23;
  TTlsSettings tls;
  TProxySettings proxy;
  int connectTimeoutMs = 20000;
  int idleTickMs = 10000;
  int quietMs = 100;
};

class ITelnetLinkOwner {
 public:
  // Connected (after SOCKS and TLS); tlsInfo holds protocol, cipher,
  // not-before, subject and issuer, one per CR LF line (empty without TLS).
  virtual void LinkUp(const std::string& tlsInfo) = 0;
  // Connecting failed; why names the step and the reason (never a password).
  virtual void LinkFailed(const std::string& why) = 0;
  // A received block.
  virtual void LinkData(const uint8_t* data, size_t count) = 0;
  // Nothing arrived for one idle period. Returning false closes the link.
  virtual bool LinkIdle() = 0;
  // The quiet time passed after the last received block.
  virtual void LinkQuiet() = 0;
  // The connection ended after LinkUp (peer closed, read or write error).
  virtual void LinkDown(const std::string& why) = 0;

 protected:
  ~ITelnetLinkOwner() = default;
};

class TZebTelnetLink {
 public:
  // Starts connecting on the strand. readers is raised now and lowered when
  // the coroutine ends, even after the owner is gone.
  static std::shared_ptr<TZebTelnetLink> Start(const TZebStrand& strand, TTelnetEndpoint endpoint,
                                               ITelnetLinkOwner* owner,
                                               std::shared_ptr<std::atomic<int>> readers);

  virtual ~TZebTelnetLink() = default;
  // True from LinkUp until the connection ends or is closed.
  virtual bool IsOpen() const = 0;
  // Queues bytes for sending (on the strand). Throws std::runtime_error
  // "Not connected." when no connection is open.
  virtual void Send(std::vector<uint8_t> bytes) = 0;
  // Sets the quiet time used from the next block on.
  virtual void SetQuietMs(int ms) = 0;
  // True when bytes from the host wait to be read (in the socket or in the
  // TLS layer); read by the owner while it handles a block.
  virtual bool InputPending() = 0;
  // Cancels the socket and the timers and detaches the owner (on the strand).
  virtual void Close() = 0;
};

}  // namespace zeb
