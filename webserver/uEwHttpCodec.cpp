#include "uEwHttpCodec.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "uEwBeastHead.h"

namespace zeb {

namespace beast = boost::beast;
namespace http = beast::http;

int ParseRequestBytes(std::string_view bytes, TRequestHead& head, bool* websocket,
                      uint64_t maxBody) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(8192);
  parser.body_limit(maxBody);
  parser.eager(true);
  beast::error_code ec;
  while (!bytes.empty() && !parser.is_done()) {
    size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec) break;
    if (used == 0) {
      ec = http::error::need_more;
      break;
    }
    bytes.remove_prefix(used);
  }
  if (!ec && !parser.is_done()) ec = http::error::need_more;
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::need_more && parser.is_header_done()) {
    // The body was cut short: the server would still wait for it.
    return 400;
  }
  if (ec || !parser.is_done()) return 400;
  HeadFromBeast(parser.get().base(), head);
  head.body = parser.get().body();
  if (websocket) *websocket = beast::websocket::is_upgrade(parser.get());
  return 0;
}

}  // namespace zeb
