// Serving one accepted WebSocket upgrade on the connection's own strand: the
// handshake, the endpoint's factory, the reader and the writer. Only the
// server's connection loop includes this header (it brings Beast).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>

#include "platform/uZebStrand.h"
#include "uEwWebSocket.h"

namespace zeb {

struct TWsServeArgs {
  TZebStrand strand;  // the connection's strand; socket is bound to it
  boost::asio::ip::tcp::socket socket;
  boost::beast::http::request<boost::beast::http::string_body> request;  // the upgrade
  TRequestHead head;
  TWsFactory factory;
  // Called on the strand before the handshake with the function that stops
  // the connection (close 1001, then a short grace); that function is to be
  // called on the strand. False: the server is already stopping.
  std::function<bool(std::function<void()> stop)> onStoppable;
};

// Runs on args.strand until the connection has ended.
boost::asio::awaitable<void> ServeWebSocket(TWsServeArgs args);

}  // namespace zeb
