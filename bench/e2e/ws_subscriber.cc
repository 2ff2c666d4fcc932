// A push client for the end-to-end benchmark: subscribes to a host's
// WebSocket stream and throws away what it receives, as a dashboard that
// keeps up would. Prints "subscribed" once the handshake is done; when the
// connection ends or on SIGINT or SIGTERM it prints
// "received N messages, B bytes".
//
//   bench_ws_subscriber PORT [PATH]     (PATH defaults to /ws)

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: bench_ws_subscriber PORT [PATH]\n", stderr);
    return 2;
  }
  const std::string port = argv[1];
  const std::string path = argc == 3 ? argv[2] : "/ws";
  net::io_context io;
  websocket::stream<tcp::socket> ws(io);
  try {
    ws.next_layer().connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))));
    ws.handshake("127.0.0.1:" + port, path);
  } catch (const std::exception& e) {
    fmt::print(stderr, "subscribe to {}: {}\n", path, e.what());
    return 1;
  }
  fmt::print("subscribed\n");
  std::fflush(stdout);

  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  boost::beast::flat_buffer buffer;
  net::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) {
      boost::system::error_code ignored;
      ws.next_layer().close(ignored);
    }
  });
  std::function<void()> readNext = [&] {
    ws.async_read(buffer, [&](const boost::system::error_code& ec, std::size_t n) {
      if (ec) {
        signals.cancel();
        return;
      }
      ++messages;
      bytes += n;
      buffer.consume(buffer.size());
      readNext();
    });
  };
  readNext();
  io.run();
  fmt::print("received {} messages, {} bytes\n", messages, bytes);
  return 0;
}
