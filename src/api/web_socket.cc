#include "api/web_socket.h"

#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "api/blocking_io.h"
#include "api/gathering_socket.h"
#include "common/signal.h"

namespace marram::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// The messages of one WriteTexts call, queued as frames on the strand and
// sent together; the caller waits for `done`.
struct Batch {
  std::span<const std::string_view> messages;
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  beast::error_code result;

  void finish(beast::error_code ec) {
    {
      std::lock_guard lock(mu);
      result = ec;
      done = true;
    }
    cv.notify_all();
  }
};

}  // namespace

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

  // Queues the batch's messages behind whatever the protocol stream wrote
  // before; finishes the batch once they went out. A stream that began
  // closing takes no more messages. On the strand.
  static void writeBatch(const std::shared_ptr<Session>& self, const std::shared_ptr<Batch>& batch) {
    if (!self->ws.is_open()) {
      batch->finish(websocket::error::closed);
      return;
    }
    self->ws.next_layer().AppendTexts(batch->messages, [self, batch](beast::error_code ec) { batch->finish(ec); });
  }

  websocket::stream<GatheringSocket> ws;
  beast::flat_buffer discard;
  std::stop_source readEnded;
};

std::unique_ptr<BeastWebSocket> BeastWebSocket::Accept(net::ip::tcp::socket socket,
                                                       const beast::http::request<beast::http::string_body>& request,
                                                       const Limits& limits) {
  auto session = std::make_shared<Session>(std::move(socket));
  session->ws.next_layer().SetOwner(session);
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
    session_->ws.next_layer().next_layer().close(ec);
    done(ec);
  });
}

Status BeastWebSocket::WriteTexts(std::span<const std::string_view> messages, std::stop_token stop) {
  if (closed_) {
    return Fail("websocket is closed");
  }
  const auto batch = std::make_shared<Batch>();
  batch->messages = messages;
  net::dispatch(session_->ws.get_executor(), [session = session_, batch] { Session::writeBatch(session, batch); });
  std::unique_lock lock(batch->mu);
  const auto deadline = std::chrono::steady_clock::now() + writeStall_;
  if (!batch->cv.wait_until(lock, stop, deadline, [&] { return batch->done; })) {
    // A stalled client or a stop: closing the socket fails the write under
    // way at once, and the writes must end before `messages` go.
    lock.unlock();
    closeSocket();
    lock.lock();
    batch->cv.wait(lock, [&] { return batch->done; });
  }
  if (batch->result) {
    return Fail(batch->result.message());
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
