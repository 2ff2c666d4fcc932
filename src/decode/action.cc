#include "decode/action.h"

#include <cstddef>
#include <cstdint>

#include "decode/body.h"
#include "decode/ie.h"

namespace marram::decode {
namespace {

constexpr std::size_t kActionHeaderSize = 2;  // category and action

constexpr std::uint8_t kCategorySpectrumManagement = 0;
constexpr std::uint8_t kCategoryPublic = 4;
constexpr std::uint8_t kActionChannelSwitch = 4;          // in the spectrum-management category
constexpr std::uint8_t kActionExtendedChannelSwitch = 4;  // in the public category

// Mode, new operating class, new channel and count after the action field.
constexpr std::size_t kExtendedSwitchActionSize = kActionHeaderSize + 4;

}  // namespace

Result<ChannelSwitch> ParseChannelSwitchAction(const MACHeader& header, ByteView mpdu) {
  if (!isManagementSubtype(header, {kSubtypeAction, kSubtypeActionNoAck})) {
    return Fail(notA("channel switch action", header.FC));
  }
  if (header.FC.Protected) {
    return Fail("decode: protected action frame");
  }
  const ByteView body = bodyOf(header, mpdu);
  if (body.size() < kActionHeaderSize) {
    return Fail(bodyTooShort("action", body.size(), kActionHeaderSize));
  }
  const std::uint8_t category = body[0];
  const std::uint8_t action = body[1];
  if (category == kCategorySpectrumManagement && action == kActionChannelSwitch) {
    const auto element = Find(ParseIEs(body.subspan(kActionHeaderSize)), kElementChannelSwitch);
    if (const auto announced = element ? channelSwitchOf(element->Data) : std::nullopt) {
      return *announced;
    }
    return Fail("decode: channel switch action without a whole channel switch element");
  }
  if (category == kCategoryPublic && action == kActionExtendedChannelSwitch) {
    if (const auto announced = extendedChannelSwitchOf(body.subspan(kActionHeaderSize))) {
      return *announced;
    }
    return Fail(bodyTooShort("extended channel switch action", body.size(), kExtendedSwitchActionSize));
  }
  return Fail(Errorf("decode: not a channel switch action (category={} action={})", category, action));
}

}  // namespace marram::decode
