#pragma once

// One accepted HTTP connection, served on a thread of its own: requests are
// read one after another (keep-alive) and handed to the handler, until the
// client leaves, a response closes the connection, the handler takes the
// connection over as a WebSocket, or the server shuts down.
//
// The server calls Start once, then BeginShutdown, ForceClose, WaitDone and
// Join from its own thread; everything else happens on the connection's
// thread.

#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "api/exchange.h"
#include "common/signal.h"

namespace marram::api {

class HttpConnection {
 public:
  HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // The socket to accept into, before Start.
  boost::asio::ip::tcp::socket& Socket() { return socket_; }

  // Starts serving with `handler`, which must outlive the connection.
  void Start(Handler& handler);

  // Shutdown, step one: an idle connection closes at once, a WebSocket is
  // told to stop, a request in progress may finish and the connection
  // closes after it.
  void BeginShutdown();
  // Shutdown, step two: whatever still runs is told to stop and its socket
  // is shut, so that blocked reads and writes fail.
  void ForceClose();

  bool WaitDone(std::chrono::steady_clock::time_point deadline) const;
  bool Done() const { return done_.Raised(); }
  void Join();

 private:
  class RequestExchange;
  enum class State { kIdle, kBusy, kTakenOver, kClosing, kClosed };

  void run(std::stop_token stop, Handler& handler);
  // Moves from kIdle to kBusy; false when the connection is closing.
  bool enterRequest();
  // Moves back to kIdle; false when the connection must close instead.
  bool leaveRequest();
  // The handler took the connection over as a WebSocket.
  void takeOver();
  bool closing();
  // Closes after waiting briefly for the client to read the response and
  // leave, so that input it still sends does not reset the connection.
  void lingeringClose();
  void close();
  void shutSocketLocked();

  boost::asio::io_context context_;
  boost::asio::ip::tcp::socket socket_;

  std::mutex mu_;
  State state_ = State::kIdle;
  bool closeAfterRequest_ = false;

  OneShot done_;
  std::jthread thread_;  // its stop token is the exchanges' StopToken
};

}  // namespace marram::api
