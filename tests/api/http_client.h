#pragma once

// A small HTTP/1.1 client for tests: one keep-alive connection to a local
// port, reopened when the server closes it. Every operation gives up after
// a deadline, so a misbehaving server fails the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace marram::api::testing {

struct HttpReply {
  unsigned Status = 0;
  // Header names in lower case.
  std::map<std::string, std::string> Headers;
  std::string Body;
  // The transport's error when there was no reply.
  std::string Error;

  std::string Header(const std::string& lowerName) const {
    const auto it = Headers.find(lowerName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port);

  // Sends one request. "Host" is 127.0.0.1 with the port unless `headers`
  // names one; a body gets its Content-Length. The whole request is
  // written before the reply is read.
  HttpReply Do(std::string_view method, std::string_view target, std::string_view body = {},
               const HeaderList& headers = {});
  HttpReply Get(std::string_view target) { return Do("GET", target); }
  // A JSON body, sent as "application/json" (a body-less POST names no
  // type, as the dashboard's do not).
  HttpReply Post(std::string_view target, std::string_view body = {});
  // A firmware image, sent as "application/octet-stream".
  HttpReply Upload(std::string_view target, std::string_view image);
  HttpReply Delete(std::string_view target) { return Do("DELETE", target); }

  // Writes `bytes` as they are on a fresh connection and reads one reply.
  HttpReply Raw(std::string_view bytes, bool headRequest = false);
  // Writes `bytes` as they are on a fresh connection and returns all the
  // server sends until it closes the connection.
  std::string RawUntilClosed(std::string_view bytes);

  // How many connections the client has opened so far.
  int Connects() const { return connects_; }

 private:
  bool connect(std::string& error);
  HttpReply readReply(bool headRequest);
  // Runs the I/O context until the started operation completes or the
  // deadline passes (the connection is closed then).
  void run();

  static constexpr std::chrono::seconds kDeadline{20};

  const std::uint16_t port_;
  boost::asio::io_context context_;
  std::optional<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
  int connects_ = 0;
};

}  // namespace marram::api::testing
