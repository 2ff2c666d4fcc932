#include "api/http_connection.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "api/browser_guard.h"
#include "api/respond.h"
#include "api/web_socket.h"
#include "common/log.h"

namespace marram::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Parser = http::request_parser<http::string_body>;

namespace {

// As large as common browsers' own limits; cookies for localhost are shared
// by every local port and can grow large.
constexpr std::size_t kHeaderLimit = 1 << 20;
// A body the handler left unread, up to this size, is read and dropped so
// that the connection can serve the next request; a larger one closes it.
constexpr std::size_t kDrainLimit = 4 << 20;
// How long a closing connection waits for the client to take its answer and
// leave, and how much of its further input it drops meanwhile.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr std::size_t kLingerLimit = 4 << 20;

}  // namespace

class HttpConnection::RequestExchange final : public api::Exchange {
 public:
  RequestExchange(HttpConnection& conn, Parser& parser, beast::flat_buffer& buffer, std::stop_token stop)
      : conn_(conn), parser_(parser), buffer_(buffer), stop_(std::move(stop)) {}

  const RequestHeader& Header() const override { return parser_.get(); }

  bool AnnouncesBody() const override { return parser_.chunked() || parser_.content_length().value_or(0) > 0; }

  Result<std::string> ReadBody(std::size_t limit) override {
    if (body_) {
      return *body_;
    }
    if (broken_) {
      return Fail("connection failed");
    }
    if (!parser_.is_done()) {
      if (expectsContinue() && !responded_) {
        http::response<http::empty_body> proceed{http::status::continue_, 11};
        beast::error_code ec;
        http::write(conn_.socket_, proceed, ec);
      }
      if (parser_.content_length().value_or(0) > limit) {
        broken_ = true;
        return Fail(std::string(kBodyTooLarge));
      }
      parser_.body_limit(limit);
      beast::error_code ec;
      http::read(conn_.socket_, buffer_, parser_, ec);
      if (ec) {
        broken_ = true;
        return Fail(ec == http::error::body_limit ? std::string(kBodyTooLarge) : ec.message());
      }
    }
    body_ = std::move(parser_.get().body());
    return *body_;
  }

  void Respond(Response response) override {
    if (responded_ || takenOver_) {
      return;
    }
    responded_ = true;
    const auto& request = parser_.get();
    keepAlive_ = request.keep_alive() && !broken_ && !conn_.closing() && (parser_.is_done() || drainable());
    response.version(11);
    response.keep_alive(keepAlive_);
    response.prepare_payload();
    beast::error_code ec;
    if (request.method() == http::verb::head) {
      http::response_serializer<http::string_body> serializer{response};
      http::write_header(conn_.socket_, serializer, ec);
    } else {
      http::write(conn_.socket_, response, ec);
    }
    if (ec) {
      broken_ = true;
      keepAlive_ = false;
    }
  }

  std::unique_ptr<WebSocket> AcceptWebSocket() override {
    const auto& request = parser_.get();
    if (!SameOrigin(request)) {
      Respond(textResponse(HttpStatus::forbidden, "cross-origin WebSocket handshake refused"));
      return nullptr;
    }
    if (!beast::websocket::is_upgrade(request)) {
      Response res = textResponse(HttpStatus::upgrade_required, "this endpoint only speaks WebSocket");
      res.set(http::field::upgrade, "websocket");
      Respond(std::move(res));
      return nullptr;
    }
    beast::error_code ec;
    auto ws = BeastWebSocket::Accept(conn_.socket_, conn_.context_, request, ec);
    if (!ws) {
      // The handshake answered the failure itself.
      responded_ = true;
      broken_ = true;
      return nullptr;
    }
    takenOver_ = true;
    conn_.takeOver();
    return ws;
  }

  std::stop_token StopToken() const override { return stop_; }

  // After the handler: answers a request left unanswered and reads what is
  // left of the body. Whether the connection may serve another request.
  bool Finish() {
    if (takenOver_) {
      return false;
    }
    if (!responded_) {
      Respond(Response{HttpStatus::ok, 11});
    }
    return keepAlive_ && (parser_.is_done() || ReadBody(kDrainLimit).has_value());
  }

  // Whether the client may still be sending input of this request.
  bool InputLeft() const { return !parser_.is_done(); }

  bool TakenOver() const { return takenOver_; }

  // A handler failed unexpectedly: answer if nothing was, and close.
  void Abandon() {
    if (!responded_ && !takenOver_) {
      broken_ = true;
      Respond(textResponse(HttpStatus::internal_server_error, "internal server error"));
    }
    broken_ = true;
    keepAlive_ = false;
  }

 private:
  bool expectsContinue() const { return beast::iequals(parser_.get()[http::field::expect], "100-continue"); }

  // An unread body that can be dropped to keep the connection: its length is
  // known and small, and the client is not waiting for "100 Continue" before
  // sending it.
  bool drainable() const {
    const auto length = parser_.content_length();
    return length && *length <= kDrainLimit && !expectsContinue();
  }

  HttpConnection& conn_;
  Parser& parser_;
  beast::flat_buffer& buffer_;
  const std::stop_token stop_;
  std::optional<std::string> body_;
  bool responded_ = false;
  bool keepAlive_ = false;
  bool broken_ = false;
  bool takenOver_ = false;
};

HttpConnection::HttpConnection() : socket_(context_) {}

void HttpConnection::Start(Handler& handler) {
  thread_ = std::jthread([this, &handler](std::stop_token stop) { run(std::move(stop), handler); });
}

void HttpConnection::run(std::stop_token stop, Handler& handler) {
  beast::flat_buffer buffer;
  bool linger = false;
  while (true) {
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    beast::error_code ec;
    http::read_header(socket_, buffer, parser, ec);
    if (ec) {
      const bool malformed = ec.category() == http::make_error_code(http::error::bad_method).category() &&
                             ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (malformed && !closing()) {
        Response res = textResponse(
            ec == http::error::header_limit ? HttpStatus::request_header_fields_too_large : HttpStatus::bad_request,
            "malformed request");
        res.keep_alive(false);
        res.prepare_payload();
        http::write(socket_, res, ec);
        linger = true;
      }
      break;
    }
    if (!enterRequest()) {
      break;
    }
    RequestExchange exchange(*this, parser, buffer, stop);
    try {
      handler.Serve(exchange);
    } catch (const std::exception& e) {
      log::Printf("http: {} {} failed: {}", std::string(parser.get().method_string()),
                  std::string(parser.get().target()), e.what());
      exchange.Abandon();
    }
    if (exchange.TakenOver()) {
      break;
    }
    if (!exchange.Finish()) {
      linger = exchange.InputLeft();
      break;
    }
    if (!leaveRequest()) {
      break;
    }
  }
  if (linger) {
    lingeringClose();
  }
  close();
  done_.Raise();
}

bool HttpConnection::enterRequest() {
  std::lock_guard lock(mu_);
  if (state_ != State::kIdle) {
    return false;
  }
  state_ = State::kBusy;
  return true;
}

bool HttpConnection::leaveRequest() {
  std::lock_guard lock(mu_);
  if (closeAfterRequest_ || state_ != State::kBusy) {
    return false;
  }
  state_ = State::kIdle;
  return true;
}

void HttpConnection::takeOver() {
  std::lock_guard lock(mu_);
  state_ = State::kTakenOver;
  if (closeAfterRequest_) {
    thread_.request_stop();
  }
}

bool HttpConnection::closing() {
  std::lock_guard lock(mu_);
  return closeAfterRequest_ || state_ == State::kClosing;
}

void HttpConnection::lingeringClose() {
  {
    std::lock_guard lock(mu_);
    state_ = State::kClosing;
  }
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  struct Discard {
    tcp::socket& socket;
    std::array<char, 4096>& sink;
    std::size_t& total;
    void operator()(beast::error_code ec, std::size_t n) {
      total += n;
      if (!ec && total < kLingerLimit) {
        socket.async_read_some(net::buffer(sink), *this);
      }
    }
  };
  std::array<char, 4096> sink{};
  std::size_t total = 0;
  socket_.async_read_some(net::buffer(sink), Discard{socket_, sink, total});
  context_.restart();
  context_.run_for(kLingerTime);
  // Closing ends a read still waiting; its handler must run before `sink` goes.
  close();
  context_.restart();
  context_.run();
}

void HttpConnection::close() {
  std::lock_guard lock(mu_);
  state_ = State::kClosed;
  beast::error_code ignored;
  socket_.close(ignored);
}

void HttpConnection::shutSocketLocked() {
  // Only the socket's descriptor is read here, so this may run while the
  // connection's thread is blocked reading or writing; it makes them fail.
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
}

void HttpConnection::BeginShutdown() {
  std::lock_guard lock(mu_);
  switch (state_) {
    case State::kIdle:
      state_ = State::kClosing;
      shutSocketLocked();
      break;
    case State::kBusy:
      closeAfterRequest_ = true;
      break;
    case State::kTakenOver:
      thread_.request_stop();
      break;
    case State::kClosing:
    case State::kClosed:
      break;
  }
}

void HttpConnection::ForceClose() {
  std::lock_guard lock(mu_);
  thread_.request_stop();
  // A WebSocket closes its own socket when told to stop; a closed one has
  // nothing left to shut.
  if (state_ != State::kTakenOver && state_ != State::kClosed) {
    shutSocketLocked();
  }
}

bool HttpConnection::WaitDone(std::chrono::steady_clock::time_point deadline) const {
  return done_.WaitFor(deadline - std::chrono::steady_clock::now());
}

void HttpConnection::Join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace marram::api
