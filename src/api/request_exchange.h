#pragma once

// One request on a live connection, as the connection hands it to the
// handler (see Exchange). The handler's thread reads and writes the socket
// (non-blocking) itself as far as that needs no waiting; a wait runs on the
// connection's strand under the server's limits: the body within the body
// time-out, each piece of a response within the write-stall time-out.
//
// Used by the thread serving the request only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "api/exchange.h"
#include "api/limits.h"

namespace marram::api {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// What the connection tells the exchange, and learns from it.
class ExchangeOwner {
 public:
  virtual ~ExchangeOwner() = default;
  // Whether the connection closes after this request (the server is
  // shutting down).
  virtual bool Closing() = 0;
  // Hands the connection's socket over for a WebSocket handshake; nothing
  // more is read or written as HTTP afterwards.
  virtual boost::asio::ip::tcp::socket ReleaseSocket() = 0;
  // The handshake succeeded: the WebSocket has the connection.
  virtual void TakenOver() = 0;
};

class RequestExchange final : public Exchange {
 public:
  // The request whose head `parser` has read from `stream` (on its strand)
  // through `buffer`; all must outlive the exchange.
  RequestExchange(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
                  const Limits& limits, ExchangeOwner& owner, std::stop_token stop);

  const RequestHeader& Header() const override { return parser_.get(); }
  bool AnnouncesBody() const override;
  Result<std::string> ReadBody(std::size_t limit) override;
  void Respond(Response response) override;
  void RespondShared(Response head, const std::shared_ptr<const std::string>& body) override;
  Status RespondStreamed(Response head, std::uint64_t contentLength,
                         const std::function<Status(BodySink&)>& produce) override;
  std::unique_ptr<WebSocket> AcceptWebSocket() override;
  std::stop_token StopToken() const override { return stop_; }

  // After the handler: answers a request left unanswered and reads what is
  // left of a small body. Whether the connection may serve another request.
  bool Finish();
  // A handler failed unexpectedly: answers if nothing was, and marks the
  // connection for closing.
  void Abandon();
  // Whether the client may still be sending input of this request.
  bool InputLeft() const { return !parser_.is_done() || buffer_.size() > 0; }
  bool TakenOver() const { return takenOver_; }

 private:
  class StreamSink;

  bool expectsContinue() const;
  bool isHead() const;
  // Whether the connection can serve another request after the answer.
  bool keepAlive() const;
  // Claims the one answer; false when there was one already.
  bool claimAnswer();
  // Sends `head` (whose version, Content-Length and Connection are filled
  // in here) with `body`.
  void send(Response::header_type head, std::string_view body);
  // Writes the message of `serializer`, or its header only, piece by piece.
  template <typename Serializer>
  Status write(Serializer& serializer, bool headerOnly);
  Status writeBytes(std::string_view bytes);

  boost::beast::tcp_stream& stream_;
  boost::beast::flat_buffer& buffer_;
  RequestParser& parser_;
  const Limits& limits_;
  ExchangeOwner& owner_;
  const std::stop_token stop_;
  std::optional<std::string> body_;
  bool responded_ = false;
  bool keepAlive_ = false;
  bool broken_ = false;
  bool takenOver_ = false;
};

}  // namespace marram::api
