// Differential check of the stream decoder: the input, fed in pieces whose
// sizes the input itself chooses, must give exactly the frames it gives fed
// whole, with the held-back bytes bounded after every piece.
//
// Input: one byte n, then n piece sizes (one byte each, 0 meaning 1), then
// the stream. The piece sizes repeat until the stream is used up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "proto/frame.h"

namespace {

using marram::ByteView;
using marram::proto::Frame;
using marram::proto::kMaxFrameSize;
using marram::proto::StreamDecoder;

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  if (input.empty()) {
    return 0;
  }
  const std::size_t scheduleSize = std::min<std::size_t>(input[0], input.size() - 1);
  const ByteView schedule = input.subspan(1, scheduleSize);
  const ByteView stream = input.subspan(1 + scheduleSize);

  const std::vector<Frame> whole = StreamDecoder().Feed(stream);

  StreamDecoder decoder;
  std::vector<Frame> pieces;
  std::size_t step = 0;
  for (std::size_t at = 0; at < stream.size(); ++step) {
    const std::size_t piece = schedule.empty() ? 1 : std::max<std::size_t>(schedule[step % schedule.size()], 1);
    const std::size_t n = std::min(piece, stream.size() - at);
    decoder.Feed(stream.subspan(at, n), [&pieces](std::uint8_t type, ByteView payload) {
      pieces.push_back(Frame{type, marram::Bytes(payload.begin(), payload.end())});
    });
    at += n;
    check(decoder.Buffered() < kMaxFrameSize);
  }
  check(pieces == whole);
  return 0;
}
