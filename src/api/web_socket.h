#pragma once

// The WebSocket of a connection taken over after its handshake (see
// Exchange::AcceptWebSocket). Every operation on the protocol stream runs on
// one thread, the connection's reader thread, which runs the connection's
// own I/O context: Beast then keeps one read and one write apart, including
// the replies to the client's pings and closing frames that a read makes.

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string_view>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "api/exchange.h"

namespace marram::api {

class BeastWebSocket final : public WebSocket {
  struct PassKey {};

 public:
  // The largest client message read (and discarded); a longer one ends the
  // connection.
  static constexpr std::size_t kReadLimit = 64 * 1024;

  // Completes the handshake of `request` on `socket`, whose I/O context is
  // `context` (not running yet), and starts discarding reads. On failure the
  // handshake's error answer has been written and null is returned with
  // `error` set.
  static std::unique_ptr<BeastWebSocket> Accept(
      boost::asio::ip::tcp::socket& socket, boost::asio::io_context& context,
      const boost::beast::http::request<boost::beast::http::string_body>& request, boost::beast::error_code& error);

  BeastWebSocket(PassKey, boost::asio::ip::tcp::socket& socket, boost::asio::io_context& context);
  ~BeastWebSocket() override;
  BeastWebSocket(const BeastWebSocket&) = delete;
  BeastWebSocket& operator=(const BeastWebSocket&) = delete;

  std::stop_token ReadEnded() const override { return readEnded_.get_token(); }
  Status WriteText(std::string_view message, std::stop_token stop) override;
  void Close() override;

 private:
  void readNext();
  void closeSocket();

  boost::beast::websocket::stream<boost::asio::ip::tcp::socket&> ws_;
  boost::asio::io_context& context_;
  boost::beast::flat_buffer discard_;
  std::stop_source readEnded_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  bool closed_ = false;  // touched by the owner's thread only
  std::jthread reader_;  // runs context_; last, so it ends before the rest goes
};

}  // namespace marram::api
