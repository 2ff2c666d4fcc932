#pragma once

// A small WebSocket client for tests. Every operation gives up after a
// deadline, so a misbehaving server fails the test instead of hanging it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace marram::api::testing {

class WsClient {
  struct PassKey {};

 public:
  struct Options {
    std::string Origin;         // sent when not empty
    std::string FetchSite;      // "Sec-Fetch-Site", sent when not empty
    int ReceiveBufferSize = 0;  // the socket's receive buffer when above 0
  };

  // The connection, or the HTTP status the handshake was refused with (0
  // when it failed otherwise, with the reason in Error).
  struct Outcome {
    std::unique_ptr<WsClient> Client;
    unsigned RefusedStatus = 0;
    std::string Error;
  };

  static Outcome Connect(std::uint16_t port, std::string_view path, const Options& options);
  static Outcome Connect(std::uint16_t port, std::string_view path) { return Connect(port, path, Options{}); }

  // The next message; nothing when the connection ended or nothing came
  // within the deadline.
  std::optional<std::string> Read();
  bool Write(std::string_view text);
  // Sends a ping; the answers are counted as reads come across them.
  bool Ping();
  std::size_t Pongs() const { return pongs_; }
  // Ends the connection with a closing handshake; whether the host answered
  // with its own closing frame.
  bool CloseHandshake();

  explicit WsClient(PassKey);

 private:
  // Starts an operation with `start(handler)` and runs the I/O context until
  // it completes; past the deadline the connection is closed, which
  // completes it. The operation's error.
  template <typename Start>
  boost::beast::error_code await(Start&& start);

  static constexpr std::chrono::seconds kDeadline{20};

  boost::asio::io_context context_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::size_t pongs_ = 0;
};

}  // namespace marram::api::testing
