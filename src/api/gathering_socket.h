#pragma once

// The TCP socket under a push stream's WebSocket, with every write queued:
// the protocol stream's own writes (pings, the answers to the client's pings,
// closing frames) are appended to the queue and complete at once, and a
// batch of text messages is appended as whole frames in one go
// (AppendTexts). The queue leaves by one write at a time, each carrying all
// that waited, so a batch costs as few system calls as the socket allows and
// the bytes of two writes never interleave.
//
// Not thread-safe: every operation runs on the socket's executor, the
// connection's strand.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace marram::api {

// Appends `text` to `out` as one unmasked, unfragmented WebSocket text frame,
// as a server sends it.
void AppendTextFrame(std::vector<char>& out, std::string_view text);

class GatheringSocket {
 public:
  using next_layer_type = boost::asio::ip::tcp::socket;
  using executor_type = next_layer_type::executor_type;
  // Told how sending ended: no error once everything queued went out.
  using SentFn = std::function<void(boost::beast::error_code)>;

  explicit GatheringSocket(next_layer_type socket) : socket_(std::move(socket)) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  next_layer_type& next_layer() noexcept { return socket_; }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return socket_.async_read_some(buffers, std::forward<Token>(token));
  }

  // The protocol stream's writes: queued, and complete at once.
  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& data) {
          const std::size_t size = boost::asio::buffer_size(data);
          const std::size_t at = queued_.size();
          queued_.resize(at + size);
          boost::asio::buffer_copy(boost::asio::buffer(queued_.data() + at, size), data);
          queuedTotal_ += size;
          send();
          const auto executor = boost::asio::get_associated_executor(handler, socket_.get_executor());
          boost::asio::post(executor,
                            boost::beast::bind_front_handler(std::move(handler), boost::beast::error_code{}, size));
        },
        token, buffers);
  }

  // Queues the texts as text frames, in order; `sent` once they and
  // everything queued before them went out, or at the first failure (what
  // is still queued then is dropped).
  void AppendTexts(std::span<const std::string_view> texts, SentFn sent);

  // Calls `sent` once everything queued so far went out, or at once when
  // nothing is queued.
  void AfterSent(SentFn sent);

  // What owns the socket, kept alive by each write under way so that its
  // completion never finds the socket gone.
  void SetOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

 private:
  // Starts a write of everything queued, unless one is under way.
  void send();
  // A write ended: tells the batches it completed, or every batch of the
  // failure.
  void written(boost::beast::error_code ec, std::size_t bytes);

  next_layer_type socket_;
  std::weak_ptr<void> owner_;
  std::vector<char> queued_;
  std::vector<char> sending_;  // the bytes of the write under way
  bool writing_ = false;
  // Bytes ever queued, and ever written.
  std::uint64_t queuedTotal_ = 0;
  std::uint64_t writtenTotal_ = 0;
  // Batches waiting for their bytes to go out, each with the value of
  // queuedTotal_ that marks its end.
  std::deque<std::pair<std::uint64_t, SentFn>> waiting_;
};

// The end of a WebSocket connection over the queue is the end of its TCP
// socket, once everything queued went out: the closing frame that answers
// the client's must reach it before the socket is shut.
inline void teardown(boost::beast::role_type role, GatheringSocket& socket, boost::beast::error_code& ec) {
  boost::beast::websocket::teardown(role, socket.next_layer(), ec);
}

template <typename TeardownHandler>
void async_teardown(boost::beast::role_type role, GatheringSocket& socket, TeardownHandler&& handler) {
  auto held = std::make_shared<std::decay_t<TeardownHandler>>(std::forward<TeardownHandler>(handler));
  socket.AfterSent([role, &socket, held](boost::beast::error_code) {
    boost::beast::websocket::async_teardown(role, socket.next_layer(), std::move(*held));
  });
}

}  // namespace marram::api
