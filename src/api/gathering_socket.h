#pragma once

// A TCP socket whose writes can be gathered and sent together, the layer
// under a push stream's WebSocket. While a batch is gathered every write
// (the batch's messages, and any ping, pong or closing frame the protocol
// stream makes meanwhile) is appended to a buffer and completes at once;
// Flush then sends the lot with as few system calls as the socket allows,
// where one write per message would cost a call and a wake-up of the reader
// each. Writes made while a flush is under way are held as well and go out
// behind it, so the bytes of two writes never interleave. Outside a batch
// writes go straight to the socket.
//
// Not thread-safe: every operation runs on the socket's executor, the
// connection's strand.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace marram::api {

class GatheringSocket {
 public:
  using next_layer_type = boost::asio::ip::tcp::socket;
  using executor_type = next_layer_type::executor_type;
  // Told how the flush ended: no error once every held byte went out.
  using FlushDone = std::function<void(boost::beast::error_code)>;

  explicit GatheringSocket(next_layer_type socket) : socket_(std::move(socket)) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  next_layer_type& next_layer() noexcept { return socket_; }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return socket_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& data) {
          if (!gathering_ && !flushing_) {
            socket_.async_write_some(data, std::move(handler));
            return;
          }
          const std::size_t size = boost::asio::buffer_size(data);
          const std::size_t at = held_.size();
          held_.resize(at + size);
          boost::asio::buffer_copy(boost::asio::buffer(held_.data() + at, size), data);
          const auto executor = boost::asio::get_associated_executor(handler, socket_.get_executor());
          boost::asio::post(executor,
                            boost::beast::bind_front_handler(std::move(handler), boost::beast::error_code{}, size));
        },
        token, buffers);
  }

  // Starts a batch: writes are held from now on.
  void Gather() { gathering_ = true; }

  // Ends the batch and sends what was held, and whatever is written while
  // that goes out; then `done`. A failure drops what is still held.
  void Flush(FlushDone done) {
    gathering_ = false;
    flushing_ = true;
    sendHeld(std::move(done));
  }

 private:
  void sendHeld(FlushDone done) {
    if (held_.empty()) {
      flushing_ = false;
      done({});
      return;
    }
    sending_.swap(held_);
    held_.clear();
    boost::asio::async_write(socket_, boost::asio::buffer(sending_),
                             [this, done = std::move(done)](boost::beast::error_code ec, std::size_t) mutable {
                               sending_.clear();
                               if (ec) {
                                 held_.clear();
                                 flushing_ = false;
                                 done(ec);
                                 return;
                               }
                               sendHeld(std::move(done));
                             });
  }

  next_layer_type socket_;
  std::vector<char> held_;
  std::vector<char> sending_;  // the bytes of the write under way
  bool gathering_ = false;
  bool flushing_ = false;
};

// The end of a WebSocket connection over the gathering layer is the end of
// its TCP socket. Bytes still held when the stream tears down (a closing
// frame answered in the middle of a batch) are lost with the connection.
inline void teardown(boost::beast::role_type role, GatheringSocket& socket, boost::beast::error_code& ec) {
  boost::beast::websocket::teardown(role, socket.next_layer(), ec);
}

template <typename TeardownHandler>
void async_teardown(boost::beast::role_type role, GatheringSocket& socket, TeardownHandler&& handler) {
  boost::beast::websocket::async_teardown(role, socket.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace marram::api
