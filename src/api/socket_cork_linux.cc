#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "api/socket_cork.h"

namespace marram::api {

void CorkSocket(boost::asio::ip::tcp::socket& socket, bool cork) {
  const int on = cork ? 1 : 0;
  // A failure only costs the coalescing.
  (void)::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

}  // namespace marram::api
