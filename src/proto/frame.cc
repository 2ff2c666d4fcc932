#include "proto/frame.h"

#include <algorithm>
#include <cstring>

#include "proto/crc.h"
#include "proto/wire.h"

namespace marram::proto {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
// A buffer grown past this by one large piece is given back once the piece
// has been consumed.
constexpr std::size_t kMaxIdleCapacity = std::size_t{64} * 1024;

// The position of the first sync pair at or after `from`, or kNotFound.
std::size_t FindSyncPair(ByteView data, std::size_t from) {
  const std::uint8_t* const begin = data.data();
  const std::uint8_t* const end = begin + data.size();
  for (const std::uint8_t* at = begin + from; end - at >= 2; ++at) {
    at = static_cast<const std::uint8_t*>(std::memchr(at, kSync1, static_cast<std::size_t>(end - at - 1)));
    if (at == nullptr) {
      return kNotFound;
    }
    if (at[1] == kSync2) {
      return static_cast<std::size_t>(at - begin);
    }
  }
  return kNotFound;
}

}  // namespace

namespace wire {

FrameWriter::FrameWriter(std::uint8_t type, std::size_t payloadSizeHint) {
  frame_.reserve(payloadSizeHint + kFrameOverhead);
  U8(kSync1).U8(kSync2).U8(kFrameVersion).U8(type).LE<std::uint16_t>(0);
}

Bytes FrameWriter::Finish() {
  const std::size_t payloadSize = frame_.size() - kFrameHeaderSize;
  frame_[4] = static_cast<std::uint8_t>(payloadSize);
  frame_[5] = static_cast<std::uint8_t>(payloadSize >> 8);
  LE(Crc16(ByteView(frame_).subspan(2)));
  return std::move(frame_);
}

}  // namespace wire

Bytes Encode(std::uint8_t type, ByteView payload) {
  return wire::FrameWriter(type, payload.size()).Append(payload).Finish();
}

std::vector<Frame> StreamDecoder::Feed(ByteView bytes) {
  std::vector<Frame> frames;
  Feed(bytes, [&frames](std::uint8_t type, ByteView payload) {
    frames.push_back(Frame{type, Bytes(payload.begin(), payload.end())});
  });
  return frames;
}

void StreamDecoder::append(ByteView bytes) {
  // Compact only once the consumed prefix is at least as long as what is
  // kept, so each byte is moved a bounded number of times.
  const std::size_t kept = Buffered();
  if (head_ > 0 && head_ >= kept) {
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(head_), buf_.end(), buf_.begin());
    buf_.resize(kept);
    head_ = 0;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

bool StreamDecoder::next(FrameView& frame) {
  const ByteView data(buf_);
  const auto stopAt = [&](std::size_t keepFrom) {
    head_ = keepFrom;
    if (buf_.capacity() > kMaxIdleCapacity) {
      buf_ = Bytes(data.begin() + static_cast<std::ptrdiff_t>(keepFrom), data.end());
      head_ = 0;
    }
  };

  std::size_t scan = head_;
  while (true) {
    const std::size_t p = FindSyncPair(data, scan);
    if (p == kNotFound) {
      // Keep a last byte: it may be the first sync byte of the next frame.
      stopAt(data.empty() ? 0 : std::max(scan, data.size() - 1));
      return false;
    }
    const std::size_t available = data.size() - p;
    if (available < kFrameHeaderSize) {
      stopAt(p);
      return false;
    }
    if (data[p + 2] != kFrameVersion) {
      scan = p + 1;
      continue;
    }
    const std::size_t payloadSize = wire::LoadLE<std::uint16_t>(data, p + 4);
    if (payloadSize > kMaxPayloadSize) {
      scan = p + 1;
      continue;
    }
    if (available < payloadSize + kFrameOverhead) {
      stopAt(p);
      return false;
    }
    const std::uint16_t crc = wire::LoadLE<std::uint16_t>(data, p + kFrameHeaderSize + payloadSize);
    if (Crc16(data.subspan(p + 2, payloadSize + 4)) != crc) {
      scan = p + 1;
      continue;
    }
    head_ = p + payloadSize + kFrameOverhead;
    frame = FrameView{data[p + 3], data.subspan(p + kFrameHeaderSize, payloadSize)};
    return true;
  }
}

}  // namespace marram::proto
