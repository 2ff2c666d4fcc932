/*
 * Keeps one spare socket open and briefly gives up its descriptor, so that a pending connection
 * can be accepted and turned away even when no other descriptor is free.
 */
#include "api/descriptor_reserve.h"

namespace marram::api {

namespace net = boost::asio;
using tcp = net::ip::tcp;

DescriptorReserve::DescriptorReserve(const net::any_io_executor& executor) : reserve_(executor) {
  take();
}

void DescriptorReserve::take() {
  boost::system::error_code ignored;
  // If this fails, the reserve stays closed until the next TurnAwayOne retries.
  reserve_.open(tcp::v4(), ignored);
}

bool DescriptorReserve::TurnAwayOne(tcp::acceptor& listener, const std::function<void(tcp::socket&)>& turnAway) {
  boost::system::error_code ec;
  reserve_.close(ec);
  bool accepted = false;
  {
    // Non-blocking, so that accept takes a pending connection or fails at once.
    tcp::socket connection(listener.get_executor());
    listener.non_blocking(true, ec);
    listener.accept(connection, ec);
    boost::system::error_code ignored;
    listener.non_blocking(false, ignored);
    if (!ec) {
      accepted = true;
      turnAway(connection);
    }
  }
  // Comes after the scope above, whose end destroys the connection and frees a descriptor to
  // reserve.
  take();
  return accepted;
}

}  // namespace marram::api
