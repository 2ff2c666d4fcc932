#include "api/web_socket.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "api/blocking_io.h"
#include "common/signal.h"

namespace marram::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct BeastWebSocket::Session : std::enable_shared_from_this<Session> {
  explicit Session(net::ip::tcp::socket socket) : ws(std::move(socket)) {}

  // Reads and drops messages until a read fails. On the strand.
  void readNext() {
    ws.async_read(discard, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->readEnded.request_stop();
        return;
      }
      self->discard.clear();
      self->readNext();
    });
  }

  websocket::stream<net::ip::tcp::socket> ws;
  beast::flat_buffer discard;
  std::stop_source readEnded;
};

std::unique_ptr<BeastWebSocket> BeastWebSocket::Accept(net::ip::tcp::socket socket,
                                                       const beast::http::request<beast::http::string_body>& request,
                                                       const Limits& limits) {
  auto session = std::make_shared<Session>(std::move(socket));
  session->ws.set_option(websocket::stream_base::timeout{
      .handshake_timeout = limits.WriteStall, .idle_timeout = limits.WebSocketIdle, .keep_alive_pings = true});
  session->ws.read_message_max(kReadLimit);
  const IoResult handshake =
      AwaitOn(session->ws.get_executor(), [&](auto done) { session->ws.async_accept(request, std::move(done)); });
  if (handshake.Error) {
    return nullptr;
  }
  net::dispatch(session->ws.get_executor(), [session] { session->readNext(); });
  return std::make_unique<BeastWebSocket>(PassKey{}, std::move(session), limits.WriteStall);
}

BeastWebSocket::BeastWebSocket(PassKey, std::shared_ptr<Session> session, std::chrono::milliseconds writeStall)
    : session_(std::move(session)), writeStall_(writeStall) {}

BeastWebSocket::~BeastWebSocket() {
  Close();
}

std::stop_token BeastWebSocket::ReadEnded() const {
  return session_->readEnded.get_token();
}

void BeastWebSocket::closeSocket() {
  AwaitOn(session_->ws.get_executor(), [this](auto done) {
    beast::error_code ec;
    session_->ws.next_layer().close(ec);
    done(ec);
  });
}

Status BeastWebSocket::WriteText(std::string_view message, std::stop_token stop) {
  if (closed_) {
    return Fail("websocket is closed");
  }
  struct Written {
    std::mutex mu;
    std::condition_variable_any cv;
    bool done = false;
    beast::error_code result;
  };
  const auto written = std::make_shared<Written>();
  net::dispatch(session_->ws.get_executor(), [session = session_, message, written] {
    session->ws.text(true);
    session->ws.async_write(net::buffer(message.data(), message.size()), [written](beast::error_code ec, std::size_t) {
      {
        std::lock_guard lock(written->mu);
        written->result = ec;
        written->done = true;
      }
      written->cv.notify_all();
    });
  });
  std::unique_lock lock(written->mu);
  const auto deadline = std::chrono::steady_clock::now() + writeStall_;
  if (!written->cv.wait_until(lock, stop, deadline, [&] { return written->done; })) {
    // A stalled client or a stop: closing the socket fails the write at
    // once, and it must end before `message` goes.
    lock.unlock();
    closeSocket();
    lock.lock();
    written->cv.wait(lock, [&] { return written->done; });
  }
  if (written->result) {
    return Fail(written->result.message());
  }
  return {};
}

void BeastWebSocket::Close() {
  if (closed_) {
    return;
  }
  closed_ = true;
  closeSocket();
  OneShot ended;
  const std::stop_callback onEnd(session_->readEnded.get_token(), [&ended] { ended.Raise(); });
  ended.Wait();
}

}  // namespace marram::api
