#pragma once

// One file descriptor held back for the moment the process runs out of
// them. Accepting then fails while the connection stays in the listen
// backlog, so the acceptor would fail on it again and again; with the
// reserve let go, the connection can be accepted, told that the server is
// busy and closed, and the reserve taken again.
//
// Not thread-safe: one thread (the acceptor's) uses it.

#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "common/unique_fd.h"

namespace marram::api {

class DescriptorReserve {
 public:
  // Takes the reserve (when a descriptor is free).
  DescriptorReserve();

  // Lets the reserve go, accepts one pending connection on `listener`,
  // writes `answer` to it as far as that needs no waiting, closes it and
  // takes the reserve again. False when no connection was accepted.
  bool TurnAwayOne(boost::asio::ip::tcp::acceptor& listener, std::string_view answer);

 private:
  UniqueFd reserve_;
};

}  // namespace marram::api
