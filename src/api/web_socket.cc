#include "api/web_socket.h"

#include <condition_variable>
#include <mutex>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace marram::api {

namespace net = boost::asio;
namespace beast = boost::beast;

std::unique_ptr<BeastWebSocket> BeastWebSocket::Accept(net::ip::tcp::socket& socket, net::io_context& context,
                                                       const beast::http::request<beast::http::string_body>& request,
                                                       beast::error_code& error) {
  auto ws = std::make_unique<BeastWebSocket>(PassKey{}, socket, context);
  ws->ws_.accept(request, error);
  if (error) {
    return nullptr;
  }
  ws->ws_.read_message_max(kReadLimit);
  // The first read is started before the context runs, so that the stream is
  // only ever touched by the context's thread afterwards.
  ws->readNext();
  ws->reader_ = std::jthread([&context] { context.run(); });
  return ws;
}

BeastWebSocket::BeastWebSocket(PassKey, net::ip::tcp::socket& socket, net::io_context& context)
    : ws_(socket), context_(context), work_(net::make_work_guard(context)) {}

BeastWebSocket::~BeastWebSocket() {
  Close();
}

void BeastWebSocket::readNext() {
  ws_.async_read(discard_, [this](beast::error_code ec, std::size_t) {
    if (ec) {
      readEnded_.request_stop();
      return;
    }
    discard_.clear();
    readNext();
  });
}

void BeastWebSocket::closeSocket() {
  beast::error_code ignored;
  ws_.next_layer().close(ignored);
}

Status BeastWebSocket::WriteText(std::string_view message, std::stop_token stop) {
  if (closed_) {
    return Fail("websocket is closed");
  }
  std::mutex mu;
  std::condition_variable_any written;
  bool done = false;
  beast::error_code result;
  net::post(context_, [&] {
    ws_.text(true);
    ws_.async_write(net::buffer(message.data(), message.size()), [&](beast::error_code ec, std::size_t) {
      {
        std::lock_guard lock(mu);
        result = ec;
        done = true;
      }
      written.notify_one();
    });
  });
  std::unique_lock lock(mu);
  if (!written.wait(lock, stop, [&] { return done; })) {
    // Closing the socket fails the write at once; it must end before the
    // message and this frame's state go.
    net::post(context_, [this] { closeSocket(); });
    written.wait(lock, [&] { return done; });
  }
  if (result) {
    return Fail(result.message());
  }
  return {};
}

void BeastWebSocket::Close() {
  if (closed_) {
    return;
  }
  closed_ = true;
  // Without a reader (the handshake failed) the socket stays as it is: the
  // connection answers and closes it.
  if (reader_.joinable()) {
    net::post(context_, [this] { closeSocket(); });
  }
  work_.reset();
  if (reader_.joinable()) {
    reader_.join();
  }
}

}  // namespace marram::api
