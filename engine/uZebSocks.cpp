#include "uZebSocks.h"

#include <utility>

namespace zeb {

namespace {

void PutPort(std::vector<uint8_t>& out, uint16_t port) {
  out.push_back(static_cast<uint8_t>(port >> 8));
  out.push_back(static_cast<uint8_t>(port & 0xFF));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

const char* V5ReplyText(uint8_t code) {
  switch (code) {
    case 1:
      return "general SOCKS server failure";
    case 2:
      return "connection not allowed by ruleset";
    case 3:
      return "network unreachable";
    case 4:
      return "host unreachable";
    case 5:
      return "connection refused";
    case 6:
      return "TTL expired";
    case 7:
      return "command not supported";
    case 8:
      return "address type not supported";
    default:
      return "unknown error";
  }
}

}  // namespace

TZebSocksClient::TZebSocksClient(const TProxySettings& proxy, std::string targetHost,
                                 uint16_t targetPort, std::optional<uint32_t> ipv4)
    : proxy_(proxy), target_(std::move(targetHost)), port_(targetPort) {
  switch (proxy_.version) {
    case TSocksVersion::V4:
    case TSocksVersion::V4A: {
      const bool named = proxy_.version == TSocksVersion::V4A;
      if (!named && !ipv4) {
        Fail("SOCKS4 needs an IPv4 address of the host");
        return;
      }
      if (proxy_.user.find('\0') != std::string::npos || target_.find('\0') != std::string::npos) {
        Fail("invalid name for SOCKS4");
        return;
      }
      out_ = {4, 1};
      PutPort(out_, port_);
      const uint32_t ip = named ? 1u : *ipv4;  // 0.0.0.1 asks the proxy to resolve
      for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(static_cast<uint8_t>(ip >> shift));
      if (proxy_.authenticate) PutText(out_, proxy_.user);
      out_.push_back(0);
      if (named) {
        PutText(out_, target_);
        out_.push_back(0);
      }
      step_ = Step::V4Reply;
      wanted_ = 8;
      break;
    }
    case TSocksVersion::V5:
      if (target_.empty() || target_.size() > 255) {
        Fail("host name too long for SOCKS5");
        return;
      }
      if (proxy_.authenticate) {
        out_ = {5, 2, 0, 2};
      } else {
        out_ = {5, 1, 0};
      }
      step_ = Step::V5Method;
      wanted_ = 2;
      break;
    case TSocksVersion::None:
      step_ = Step::Done;
      break;
  }
}

std::vector<uint8_t> TZebSocksClient::TakeOutput() {
  return std::exchange(out_, {});
}

bool TZebSocksClient::Fail(std::string text) {
  step_ = Step::Failed;
  wanted_ = 0;
  out_.clear();
  error_ = std::move(text);
  return false;
}

void TZebSocksClient::SendV5Connect() {
  out_ = {5, 1, 0, 3, static_cast<uint8_t>(target_.size())};
  PutText(out_, target_);
  PutPort(out_, port_);
  step_ = Step::V5ReplyHead;
  wanted_ = 5;  // version, reply, reserved, address type, first address byte
}

bool TZebSocksClient::Feed(const uint8_t* d, size_t count) {
  if (count != wanted_ || wanted_ == 0) return Fail("SOCKS handshake out of step");
  switch (step_) {
    case Step::V4Reply:
      if (d[0] != 0) return Fail("not a SOCKS4 proxy");
      if (d[1] != 90) return Fail("SOCKS4 request rejected");
      step_ = Step::Done;
      wanted_ = 0;
      return true;
    case Step::V5Method:
      if (d[0] != 5) return Fail("not a SOCKS5 proxy");
      if (d[1] == 0) {
        SendV5Connect();
        return true;
      }
      if (d[1] == 2 && proxy_.authenticate) {
        if (proxy_.user.size() > 255 || proxy_.password.size() > 255)
          return Fail("user name or password too long for SOCKS5");
        out_ = {1, static_cast<uint8_t>(proxy_.user.size())};
        PutText(out_, proxy_.user);
        out_.push_back(static_cast<uint8_t>(proxy_.password.size()));
        PutText(out_, proxy_.password);
        step_ = Step::V5AuthReply;
        wanted_ = 2;
        return true;
      }
      return Fail("SOCKS5 proxy accepts none of our authentication methods");
    case Step::V5AuthReply:
      if (d[1] != 0) return Fail("SOCKS5 authentication failed");
      SendV5Connect();
      return true;
    case Step::V5ReplyHead: {
      if (d[0] != 5) return Fail("not a SOCKS5 proxy");
      if (d[1] != 0) return Fail(std::string("SOCKS5: ") + V5ReplyText(d[1]));
      size_t rest;
      switch (d[3]) {
        case 1:
          rest = 4 - 1 + 2;
          break;
        case 4:
          rest = 16 - 1 + 2;
          break;
        case 3:
          rest = d[4] + 2u;
          break;
        default:
          return Fail("SOCKS5 reply with an unknown address type");
      }
      step_ = Step::V5ReplyTail;
      wanted_ = rest;
      return true;
    }
    case Step::V5ReplyTail:
      step_ = Step::Done;
      wanted_ = 0;
      return true;
    case Step::Done:
    case Step::Failed:
      break;
  }
  return Fail("SOCKS handshake out of step");
}

}  // namespace zeb
