#pragma once

// The HTTP/1.1 server: listens on one address and port, serves every
// connection on a thread of its own with keep-alive, hands each request to
// one Handler, and shuts down gracefully within a deadline.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "api/exchange.h"
#include "api/http_connection.h"
#include "common/error.h"

namespace marram::api {

class HttpServer {
  struct PassKey {};

 public:
  // Binds to `address` (an IPv4 or IPv6 literal such as "127.0.0.1" or
  // "0.0.0.0") and `port` (0 picks a free one) and starts listening;
  // connections wait in the backlog until Serve.
  static Result<std::unique_ptr<HttpServer>> Listen(std::string_view address, std::uint16_t port);

  explicit HttpServer(PassKey);
  // Shuts down at once (no grace) when Shutdown was not called.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port listened on.
  std::uint16_t Port() const { return port_; }
  // Whether the address listened on is a loopback address.
  bool Loopback() const { return loopback_; }

  // Starts accepting connections on a thread of its own and serving their
  // requests with `handler`, which must outlive the server. Call once.
  void Serve(Handler& handler);

  // Stops accepting and closes idle connections at once; WebSocket
  // connections are told to stop at once; requests in progress may finish
  // until `grace` has passed, then their connections are closed too. Returns
  // when every connection thread has ended: true when all ended within the
  // grace time. Later calls return true at once. Not to be called from a
  // handler.
  bool Shutdown(std::chrono::milliseconds grace);

 private:
  void accept();
  void reapDone();

  boost::asio::io_context context_;  // the accepting thread's
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::uint16_t port_ = 0;
  bool loopback_ = false;
  Handler* handler_ = nullptr;
  // Touched by the accepting thread only while it runs, by Shutdown after.
  std::vector<std::unique_ptr<HttpConnection>> connections_;
  std::atomic<bool> shutDown_ = false;
  std::jthread acceptorThread_;
};

}  // namespace marram::api
