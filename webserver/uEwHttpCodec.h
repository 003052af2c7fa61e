// Reading a request from raw bytes with the server's parser and limits, for
// the fuzz target, the benchmarks and tests that start from the wire.
#pragma once

#include <string_view>

#include "uEwBindStrings.h"

namespace zeb {

// Parses one request (head and body) from bytes. Returns 0, or the status the
// server answers instead (400, 413, 431). websocket tells whether the request
// asks for a WebSocket upgrade.
int ParseRequestBytes(std::string_view bytes, TRequestHead& head, bool* websocket,
                      uint64_t maxBody = 4u << 20);

}  // namespace zeb
