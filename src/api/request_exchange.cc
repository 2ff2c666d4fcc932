/*
 * Carries one HTTP request from its parsed head to its single answer, over a socket shared with
 * the connection. Every kind of answer first passes claimAnswer, which also settles whether the
 * connection is kept, so the Connection header sent agrees with what Finish later reports. A
 * failed read or write sets broken_, which rules out reuse. After the handler, Finish completes a
 * normal request and Abandon a failed one; a successful WebSocket handshake takes the connection
 * away from both.
 */
#include "api/request_exchange.h"

#include <chrono>
#include <span>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "api/blocking_io.h"
#include "api/browser_guard.h"
#include "api/gzip.h"
#include "api/respond.h"
#include "api/web_socket.h"

namespace marram::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A body the handler left unread, up to this size and of a known length, is
// read and dropped so that the connection can serve the next request; a
// larger one closes it.
constexpr std::size_t kDrainToKeep = std::size_t{64} * 1024;

}  // namespace

// Counts a streamed body against its announced Content-Length. A piece that would exceed it is
// refused whole, before any of it is written, since surplus bytes would be taken by the client as
// the start of the next response.
class RequestExchange::StreamSink final : public BodySink {
 public:
  StreamSink(RequestExchange& exchange, std::uint64_t length) : exchange_(exchange), left_(length) {}

  Status Write(ByteView bytes) override {
    if (bytes.size() > left_) {
      return Fail("streamed body longer than announced");
    }
    left_ -= bytes.size();
    return exchange_.writeBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }

  std::uint64_t Left() const { return left_; }

 private:
  RequestExchange& exchange_;
  std::uint64_t left_;
};

RequestExchange::RequestExchange(beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                                 const Limits& limits, ExchangeOwner& owner, std::stop_token stop)
    : stream_(stream), buffer_(buffer), parser_(parser), limits_(limits), owner_(owner), stop_(std::move(stop)) {}

bool RequestExchange::AnnouncesBody() const {
  // A chunked body counts even though its length is unknown and may prove to be zero;
  // "Content-Length: 0" does not count.
  return parser_.chunked() || parser_.content_length().value_or(0) > 0;
}

bool RequestExchange::expectsContinue() const {
  return beast::iequals(parser_.get()[http::field::expect], "100-continue");
}

bool RequestExchange::isHead() const {
  return parser_.get().method() == http::verb::head;
}

bool RequestExchange::keepAlive() const {
  if (!parser_.get().keep_alive() || broken_ || owner_.Closing()) {
    return false;
  }
  // An unread body can be dropped to keep the connection when its length
  // is known and small, and the client is not waiting for "100 Continue"
  // before sending it.
  const auto length = parser_.content_length();
  // A body already read whole passes whatever its size. Of unread ones, 65536 bytes still keep the
  // connection and 65537 close it, as does a chunked body, which has no known length.
  return parser_.is_done() || (length && *length <= kDrainToKeep && !expectsContinue());
}

Result<std::string> RequestExchange::ReadBody(std::size_t limit) {
  // The body is moved out of the parser once read, so later calls must be served from this copy;
  // their `limit` is not applied to it.
  if (body_) {
    return *body_;
  }
  if (broken_) {
    return Fail("connection failed");
  }
  if (!parser_.is_done()) {
    if (parser_.content_length().value_or(0) > limit) {
      // The announced body stays unread on the socket. Setting broken_ makes the answer that
      // follows say the connection closes, so those bytes are not parsed as another request.
      broken_ = true;
      return Fail(std::string(kBodyTooLarge));
    }
    // The client may hold its body back until it gets this interim answer. It is sent only after
    // the length check, so an oversized body is not invited, and not once the final answer has
    // gone out.
    if (expectsContinue() && !responded_) {
      http::response<http::empty_body> proceed{http::status::continue_, 11};
      http::response_serializer<http::empty_body> serializer{proceed};
      if (!write(serializer, false)) {
        broken_ = true;
        return Fail("connection failed");
      }
    }
    // Catches what the length check above cannot: a chunked body that grows past the limit while
    // it is read.
    parser_.body_limit(limit);
    // One deadline is fixed for the whole body, so a client trickling bytes does not gain time
    // with each wait.
    const auto deadline = std::chrono::steady_clock::now() + limits_.Body;
    while (!parser_.is_done()) {
      // What has arrived is read from this thread; only an empty socket is
      // waited on, on the strand.
      beast::error_code ec;
      http::read_some(stream_.socket(), buffer_, parser_, ec);
      if (ec == net::error::would_block) {
        ec = AwaitOn(stream_.get_executor(), [&](auto done) {
               stream_.expires_at(deadline);
               http::async_read_some(stream_, buffer_, parser_, std::move(done));
             }).Error;
      }
      if (ec) {
        broken_ = true;
        return Fail(ec == http::error::body_limit ? std::string(kBodyTooLarge) : ec.message());
      }
    }
  }
  body_ = std::move(parser_.get().body());
  return *body_;
}

bool RequestExchange::claimAnswer() {
  if (responded_ || takenOver_) {
    return false;
  }
  responded_ = true;
  // Decided here, before the head is written, because it depends on how much of the body has been
  // read by now.
  keepAlive_ = keepAlive();
  return true;
}

void RequestExchange::Respond(Response response) {
  if (!claimAnswer()) {
    return;
  }
  const auto compressed = EncodeJsonAnswer(Header(), response.base(), response.body());
  // Moving the base takes only the header fields; the body stays in `response`, which outlives the
  // send, as the span sent does not own its bytes.
  send(std::move(response.base()), compressed ? *compressed : response.body());
}

void RequestExchange::RespondShared(Response head, const std::shared_ptr<const std::string>& body) {
  if (!claimAnswer()) {
    return;
  }
  // A null `body` is sent as an empty one. The shared string is viewed rather than copied, and the
  // caller's pointer keeps it alive during the send.
  const std::string_view bytes = body ? std::string_view(*body) : std::string_view();
  const auto compressed = EncodeJsonAnswer(Header(), head.base(), bytes);
  send(std::move(head.base()), compressed ? *compressed : bytes);
}

void RequestExchange::send(Response::header_type head, std::string_view body) {
  http::response<http::span_body<const char>> message{std::move(head)};
  message.body() = std::span<const char>(body.data(), body.size());
  // The version is set before keep_alive, which picks the Connection field according to it.
  message.version(11);
  message.keep_alive(keepAlive_);
  message.prepare_payload();
  http::response_serializer<http::span_body<const char>> serializer{message};
  // For HEAD only the header goes out, yet it carries the Content-Length of the body a GET would
  // get.
  if (!write(serializer, isHead())) {
    broken_ = true;
    keepAlive_ = false;
  }
}

Status RequestExchange::RespondStreamed(Response head, std::uint64_t contentLength,
                                        const std::function<Status(BodySink&)>& produce) {
  if (!claimAnswer()) {
    return Fail("request already answered");
  }
  http::response<http::empty_body> message{std::move(head.base())};
  message.version(11);
  message.keep_alive(keepAlive_);
  message.content_length(contentLength);
  http::response_serializer<http::empty_body> serializer{message};
  // The header goes out alone and the length set by hand stands, since the message's own body is
  // empty. For HEAD `produce` is not called at all.
  Status sent = write(serializer, true);
  if (sent && !isHead()) {
    StreamSink sink(*this, contentLength);
    sent = produce(sink);
    if (sent && sink.Left() > 0) {
      sent = Fail("streamed body shorter than announced");
    }
  }
  // The header has promised a length by now, so a short or failed body can be signalled only by
  // closing; otherwise the client would take the next response for the missing bytes.
  if (!sent) {
    broken_ = true;
    keepAlive_ = false;
  }
  return sent;
}

template <typename Serializer>
Status RequestExchange::write(Serializer& serializer, bool headerOnly) {
  serializer.split(headerOnly);
  const auto finished = [&] { return headerOnly ? serializer.is_header_done() : serializer.is_done(); };
  while (!finished()) {
    // What the socket takes at once is written from this thread; only a
    // full socket is waited on, on the strand, under the stall time-out.
    beast::error_code ec;
    http::write_some(stream_.socket(), serializer, ec);
    if (ec == net::error::would_block) {
      ec = AwaitOn(stream_.get_executor(), [&](auto done) {
             // The time-out restarts for each wait, so a slow client that keeps taking data is not
             // cut off.
             stream_.expires_after(limits_.WriteStall);
             http::async_write_some(stream_, serializer, std::move(done));
           }).Error;
    }
    if (ec) {
      return Fail(ec.message());
    }
  }
  return {};
}

Status RequestExchange::writeBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    beast::error_code ec;
    std::size_t written = stream_.socket().write_some(net::buffer(bytes.data(), bytes.size()), ec);
    if (ec == net::error::would_block) {
      const IoResult waited = AwaitOn(stream_.get_executor(), [&](auto done) {
        stream_.expires_after(limits_.WriteStall);
        stream_.async_write_some(net::buffer(bytes.data(), bytes.size()), std::move(done));
      });
      ec = waited.Error;
      written = waited.Bytes;
    }
    if (ec) {
      broken_ = true;
      return Fail(ec.message());
    }
    // A write may take only part of the bytes: if 3000 of 8000 went out, the loop goes on with the
    // remaining 5000.
    bytes.remove_prefix(written);
  }
  return {};
}

std::unique_ptr<WebSocket> RequestExchange::AcceptWebSocket() {
  const auto& request = parser_.get();
  // The origin is checked first, so a cross-origin request gets 403 even if it is no upgrade.
  if (!SameOrigin(request) || CrossSite(request)) {
    Respond(textResponse(HttpStatus::forbidden, "cross-origin WebSocket handshake refused"));
    return nullptr;
  }
  if (!beast::websocket::is_upgrade(request)) {
    Response res = textResponse(HttpStatus::upgrade_required, "this endpoint only speaks WebSocket");
    res.set(http::field::upgrade, "websocket");
    Respond(std::move(res));
    return nullptr;
  }
  // Claimed only now because the refusals above claim the answer themselves through Respond.
  if (!claimAnswer()) {
    return nullptr;
  }
  // The WebSocket owns the socket from here on, whether the handshake
  // succeeds or not; a failed handshake has answered itself.
  broken_ = true;
  keepAlive_ = false;
  auto ws = BeastWebSocket::Accept(owner_.ReleaseSocket(), request, limits_);
  if (ws == nullptr) {
    return nullptr;
  }
  takenOver_ = true;
  owner_.TakenOver();
  return ws;
}

bool RequestExchange::Finish() {
  if (takenOver_) {
    return false;
  }
  if (!responded_) {
    Respond(Response{HttpStatus::ok, 11});
  }
  // A body the handler left unread is drained here, since the next request starts right behind it;
  // if that fails, the connection is not reused.
  return keepAlive_ && (parser_.is_done() || ReadBody(kDrainToKeep).has_value());
}

void RequestExchange::Abandon() {
  if (!responded_ && !takenOver_) {
    // Set before Respond, so that claimAnswer sees it and the 500 announces the close. If an
    // answer had already begun, no second one is sent and the connection is only marked for
    // closing.
    broken_ = true;
    Respond(textResponse(HttpStatus::internal_server_error, "internal server error"));
  }
  broken_ = true;
  keepAlive_ = false;
}

}  // namespace marram::api
