#pragma once

// One file descriptor held back for the moment the process runs out of
// them. Accepting then fails while the connection stays in the listen
// backlog, so the acceptor would fail on it again and again; with the
// reserve let go, the connection can be accepted, told that the server is
// busy and closed, and the reserve taken again.
//
// Not thread-safe: one thread (the acceptor's) uses it.

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace marram::api {

class DescriptorReserve {
 public:
  // Takes the reserve (when a descriptor is free): an unconnected socket
  // made on `executor`.
  explicit DescriptorReserve(const boost::asio::any_io_executor& executor);

  // Lets the reserve go, accepts one pending connection on `listener`,
  // hands it to `turnAway` (which answers and closes it without waiting)
  // and takes the reserve again. False when no connection was accepted.
  bool TurnAwayOne(boost::asio::ip::tcp::acceptor& listener,
                   const std::function<void(boost::asio::ip::tcp::socket&)>& turnAway);

 private:
  void take();

  boost::asio::ip::tcp::socket reserve_;
};

}  // namespace marram::api
