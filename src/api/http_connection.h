#pragma once

// One accepted HTTP connection. While it waits for a request (a new
// connection, or a kept-alive one between requests) it holds no thread:
// the head is read asynchronously on the connection's strand, under the
// idle and head time-outs. A complete head goes to a worker thread, which
// runs the handler and the request's reads and writes (RequestExchange),
// then hands the connection back to waiting, or closes it. A handler may
// take the connection over as a WebSocket. The socket is the connection's
// only descriptor and is closed as soon as the connection ends.
//
// The server calls Start once, then BeginShutdown and ForceClose from its
// own thread; `ended` is called once, from the strand, when the connection
// has closed.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "api/exchange.h"
#include "api/limits.h"
#include "api/request_exchange.h"
#include "api/worker_pool.h"

namespace marram::api {

class HttpConnection final : public std::enable_shared_from_this<HttpConnection>, private ExchangeOwner {
 public:
  // What every connection of a server shares; all outlive the connection.
  struct Services {
    api::Handler& Handler;
    const api::Limits& Limits;
    WorkerPool& Workers;
  };

  // `socket`'s executor must be a strand of its own.
  HttpConnection(boost::asio::ip::tcp::socket socket, const Services& services,
                 std::function<void(const HttpConnection&)> ended);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Starts waiting for the first request.
  void Start();

  // Shutdown, step one: a connection waiting for a request closes at once, a
  // WebSocket is told to stop, a request in progress may finish and the
  // connection closes after it.
  void BeginShutdown();
  // Shutdown, step two: the socket is shut, so that reads and writes under
  // way fail, and whatever still runs is told to stop.
  void ForceClose();

 private:
  enum class State { kWaiting, kBusy, kTakenOver, kEnded };

  // On the strand.
  void awaitRequest();
  void readHead();
  void onHead(boost::beast::error_code ec);
  // Answers a request that cannot be served with `status` and `text`, then
  // closes after dropping what the client still sends.
  void refuse(HttpStatus status, std::string_view text);
  void discardThenEnd();
  void discardNext(std::size_t dropped);
  void end();
  void shutSocket();

  // On a worker thread.
  void serve();

  // ExchangeOwner.
  bool Closing() override;
  boost::asio::ip::tcp::socket ReleaseSocket() override;
  void TakenOver() override;

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<RequestParser> parser_;  // of the request being read or served
  const Services services_;
  const std::function<void(const HttpConnection&)> ended_;
  std::stop_source stop_;

  std::mutex mu_;
  State state_ = State::kWaiting;
  bool shuttingDown_ = false;

  bool released_ = false;  // the socket went to a WebSocket; on the strand
};

}  // namespace marram::api
