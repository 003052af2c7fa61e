// A small blocking WebSocket client for tests on loopback: it upgrades with
// the gate's cookie and a same-origin Origin, sends and reads text messages,
// and reports the close code the server sent.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>

namespace zeb::test {

class WsClient {
 public:
  // cookie: the Cookie header (e.g. "zeb_auth=..."); origin: empty for
  // http://127.0.0.1:PORT. receiveBuffer: a fixed socket receive buffer (no
  // growing), for a peer that is to fall behind; 0 leaves the system's.
  WsClient(unsigned port, const std::string& path, const std::string& cookie,
           std::string origin = {}, int receiveBuffer = 0)
      : ws_(io_) {
    namespace websocket = boost::beast::websocket;
    std::string host = "127.0.0.1:" + std::to_string(port);
    if (origin.empty()) origin = "http://" + host;
    boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"),
                                      static_cast<unsigned short>(port));
    auto& socket = ws_.next_layer();
    socket.open(at.protocol());
    if (receiveBuffer > 0)
      socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect(at);
    ws_.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
      req.set(boost::beast::http::field::cookie, cookie);
      req.set(boost::beast::http::field::origin, origin);
    }));
    ws_.read_message_max(64u << 20);
    ws_.handshake(host, path);
    ws_.text(true);
  }

  bool Send(const std::string& message) {
    boost::beast::error_code ec;
    ws_.write(boost::asio::buffer(message), ec);
    return !ec;
  }

  // The next message; nothing once the connection has ended (then Closed()
  // tells whether a close frame came, and CloseCode its code).
  std::optional<std::string> Read() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) {
      closed_ = ec == boost::beast::websocket::error::closed;
      return std::nullopt;
    }
    return boost::beast::buffers_to_string(buffer.data());
  }

  // Reads until the connection ends; returns the bytes of the messages read.
  size_t Drain() {
    size_t bytes = 0;
    while (auto message = Read()) bytes += message->size();
    return bytes;
  }

  bool Closed() const { return closed_; }
  unsigned CloseCode() const { return ws_.reason().code; }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  bool closed_ = false;
};

}  // namespace zeb::test
