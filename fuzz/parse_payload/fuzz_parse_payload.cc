// ParsePayload on any type and payload, and the report builders as its
// inverse: a parsed record, built back into a frame, must carry the same
// fixed fields (and MPDU) and parse to the same record. ParseCommand gets the
// same input for crash coverage.
//
// Input: the type byte, then the payload.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "proto/commands.h"
#include "proto/frame.h"
#include "proto/messages.h"
#include "proto/reports.h"

namespace {

using marram::ByteView;
using namespace marram::proto;  // the whole vocabulary of reports is used here

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// The leading payload bytes that a rebuilt report must reproduce: the whole
// fixed layout, except a captured frame's length field (a rebuilt one always
// counts a frame check sequence) and an energy-detect result's last byte (any
// non-zero value means true and is rebuilt as 1).
std::size_t fixedPrefix(const Message& message) {
  return std::visit(
      [](const auto& report) -> std::size_t {
        using Report = std::decay_t<decltype(report)>;
        if constexpr (std::is_same_v<Report, CapturedFrame>) {
          return 15;
        } else if constexpr (std::is_same_v<Report, EdResult>) {
          return kEdResultSize - 1;
        } else if constexpr (std::is_same_v<Report, StatusReport>) {
          return kStatusSize;
        } else if constexpr (std::is_same_v<Report, Incident>) {
          return kIncidentSize;
        } else if constexpr (std::is_same_v<Report, OtaStatus>) {
          return kOtaStatusSize;
        } else {
          return kRadioCapsSize;
        }
      },
      message);
}

bool samePrefix(ByteView a, ByteView b, std::size_t n) {
  return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  if (input.empty() || input.size() - 1 > kMaxPayloadSize) {
    return 0;
  }
  const std::uint8_t type = input[0];
  const ByteView payload = input.subspan(1);
  (void)ParseCommand(type, payload);

  const std::optional<Message> message = ParsePayload(type, payload);
  if (!message) {
    return 0;
  }
  const std::vector<Frame> frames = StreamDecoder().Feed(ReportMsg(*message));
  check(frames.size() == 1 && frames[0].Type == type);
  const ByteView rebuilt(frames[0].Payload);
  check(samePrefix(rebuilt, payload, fixedPrefix(*message)));
  if (const auto* frame = std::get_if<CapturedFrame>(&*message)) {
    const std::size_t mpduEnd = kCapturedFrameHeaderSize + frame->MPDU.size();
    check(rebuilt.size() == mpduEnd + kFcsSize);
    check(samePrefix(rebuilt.subspan(kCapturedFrameHeaderSize), payload.subspan(kCapturedFrameHeaderSize),
                     frame->MPDU.size()));
  }
  check(ParsePayload(type, rebuilt) == message);
  return 0;
}
