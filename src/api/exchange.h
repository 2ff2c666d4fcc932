#pragma once

// One HTTP request as a handler sees it, and the handler role itself. The
// HTTP server (http_server.h) implements Exchange over a live connection;
// routers and guards (router.h, browser_guard.h) are Handlers that pass the
// exchange on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "common/bytes.h"
#include "common/error.h"

namespace marram::api {

// The request line and header fields (the body is read on demand).
using RequestHeader = boost::beast::http::request_header<>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using HttpStatus = boost::beast::http::status;

// The message of the error ReadBody returns for a body over its limit.
inline constexpr std::string_view kBodyTooLarge = "request body too large";

// A connection taken over for the WebSocket protocol after a successful
// handshake. From the handshake on, the client's messages are read and
// discarded on a thread of the connection's own until a read fails (the
// client closed, sent something invalid or a message over the read limit);
// ReadEnded is raised then. WriteTexts and Close are called by one thread, the
// one that accepted the connection.
class WebSocket {
 public:
  virtual ~WebSocket() = default;

  virtual std::stop_token ReadEnded() const = 0;

  // Writes text messages, one per element of `messages` and in order, and
  // waits until they are written. Fails when the connection failed or was
  // closed, or when `stop` is requested or the writes take longer than the
  // server's write time-out first (the connection is closed then).
  virtual Status WriteTexts(std::span<const std::string_view> messages, std::stop_token stop) = 0;
  Status WriteText(std::string_view message, std::stop_token stop) {
    return WriteTexts(std::span(&message, 1), std::move(stop));
  }

  // Closes the connection at once, without a closing handshake, and waits for
  // the reading to end. Idempotent; the destructor closes too.
  virtual void Close() = 0;
};

// Where a streamed response body goes (Exchange::RespondStreamed).
class BodySink {
 public:
  virtual ~BodySink() = default;

  // Sends `bytes` and waits until the connection has taken them. Fails when
  // the connection failed, a write made no progress for the server's write
  // time-out, or the bytes would go past the announced length; the producer
  // should give up and return the failure then.
  virtual Status Write(ByteView bytes) = 0;
};

// One request on a connection. Used by the thread serving the request only.
class Exchange {
 public:
  virtual ~Exchange() = default;

  virtual const RequestHeader& Header() const = 0;

  // Whether the request announces a body: a Content-Length above zero, or a
  // chunked body.
  virtual bool AnnouncesBody() const = 0;

  // Reads the whole body, at most `limit` bytes of it, within the server's
  // body time-out. A longer body fails with kBodyTooLarge, other failures
  // (the time-out included) with the transport's message; the connection is
  // closed after the response then. Reading again returns the same body.
  virtual Result<std::string> ReadBody(std::size_t limit) = 0;

  // Sends the response; the server fills in the protocol version,
  // Content-Length and Connection, and sends no body to a HEAD request. A
  // JSON body ("Content-Type: application/json...") of kGzipMinimum bytes
  // or more goes gzip-compressed when the request accepts that, and every
  // JSON answer says "Vary: Accept-Encoding". Answer at most once, with this
  // or another Respond form. A request answered with nothing gets 200 and
  // an empty body.
  virtual void Respond(Response response) = 0;

  // Like Respond with `head` carrying `body`, which is sent from where it
  // is, without a copy: for answers encoded once and shared, such as cached
  // listings. (By default: Respond with a copy.)
  virtual void RespondShared(Response head, const std::shared_ptr<const std::string>& body);

  // Sends `head` with a body of exactly `contentLength` bytes, which
  // `produce` writes to the sink piece by piece while it runs: the body
  // never has to be in memory whole. When `produce` fails, or returns having
  // written fewer bytes, the connection is closed and the client sees a
  // short body. A HEAD request gets the head only; `produce` is not called.
  // The body of `head` is ignored and not compressed. Returns the producer's
  // failure, the transport's, or success. (By default, for exchanges
  // without a connection: the body is collected and answered with Respond;
  // a failed or short one is answered 500 instead.)
  virtual Status RespondStreamed(Response head, std::uint64_t contentLength,
                                 const std::function<Status(BodySink&)>& produce);

  // Completes a WebSocket handshake on this request and takes the connection
  // over. A cross-origin handshake (an "Origin" whose host differs from the
  // request's "Host", or "Sec-Fetch-Site: cross-site") is answered 403, a
  // request that is not a WebSocket handshake 426, an invalid one 400; null
  // then. Afterwards nothing more is read from or written to the connection
  // as HTTP. The WebSocket is pinged when the client has been quiet for half
  // the server's WebSocket idle limit and closed when it stays quiet for the
  // whole of it.
  virtual std::unique_ptr<WebSocket> AcceptWebSocket() = 0;

  // Raised when the server is going away: at once for a taken-over
  // connection, at the shutdown deadline for a request still in progress.
  // (A WebSocket's client going away shows in ReadEnded.)
  virtual std::stop_token StopToken() const = 0;
};

// Serves requests. Called concurrently from the threads of the HTTP server;
// an implementation must be thread-safe.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void Serve(Exchange& exchange) = 0;
};

}  // namespace marram::api
