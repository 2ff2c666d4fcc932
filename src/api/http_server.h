#pragma once

// The HTTP/1.1 server: listens on one address and port, serves every
// connection with keep-alive, hands each request to one Handler, and shuts
// down gracefully within a deadline.
//
// Connections cost one descriptor each and no thread while they wait for a
// request: a small pool of I/O threads reads request heads, a worker thread
// runs each request's handler (see http_connection.h). Every wait has a
// time-out (see Limits) and the number of open connections is capped; past
// the cap a new connection is answered 503 and closed while the others are
// served on. When the process runs out of descriptors, pending connections
// are turned away the same way, failures are logged at most once every few
// seconds, and serving resumes as soon as descriptors are free again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "api/descriptor_reserve.h"
#include "api/exchange.h"
#include "api/http_connection.h"
#include "api/limits.h"
#include "api/throttled_log.h"
#include "api/worker_pool.h"
#include "common/error.h"

namespace marram::api {

class HttpServer {
  struct PassKey {};

 public:
  // Binds to `address` (an IPv4 or IPv6 literal such as "127.0.0.1" or
  // "0.0.0.0") and `port` (0 picks a free one) and starts listening;
  // connections wait in the backlog until Serve. `limits` bound every
  // connection.
  static Result<std::unique_ptr<HttpServer>> Listen(std::string_view address, std::uint16_t port,
                                                    const Limits& limits = {});

  HttpServer(PassKey, const Limits& limits);
  // Shuts down at once (no grace) when Shutdown was not called.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port listened on.
  std::uint16_t Port() const { return port_; }
  // Whether the address listened on is a loopback address.
  bool Loopback() const { return loopback_; }

  // Starts accepting connections and serving their requests with
  // `handler`, which must outlive the server. Call once.
  void Serve(Handler& handler);

  // The connections open now (turned-away ones never count). Thread-safe.
  std::size_t Connections() const;

  // Stops accepting and closes idle connections at once; WebSocket
  // connections are told to stop at once; requests in progress may finish
  // until `grace` has passed, then their connections are closed too. Returns
  // when every connection has ended: true when all ended within the grace
  // time. Later calls return true at once. Not to be called from a handler.
  bool Shutdown(std::chrono::milliseconds grace);

 private:
  void accept();
  void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void acceptFailed(const boost::system::error_code& ec);
  void ended(const HttpConnection& connection);
  // Runs the I/O context until it is stopped.
  void runIo();

  const Limits limits_;
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  // The acceptor, its retry timer and reserve are used on this strand only.
  boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  DescriptorReserve reserve_;
  ThrottledLog acceptLog_;
  std::uint16_t port_ = 0;
  bool loopback_ = false;
  std::unique_ptr<const HttpConnection::Services> services_;
  std::unique_ptr<WorkerPool> workers_;

  mutable std::mutex mu_;
  std::condition_variable connectionEnded_;
  std::unordered_map<const HttpConnection*, std::shared_ptr<HttpConnection>> connections_;

  std::atomic<bool> shutDown_ = false;
  std::vector<std::jthread> ioThreads_;  // last, so that they stop first
};

}  // namespace marram::api
