/*
 * Sends requests with Boost.Beast and makes its asynchronous calls look synchronous: each
 * operation is started with a handler that stores its result in locals, then run() drives the
 * context until that handler has been called. Requests go through connect(), which keeps using an
 * open stream, while the raw variants drop the old stream first to get a fresh one. Parsed replies
 * all come from readReply(), which keeps surplus bytes in buffer_ for the next reply on the same
 * connection. After a transport error stream_ is empty by the time the call returns, so the next
 * request reconnects.
 */
#include "http_client.h"

#include <array>
#include <cctype>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace marram::api::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

HttpClient::HttpClient(std::uint16_t port) : port_(port) {}

// An open socket on this side says nothing about the peer: a server that has closed an idle
// connection is noticed only by the write or read that follows.
bool HttpClient::connect(std::string& error) {
  if (stream_ && stream_->socket().is_open()) {
    return true;
  }
  stream_.emplace(context_);
  // Bytes left over from the previous connection would otherwise be parsed as the start of the
  // first reply on this one.
  buffer_.clear();
  // Counted before the outcome is known, so failed attempts count too; reuse of an open stream
  // does not.
  ++connects_;
  beast::error_code ec;
  stream_->expires_after(kDeadline);
  stream_->async_connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port_),
                         [&](beast::error_code e) { ec = e; });
  run();
  if (ec) {
    error = ec.message();
    stream_.reset();
    return false;
  }
  return true;
}

void HttpClient::run() {
  // A context that has run out of work stays stopped, and without restart() the next run() would
  // return at once with the handler not called.
  context_.restart();
  context_.run();
}

HttpReply HttpClient::Do(std::string_view method, std::string_view target, std::string_view body,
                         const HeaderList& headers) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  for (const auto& [name, value] : headers) {
    req.set(name, value);
  }
  // Without a body prepare_payload() is skipped, so a body-less POST carries no Content-Length at
  // all, not even a zero.
  if (!body.empty()) {
    req.body() = std::string(body);
    req.prepare_payload();
  }
  HttpReply reply;
  if (!connect(reply.Error)) {
    return reply;
  }
  beast::error_code ec;
  stream_->expires_after(kDeadline);
  http::async_write(*stream_, req, [&](beast::error_code e, std::size_t) { ec = e; });
  run();
  if (ec) {
    reply.Error = ec.message();
    stream_.reset();
    return reply;
  }
  return readReply(method == "HEAD");
}

HttpReply HttpClient::Post(std::string_view target, std::string_view body) {
  if (body.empty()) {
    return Do("POST", target);
  }
  return Do("POST", target, body, {{"Content-Type", "application/json"}});
}

HttpReply HttpClient::Upload(std::string_view target, std::string_view image) {
  return Do("POST", target, image, {{"Content-Type", "application/octet-stream"}});
}

HttpReply HttpClient::Raw(std::string_view bytes, bool headRequest) {
  stream_.reset();
  HttpReply reply;
  if (!connect(reply.Error)) {
    return reply;
  }
  beast::error_code ec;
  stream_->expires_after(kDeadline);
  net::async_write(*stream_, net::buffer(bytes.data(), bytes.size()),
                   [&](beast::error_code e, std::size_t) { ec = e; });
  run();
  if (ec) {
    reply.Error = ec.message();
    stream_.reset();
    return reply;
  }
  return readReply(headRequest);
}

std::string HttpClient::RawUntilClosed(std::string_view bytes) {
  stream_.reset();
  std::string error;
  if (!connect(error)) {
    return {};
  }
  beast::error_code ec;
  // This one deadline spans the write and all the reads below, since the loop does not renew it.
  stream_->expires_after(kDeadline);
  net::async_write(*stream_, net::buffer(bytes.data(), bytes.size()),
                   [&](beast::error_code e, std::size_t) { ec = e; });
  run();
  // A server that refuses the request may close before taking all of it;
  // what it answered is still there to read.
  ec = {};
  std::string received;
  std::array<char, 4096> chunk{};
  // End of stream and an expired deadline both end the loop, so a time-out returns whatever had
  // arrived by then.
  while (!ec) {
    std::size_t n = 0;
    stream_->async_read_some(net::buffer(chunk), [&](beast::error_code e, std::size_t read) {
      ec = e;
      n = read;
    });
    run();
    received.append(chunk.data(), n);
  }
  stream_.reset();
  return received;
}

HttpReply HttpClient::readReply(bool headRequest) {
  HttpReply reply;
  std::optional<http::response_parser<http::string_body>> parser;
  // Interim answers ("100 Continue") come before the final one.
  do {
    // A parser takes a single message, so each interim answer needs a new one.
    parser.emplace();
    // Lifts Beast's default cap on response bodies.
    parser->body_limit(boost::none);
    // The reply to HEAD may announce a length, but no body follows; without skip the read would
    // wait for one.
    parser->skip(headRequest);
    beast::error_code ec;
    stream_->expires_after(kDeadline);
    http::async_read(*stream_, buffer_, *parser, [&](beast::error_code e, std::size_t) { ec = e; });
    run();
    if (ec) {
      reply.Error = ec.message();
      stream_.reset();
      return reply;
    }
  } while (parser->get().result_int() / 100 == 1);
  const auto& res = parser->get();
  reply.Status = res.result_int();
  for (const auto& field : res) {
    std::string name(field.name_string());
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // When a header is repeated, the last value replaces the earlier ones.
    reply.Headers[name] = std::string(field.value());
  }
  reply.Body = res.body();
  if (!res.keep_alive()) {
    stream_.reset();
  }
  return reply;
}

}  // namespace marram::api::testing
