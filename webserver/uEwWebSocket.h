// WebSocket endpoints of the web server: one endpoint object per accepted
// connection, and the peer it sends through. Each connection runs on a strand
// of its own (a reader and a writer); the endpoint's calls (the factory,
// OnMessage, WantsMore, OnClose) all come on that strand, and the peer may be
// used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "uEwBindStrings.h"

namespace zeb {

// Close codes of the server's sockets.
inline constexpr uint16_t kWsCloseStopping = 1001;  // zebsrv is stopping
inline constexpr uint16_t kWsCloseInternal = 1011;  // an endpoint failed
inline constexpr uint16_t kWsCloseProtocol = 4400;
inline constexpr uint16_t kWsCloseNoSession = 4401;
inline constexpr uint16_t kWsCloseRefused = 4403;  // what a refusing factory closes with by default
inline constexpr uint16_t kWsCloseTooSlow = 4408;  // the send queue outgrew kWsMaxQueuedBytes

// Limits of every connection. A larger incoming message closes the
// connection (1009); pings go out after half the idle time without traffic,
// and a peer silent for the whole idle time is dropped.
inline constexpr size_t kWsMaxMessage = 64 * 1024;
inline constexpr size_t kWsMaxQueuedBytes = 4u << 20;

// The server's side of one connection, made by the endpoint's factory.
class IWsConnection {
 public:
  virtual ~IWsConnection() = default;
  // One whole incoming message (text, or binary bytes). Not called once the
  // endpoint has asked to close.
  virtual void OnMessage(std::string_view message) = 0;
  // The reader asks before each read: while false, nothing more is read from
  // the socket (TCP then holds the sender back) until TWsPeer::ResumeReading.
  virtual bool WantsMore() { return true; }
  // The connection has ended, however it ended (either side closed it, it
  // failed, zebsrv stopped). Called once; nothing follows it.
  virtual void OnClose() = 0;
};

// The sending half of one connection. Thread-safe.
class TWsPeer {
 public:
  struct Impl;
  explicit TWsPeer(std::shared_ptr<Impl> impl);
  ~TWsPeer();
  TWsPeer(const TWsPeer&) = delete;
  TWsPeer& operator=(const TWsPeer&) = delete;

  // Queues one text message; messages go out in the order of the Send calls
  // (of one thread, or ordered between threads). Once the queue holds more
  // than kWsMaxQueuedBytes, it is dropped and the connection closes with
  // kWsCloseTooSlow. After a close, messages are dropped.
  //
  // The writer takes everything queued at once: one socket write for all
  // of it when the peer joins (JoinAsJsonArray), else one per message.
  // Inside a TWsSendBatch, the writer is woken only at the batch's end.
  void Send(std::string message);
  // From now on, two or more messages queued together go out as one text
  // message: "[" m1 "," m2 ... "]" (for peers whose messages are each one
  // JSON value and whose reader takes an array as that many messages).
  void JoinAsJsonArray();
  // Bytes given to Send and not yet written to the socket.
  size_t QueuedBytes() const;
  // Closes the connection once the messages sent before are written. The
  // first call's code counts. Called by a factory that then returns null,
  // its code is the refusal's.
  void Close(uint16_t code, std::string reason = {});
  // Makes the reader ask IWsConnection::WantsMore again.
  void ResumeReading();
  // True once Close was called or the connection ended.
  bool IsClosed() const;

 private:
  std::shared_ptr<Impl> impl_;
};

// The sends of this thread to any peer, while the outermost batch lives,
// wait for its end: then each peer's writer is woken once and writes them
// together (one turn of work, one write). Batches nest.
class TWsSendBatch {
 public:
  TWsSendBatch();
  ~TWsSendBatch();
  TWsSendBatch(const TWsSendBatch&) = delete;
  TWsSendBatch& operator=(const TWsSendBatch&) = delete;
};

// Makes the endpoint of a new connection, on the connection's strand, after
// the upgrade was accepted. head: the upgrade request (its cookies by
// head.Cookie). Null refuses the connection: it closes with the code given to
// peer->Close, or kWsCloseRefused.
using TWsFactory = std::function<std::shared_ptr<IWsConnection>(const TRequestHead& head,
                                                                std::shared_ptr<TWsPeer> peer)>;

}  // namespace zeb
