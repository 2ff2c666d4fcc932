#include <fcntl.h>
#include <sys/socket.h>

#include "api/descriptor_reserve.h"

namespace marram::api {

namespace {

UniqueFd takeReserve() {
  return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace

DescriptorReserve::DescriptorReserve() : reserve_(takeReserve()) {}

bool DescriptorReserve::TurnAwayOne(boost::asio::ip::tcp::acceptor& listener, std::string_view answer) {
  reserve_.Reset();
  bool accepted = false;
  {
    const UniqueFd connection(::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.Valid()) {
      accepted = true;
      // Best effort: the answer is small and the new socket's buffer empty.
      [[maybe_unused]] const ssize_t sent =
          ::send(connection.Get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  reserve_ = takeReserve();
  return accepted;
}

}  // namespace marram::api
