// A small blocking HTTP/1.1 client for tests and benchmarks on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zeb::test {

struct TReply {
  int status = 0;
  std::string head;
  std::string body;
};

class LoopbackClient {
 public:
  explicit LoopbackClient(unsigned port) : port_(port) {}
  ~LoopbackClient() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.clear();
  }
  // Sends one request and reads its answer; reconnects when needed.
  bool Send(const std::string& request, TReply& reply) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !Connect()) return false;
      if (WriteAll(request) && ReadReply(reply)) return true;
      Close();
    }
    return false;
  }
  // Sends requests in one write (pipelined) and reads count answers, in
  // order; no reconnect.
  bool Pipeline(const std::string& requests, size_t count, std::vector<TReply>& replies) {
    if (fd_ < 0 && !Connect()) return false;
    if (!WriteAll(requests)) return false;
    replies.assign(count, TReply{});
    for (TReply& reply : replies)
      if (!ReadReply(reply)) return false;
    return true;
  }
  // True once the server has closed the connection (false: bytes came).
  bool ClosedByServer() {
    if (fd_ < 0) return true;
    timeval wait{20, 0};  // a server that never closes fails the check, not the run
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    return buffer_.empty() && recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  bool Connect() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      Close();
      return false;
    }
    return true;
  }
  bool WriteAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool Fill() {
    char chunk[16384];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool ReadReply(TReply& reply) {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return false;
    reply.head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    reply.status = std::atoi(reply.head.c_str() + 9);
    size_t length = 0;
    size_t cl = reply.head.find("Content-Length: ");
    if (cl != std::string::npos) length = std::strtoul(reply.head.c_str() + cl + 16, nullptr, 10);
    while (buffer_.size() < length)
      if (!Fill()) return false;
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    if (reply.head.find("Connection: close") != std::string::npos) Close();
    return true;
  }
  unsigned port_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace zeb::test
