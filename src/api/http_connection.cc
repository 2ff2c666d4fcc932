#include "api/http_connection.h"

#include <exception>
#include <string>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "api/blocking_io.h"
#include "api/request_framing.h"
#include "api/respond.h"
#include "common/log.h"

namespace marram::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// As large as common browsers' own limits; cookies for localhost are shared
// by every local port and can grow large.
constexpr std::size_t kHeaderLimit = 1 << 20;
// How much a waiting connection reads at once, and a closing one drops.
constexpr std::size_t kReadChunk = std::size_t{16} * 1024;

bool malformed(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

HttpConnection::HttpConnection(tcp::socket socket, const Services& services,
                               std::function<void(const HttpConnection&)> ended)
    : stream_(std::move(socket)), services_(services), ended_(std::move(ended)) {
  // A request's thread reads and writes without blocking; it waits only
  // through the strand, under a time-out (see RequestExchange).
  beast::error_code ignored;
  stream_.socket().non_blocking(true, ignored);
}

void HttpConnection::Start() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHead(); });
}

void HttpConnection::awaitRequest() {
  if (buffer_.size() > 0) {
    readHead();
    return;
  }
  // An idle connection keeps no room a large request needed.
  buffer_.shrink_to_fit();
  // The head's deadline starts with its first byte; until then the
  // connection is idle.
  stream_.expires_after(services_.Limits.Idle);
  stream_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            if (ec) {
                              self->end();
                              return;
                            }
                            self->buffer_.commit(n);
                            self->readHead();
                          });
}

void HttpConnection::readHead() {
  parser_ = std::make_unique<RequestParser>();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(boost::none);
  stream_.expires_after(services_.Limits.Head);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
}

void HttpConnection::onHead(beast::error_code ec) {
  if (ec) {
    if (malformed(ec) && !Closing()) {
      refuse(ec == http::error::header_limit ? HttpStatus::request_header_fields_too_large : HttpStatus::bad_request,
             "malformed request");
    } else {
      end();
    }
    return;
  }
  if (const auto error = FramingError(parser_->get())) {
    refuse(HttpStatus::bad_request, *error);
    return;
  }
  bool serving = false;
  {
    std::lock_guard lock(mu_);
    serving = !shuttingDown_;
    if (serving) {
      state_ = State::kBusy;
    }
  }
  if (!serving) {
    end();
    return;
  }
  stream_.expires_never();
  if (!services_.Workers.Run([self = shared_from_this()] { self->serve(); })) {
    {
      std::lock_guard lock(mu_);
      state_ = State::kWaiting;
    }
    refuse(HttpStatus::service_unavailable, "server busy");
  }
}

void HttpConnection::refuse(HttpStatus status, std::string_view text) {
  auto answer = std::make_shared<Response>(textResponse(status, text));
  answer->keep_alive(false);
  answer->prepare_payload();
  stream_.expires_after(services_.Limits.WriteStall);
  http::async_write(stream_, *answer, [self = shared_from_this(), answer](beast::error_code ec, std::size_t) {
    if (ec) {
      self->end();
      return;
    }
    self->discardThenEnd();
  });
}

void HttpConnection::discardThenEnd() {
  // Whatever the client still sends is dropped, so that closing does not
  // reset the connection before the client has read its answer.
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(services_.Limits.DiscardTime);
  discardNext(0);
}

void HttpConnection::discardNext(std::size_t dropped) {
  if (dropped >= services_.Limits.DiscardBytes) {
    end();
    return;
  }
  stream_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this(), dropped](beast::error_code ec, std::size_t n) {
                            if (ec) {
                              self->end();
                              return;
                            }
                            self->discardNext(dropped + n);
                          });
}

void HttpConnection::end() {
  {
    std::lock_guard lock(mu_);
    if (state_ == State::kEnded) {
      return;
    }
    state_ = State::kEnded;
  }
  stream_.close();
  ended_(*this);
}

void HttpConnection::serve() {
  RequestParser& parser = *parser_;
  RequestExchange exchange(stream_, buffer_, parser, services_.Limits, *this, stop_.get_token());
  try {
    services_.Handler.Serve(exchange);
  } catch (const std::exception& e) {
    log::Printf("http: {} {} failed: {}", std::string(parser.get().method_string()), std::string(parser.get().target()),
                e.what());
    exchange.Abandon();
  }
  const bool keep = !exchange.TakenOver() && exchange.Finish();
  const bool linger = !keep && !exchange.TakenOver() && exchange.InputLeft();
  bool next = false;
  {
    // Waiting again: for the next request, or for the client to leave.
    std::lock_guard lock(mu_);
    if (state_ == State::kBusy) {
      state_ = State::kWaiting;
      next = keep && !shuttingDown_;
    }
  }
  net::post(stream_.get_executor(), [self = shared_from_this(), next, linger] {
    if (next) {
      self->awaitRequest();
    } else if (linger) {
      self->discardThenEnd();
    } else {
      self->end();
    }
  });
}

bool HttpConnection::Closing() {
  std::lock_guard lock(mu_);
  return shuttingDown_;
}

void HttpConnection::TakenOver() {
  bool stop = false;
  {
    std::lock_guard lock(mu_);
    state_ = State::kTakenOver;
    stop = shuttingDown_;
  }
  if (stop) {
    stop_.request_stop();
  }
}

net::ip::tcp::socket HttpConnection::ReleaseSocket() {
  tcp::socket socket(stream_.get_executor());
  AwaitOn(stream_.get_executor(), [&](auto done) {
    socket = stream_.release_socket();
    released_ = true;
    done(beast::error_code{});
  });
  return socket;
}

void HttpConnection::BeginShutdown() {
  State state;
  {
    std::lock_guard lock(mu_);
    shuttingDown_ = true;
    state = state_;
  }
  if (state == State::kWaiting) {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->shutSocket(); });
  } else if (state == State::kTakenOver) {
    stop_.request_stop();
  }
}

void HttpConnection::ForceClose() {
  // The socket first: a handler that stops when told must not get its
  // answer out any more.
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    self->shutSocket();
    self->stop_.request_stop();
  });
}

void HttpConnection::shutSocket() {
  // Shut, not closed: a request's thread may be reading or writing the
  // socket right now (it does so without the strand), and the descriptor
  // must stay its own until the connection ends. Whatever reads or writes
  // then fails, and the connection ends and closes. Pending operations are
  // also cancelled: on Windows shutting a socket does not end a receive that
  // waits on it. A socket taken over by a WebSocket is no longer this
  // connection's.
  if (!released_) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().cancel(ignored);
  }
}

}  // namespace marram::api
