#include "decode/mgmt.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "decode/body.h"
#include "decode/ie.h"
#include "decode/little_endian.h"

namespace marram::decode {
namespace {

// Timestamp (8 bytes), beacon interval (2) and capability information (2).
constexpr std::size_t kBeaconFixedFieldsSize = 12;
constexpr std::size_t kTimestampOffset = 0;
constexpr std::size_t kBeaconIntervalOffset = 8;
constexpr std::size_t kCapabilityOffset = 10;
constexpr std::uint16_t kCapabilityPrivacy = 0x0010;

constexpr std::size_t kReasonCodeSize = 2;

constexpr std::size_t kSuiteSize = 4;  // OUI (3) and suite type (1)
constexpr std::array<std::uint8_t, 3> kIEEE80211OUI = {0x00, 0x0f, 0xac};
constexpr std::uint8_t kAKMSAE = 8;
constexpr std::uint8_t kAKMFTOverSAE = 9;
constexpr std::uint8_t kAKMSuiteB192 = 12;

// An SSID as it was sent, byte for byte: no character-set check, no trimming.
std::string ssidText(const IE& element) {
  return {element.Data.begin(), element.Data.end()};
}

std::string bssidText(const MACHeader& header) {
  const auto bssid = header.BSSID();
  return bssid ? bssid->String() : std::string();
}

// Whether an RSN element's payload announces a WPA3 AKM: SAE, FT over SAE or
// the 192-bit Suite B AKM. A network offering SAE beside PSK counts as WPA3.
// Only the AKM suites that fit entirely in the payload are judged.
bool isWPA3(ByteView rsn) {
  // Version (2), group cipher suite (4), pairwise suite count (2), the
  // pairwise suites, AKM suite count (2), the AKM suites.
  constexpr std::size_t kPairwiseCountOffset = 6;
  if (rsn.size() < kPairwiseCountOffset + 2) {
    return false;
  }
  const std::size_t akmCountOffset = kPairwiseCountOffset + 2 + kSuiteSize * readLE16(rsn, kPairwiseCountOffset);
  if (rsn.size() < akmCountOffset + 2) {
    return false;
  }
  const std::size_t akmCount = readLE16(rsn, akmCountOffset);
  const ByteView suites = rsn.subspan(akmCountOffset + 2);
  for (std::size_t i = 0; i < akmCount && (i + 1) * kSuiteSize <= suites.size(); ++i) {
    const ByteView suite = suites.subspan(i * kSuiteSize, kSuiteSize);
    const std::uint8_t type = suite[3];
    if (std::ranges::equal(suite.first(3), kIEEE80211OUI) &&
        (type == kAKMSAE || type == kAKMFTOverSAE || type == kAKMSuiteB192)) {
      return true;
    }
  }
  return false;
}

std::string_view classifySecurity(bool privacy, const IEList& elements) {
  if (!privacy) {
    return "open";
  }
  const auto rsn = Find(elements, kElementRSN);
  const bool wpa = hasWPA1VendorIE(elements);
  if (rsn && wpa) {
    return "wpa/wpa2";
  }
  if (rsn) {
    return isWPA3(rsn->Data) ? "wpa3" : "wpa2";
  }
  return wpa ? "wpa" : "wep";
}

}  // namespace

Result<BeaconInfo> ParseBeaconOrProbeResp(const MACHeader& header, ByteView mpdu) {
  if (!isManagementSubtype(header, {kSubtypeBeacon, kSubtypeProbeResponse})) {
    return Fail(notA("beacon or probe response", header.FC));
  }
  const ByteView body = bodyOf(header, mpdu);
  if (body.size() < kBeaconFixedFieldsSize) {
    return Fail(bodyTooShort("beacon/probe-resp", body.size(), kBeaconFixedFieldsSize));
  }
  BeaconInfo info;
  info.Timestamp = readLE64(body, kTimestampOffset);
  info.BSSID = bssidText(header);
  info.BeaconIntervalTU = readLE16(body, kBeaconIntervalOffset);
  info.Capabilities = readLE16(body, kCapabilityOffset);
  info.Privacy = (info.Capabilities & kCapabilityPrivacy) != 0;

  const IEList elements = ParseIEs(body.subspan(kBeaconFixedFieldsSize));
  if (const auto ssid = Find(elements, kElementSSID)) {
    info.SSID = ssidText(*ssid);
  }
  if (const auto ds = Find(elements, kElementDSParameterSet); ds && !ds->Data.empty()) {
    info.Channel = ds->Data[0];
  }
  info.Security = classifySecurity(info.Privacy, elements);
  info.Switch = FindChannelSwitch(elements);
  return info;
}

Result<ProbeRequestInfo> ParseProbeRequest(const MACHeader& header, ByteView mpdu) {
  if (!isManagementSubtype(header, {kSubtypeProbeRequest})) {
    return Fail(notA("probe request", header.FC));
  }
  ProbeRequestInfo info;
  info.SA = header.Addr2.String();
  info.Randomized = header.Addr2.IsLocallyAdministered();
  info.Wildcard = true;
  if (const auto ssid = Find(ParseIEs(bodyOf(header, mpdu)), kElementSSID)) {
    info.SSID = ssidText(*ssid);
    info.Wildcard = ssid->Data.empty();
  }
  return info;
}

Result<DeauthInfo> ParseDeauthOrDisassoc(const MACHeader& header, ByteView mpdu) {
  if (!isManagementSubtype(header, {kSubtypeDeauthentication, kSubtypeDisassociation})) {
    return Fail(notA("deauth/disassoc", header.FC));
  }
  const ByteView body = bodyOf(header, mpdu);
  if (body.size() < kReasonCodeSize) {
    return Fail(Errorf("decode: deauth/disassoc body too short ({} bytes)", body.size()));
  }
  return DeauthInfo{.BSSID = bssidText(header), .ReasonCode = readLE16(body, 0)};
}

}  // namespace marram::decode
