#pragma once

// The WebSocket of a connection taken over after its handshake (see
// Exchange::AcceptWebSocket). Every operation on the protocol stream runs on
// the connection's strand; the caller's thread only waits for them. Beast
// then keeps one read and one write apart, including the replies to the
// client's pings and closing frames that a read makes, and the keep-alive
// pings its idle timer sends. The messages themselves are framed below the
// protocol stream, a batch at a time, and leave in one write behind whatever
// the stream wrote before (see GatheringSocket).

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <stop_token>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "api/exchange.h"
#include "api/limits.h"

namespace marram::api {

class BeastWebSocket final : public WebSocket {
  struct PassKey {};
  struct Session;

 public:
  // The largest client message read (and discarded); a longer one ends the
  // connection.
  static constexpr std::size_t kReadLimit = std::size_t{64} * 1024;

  // Completes the handshake of `request` on `socket`, whose executor is the
  // connection's strand, and starts discarding reads. The client is pinged
  // when it has been quiet for half of `limits.WebSocketIdle` and the
  // connection closed when it stays quiet for all of it; the handshake and
  // each batch of messages written may take `limits.WriteStall`. Null when the
  // handshake failed (it has answered the failure itself); the socket is
  // closed then.
  static std::unique_ptr<BeastWebSocket> Accept(
      boost::asio::ip::tcp::socket socket, const boost::beast::http::request<boost::beast::http::string_body>& request,
      const Limits& limits);

  BeastWebSocket(PassKey, std::shared_ptr<Session> session, std::chrono::milliseconds writeStall);
  ~BeastWebSocket() override;
  BeastWebSocket(const BeastWebSocket&) = delete;
  BeastWebSocket& operator=(const BeastWebSocket&) = delete;

  std::stop_token ReadEnded() const override;
  Status WriteTexts(std::span<const std::string_view> messages, std::stop_token stop) override;
  void Close() override;

 private:
  // Closes the socket on the strand; pending operations then fail.
  void closeSocket();

  // Shared with the operations under way, which may outlive this object
  // by the moment it takes them to notice the closed socket.
  const std::shared_ptr<Session> session_;
  const std::chrono::milliseconds writeStall_;
  bool closed_ = false;  // touched by the owner's thread only
};

}  // namespace marram::api
