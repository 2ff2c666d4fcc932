#pragma once

// A plain TCP connection to a local port for tests that misbehave on
// purpose: half a request head, a head trickled byte by byte, a client that
// stops reading. Blocking, with every wait bounded by a deadline.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace marram::api::testing {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; with `receiveBuffer` above 0 the socket's
  // receive buffer is made that small first. Check Connected().
  explicit RawConnection(std::uint16_t port, int receiveBuffer = 0);

  bool Connected() const { return fd_.Valid(); }

  // Writes all of `bytes`; false when the connection failed.
  bool Send(std::string_view bytes);

  // Reads until the server closes the connection (end of stream or reset);
  // false when it is still open at the deadline. What arrived is kept.
  bool WaitClosed(std::chrono::milliseconds deadline);

  // Writes `bytes` one at a time, after each waiting up to `gap` for the
  // server to close; true as soon as it has, false when all were sent first.
  bool TrickleUntilClosed(std::string_view bytes, std::chrono::milliseconds gap);

  // Everything read so far.
  const std::string& Received() const { return received_; }

 private:
  // Waits up to `timeout` for input and reads it; true when the server has
  // closed the connection.
  bool readFor(std::chrono::milliseconds timeout);

  UniqueFd fd_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace marram::api::testing
