/*
 * Builds WebSocket text frames and drives the write queue. New bytes gather in queued_ while
 * sending_ is being written; send swaps the two and starts a write, and written calls back the
 * batches that are done, then send again for what arrived meanwhile. Batches are marked by running
 * byte totals, so one write can complete several.
 */
#include "api/gathering_socket.h"

#include <boost/asio/write.hpp>

namespace marram::api {

namespace {

constexpr char kFinalTextFrame = '\x81';
// Payload lengths up to 125 fit the frame's second byte; 126 announces a
// 16-bit length and 127 a 64-bit one, in network byte order.
constexpr std::size_t kShortLengthMax = 125;
constexpr std::uint8_t kLength16 = 126;
constexpr std::uint8_t kLength64 = 127;

void appendBigEndian(std::vector<char>& out, std::uint64_t value, std::size_t bytes) {
  // Testing before the decrement lets the unsigned index end at zero: 300 in two bytes gives 0x01,
  // then 0x2C.
  for (std::size_t i = bytes; i-- > 0;) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

void AppendTextFrame(std::vector<char>& out, std::string_view text) {
  out.push_back(kFinalTextFrame);
  const std::uint64_t size = text.size();
  if (size <= kShortLengthMax) {
    out.push_back(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    out.push_back(static_cast<char>(kLength16));
    appendBigEndian(out, size, 2);
  } else {
    out.push_back(static_cast<char>(kLength64));
    appendBigEndian(out, size, 8);
  }
  out.insert(out.end(), text.begin(), text.end());
}

void GatheringSocket::AppendTexts(std::span<const std::string_view> texts, SentFn sent) {
  const std::size_t before = queued_.size();
  for (const std::string_view text : texts) {
    AppendTextFrame(queued_, text);
  }
  queuedTotal_ += queued_.size() - before;
  // The mark is the total including this batch: batches of 10 and 20 bytes on a fresh socket wait
  // for 10 and 30.
  waiting_.emplace_back(queuedTotal_, std::move(sent));
  send();
}

void GatheringSocket::AfterSent(SentFn sent) {
  if (waiting_.empty() && !writing_ && queued_.empty()) {
    sent({});
    return;
  }
  waiting_.emplace_back(queuedTotal_, std::move(sent));
}

void GatheringSocket::send() {
  if (writing_ || queued_.empty()) {
    return;
  }
  writing_ = true;
  // async_write needs its buffer unchanged until it completes, so later appends go to the other
  // vector.
  sending_.swap(queued_);
  queued_.clear();
  boost::asio::async_write(
      socket_, boost::asio::buffer(sending_),
      [this, owner = owner_.lock()](boost::beast::error_code ec, std::size_t bytes) { written(ec, bytes); });
}

void GatheringSocket::written(boost::beast::error_code ec, std::size_t bytes) {
  writing_ = false;
  sending_.clear();
  writtenTotal_ += bytes;
  if (ec) {
    queued_.clear();
    // Counts the dropped bytes as written, which brings every waiting mark within reach, so all
    // batches are told of the failure.
    writtenTotal_ = queuedTotal_;
  }
  while (!waiting_.empty() && waiting_.front().first <= writtenTotal_) {
    // Taken off the queue before the call, because the callback may queue more texts itself.
    const SentFn done = std::move(waiting_.front().second);
    waiting_.pop_front();
    done(ec);
  }
  send();
}

}  // namespace marram::api
