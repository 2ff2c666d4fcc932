#pragma once

// How long and how much the HTTP server grants one client. The defaults
// suit the dashboard on a local network; tests shorten them.

#include <chrono>
#include <cstddef>

namespace marram::api {

struct Limits {
  // From a connection's first byte of a request head to its last: a client
  // trickling a head byte by byte is cut off all the same. A new connection
  // must complete its first head within this time of being accepted.
  std::chrono::milliseconds Head{10'000};
  // Reading a whole request body.
  std::chrono::milliseconds Body{30'000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds Idle{60'000};
  // A write (a response, a streamed piece, a WebSocket message) that makes
  // no progress for this long ends the connection.
  std::chrono::milliseconds WriteStall{30'000};
  // A WebSocket on which nothing arrives for this long is closed; a ping is
  // sent when half of it has passed, so a live client always answers in
  // time.
  std::chrono::milliseconds WebSocketIdle{60'000};
  // Open connections, WebSockets included; one more is answered 503 and
  // closed.
  std::size_t MaxConnections = 256;
  // What is left of a request that is not read (a body over its cap, the
  // rest of a refused request) is read and dropped, up to this much and for
  // at most this long, so that the client can read its answer instead of
  // having the connection reset under it. An unread body up to this size
  // is also dropped to keep the connection.
  std::size_t DiscardBytes = 16 << 20;
  std::chrono::milliseconds DiscardTime{3'000};
};

}  // namespace marram::api
