// The client side of a SOCKS proxy handshake: SOCKS 4 (the target's IPv4
// address), 4A and 5 (RFC 1928; both send the target's name for the proxy to
// resolve) with user name and password (RFC 1929). Only the bytes are built
// and checked here; the connection code writes what Output() holds, reads
// exactly Wanted() bytes and hands them to Feed() until Done().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb {

enum class TSocksVersion : uint8_t { None, V4, V4A, V5 };

// How a session reaches its host through a proxy. The configuration loader
// sets it; the password never reaches a log.
struct TProxySettings {
  TSocksVersion version = TSocksVersion::None;
  std::string host;
  uint16_t port = 1080;
  bool authenticate = false;  // user name and password (SOCKS 5), user id (4, 4A)
  std::string user;
  std::string password;
};

class TZebSocksClient {
 public:
  // ipv4 is needed for SOCKS 4 only (the caller resolves the target).
  TZebSocksClient(const TProxySettings& proxy, std::string targetHost, uint16_t targetPort,
                  std::optional<uint32_t> ipv4 = std::nullopt);

  // Bytes to send now; empty when none. Taking them clears them.
  std::vector<uint8_t> TakeOutput();
  // Bytes the next step must read; 0 once done or failed.
  size_t Wanted() const { return wanted_; }
  // Hands over exactly Wanted() bytes. Returns false when the proxy refused or
  // answered nonsense; Error() then says why.
  bool Feed(const uint8_t* data, size_t count);
  bool Done() const { return step_ == Step::Done; }
  const std::string& Error() const { return error_; }

 private:
  enum class Step : uint8_t {
    V4Reply,
    V5Method,
    V5AuthReply,
    V5ReplyHead,
    V5ReplyTail,
    Done,
    Failed
  };

  bool Fail(std::string text);
  void SendV5Connect();

  TProxySettings proxy_;
  std::string target_;
  uint16_t port_;
  Step step_ = Step::Failed;
  size_t wanted_ = 0;
  std::vector<uint8_t> out_;
  std::string error_;
};

}  // namespace zeb
