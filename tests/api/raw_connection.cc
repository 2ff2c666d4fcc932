/*
 * Opens a blocking TCP socket to the loopback address and polls before each read, so a silent
 * server cannot hang a test. Reading happens only in readFor, which appends to received_ and sets
 * closed_; both waiting methods loop over it. A failed connect empties fd_, so Connected() is to
 * be checked before the first Send.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>

namespace marram::api::testing {

RawConnection::RawConnection(std::uint16_t port, int receiveBuffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (!fd_.Valid()) {
    return;
  }
  // Set before connect, because TCP fixes its window scaling during the handshake.
  if (receiveBuffer > 0) {
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd_.Reset();
  }
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test process.
    const ssize_t n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::readFor(std::chrono::milliseconds timeout) {
  if (closed_) {
    return true;
  }
  pollfd ready{.fd = fd_.Get(), .events = POLLIN, .revents = 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    return false;
  }
  std::array<char, std::size_t{16} * 1024> chunk{};
  const ssize_t n = ::recv(fd_.Get(), chunk.data(), chunk.size(), 0);
  if (n <= 0) {
    closed_ = true;
    return true;
  }
  received_.append(chunk.data(), static_cast<std::size_t>(n));
  return false;
}

bool RawConnection::WaitClosed(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    // Rounded up so that a remaining 0.4 ms polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return closed_;
    }
    if (readFor(left)) {
      return true;
    }
  }
}

bool RawConnection::TrickleUntilClosed(std::string_view bytes, std::chrono::milliseconds gap) {
  for (const char c : bytes) {
    if (!Send(std::string_view(&c, 1)) || readFor(gap)) {
      return true;
    }
  }
  return false;
}

}  // namespace marram::api::testing
