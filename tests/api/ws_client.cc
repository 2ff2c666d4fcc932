/*
 * Runs Beast's asynchronous WebSocket operations as blocking calls, each bounded by a deadline.
 * Connect opens a loopback socket, sets the options that must precede the handshake, and hands
 * over the client only once the handshake succeeds. Reads, writes, pings and closing all pass
 * through await, which drives the client's own I/O context on the calling thread. Nothing runs
 * between calls, so pongs are counted only while an operation is reading.
 */
#include "ws_client.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace marram::api::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

WsClient::WsClient(PassKey) : ws_(context_) {}

template <typename Start>
beast::error_code WsClient::await(Start&& start) {
  beast::error_code result;
  bool done = false;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  // A context that has run out of work stays stopped, and without a restart the next run would
  // return at once.
  context_.restart();
  context_.run_for(kDeadline);
  if (!done) {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
    context_.restart();
    // Closing the socket makes the pending operation finish with an error. This second run lets
    // its handler be called before returning, because the handler writes to local variables of
    // this function.
    context_.run();
  }
  return result;
}

WsClient::Outcome WsClient::Connect(std::uint16_t port, std::string_view path, const Options& options) {
  Outcome outcome;
  auto client = std::make_unique<WsClient>(PassKey{});
  tcp::socket& socket = client->ws_.next_layer();
  beast::error_code ec;
  // Opened by hand so that the receive buffer can be set before connecting, when TCP settles its
  // window scaling.
  socket.open(tcp::v4(), ec);
  if (options.ReceiveBufferSize > 0) {
    socket.set_option(net::socket_base::receive_buffer_size(options.ReceiveBufferSize), ec);
  }
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) {
    outcome.Error = ec.message();
    return outcome;
  }
  client->ws_.set_option(websocket::stream_base::decorator([options](websocket::request_type& req) {
    if (!options.Origin.empty()) {
      req.set(beast::http::field::origin, options.Origin);
    }
    if (!options.FetchSite.empty()) {
      req.set("Sec-Fetch-Site", options.FetchSite);
    }
  }));
  // The counter's address stays valid when the client is handed over, since only the unique_ptr
  // moves and not the object.
  client->ws_.control_callback([pongs = &client->pongs_](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) {
      ++*pongs;
    }
  });
  websocket::response_type response;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ec = client->await([&](auto handler) { client->ws_.async_handshake(response, host, path, std::move(handler)); });
  if (ec) {
    outcome.RefusedStatus = response.result_int() == 101 ? 0 : response.result_int();
    outcome.Error = ec.message();
    return outcome;
  }
  outcome.Client = std::move(client);
  return outcome;
}

std::optional<std::string> WsClient::Read() {
  buffer_.clear();
  if (await([&](auto handler) { ws_.async_read(buffer_, std::move(handler)); })) {
    return std::nullopt;
  }
  return beast::buffers_to_string(buffer_.data());
}

bool WsClient::Write(std::string_view text) {
  ws_.text(true);
  // The buffer only refers to the text, which is enough because await does not return before the
  // write has ended.
  return !await([&](auto handler) { ws_.async_write(net::buffer(text.data(), text.size()), std::move(handler)); });
}

bool WsClient::Ping() {
  return !await([&](auto handler) { ws_.async_ping({}, std::move(handler)); });
}

bool WsClient::CloseHandshake() {
  return !await([&](auto handler) { ws_.async_close(websocket::close_code::normal, std::move(handler)); });
}

}  // namespace marram::api::testing
