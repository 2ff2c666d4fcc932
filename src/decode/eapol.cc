#include "decode/eapol.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "decode/body.h"
#include "decode/little_endian.h"

namespace marram::decode {
namespace {

// LLC (DSAP AA, SSAP AA, control 03) and SNAP with the RFC 1042 OUI 00-00-00,
// then the EtherType.
constexpr std::array<std::uint8_t, 6> kLLCSNAP = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00};
constexpr std::size_t kEtherTypeOffset = 6;
constexpr std::uint16_t kEtherTypeEAPOL = 0x888e;

// EAPOL header: version, packet type, packet body length.
constexpr std::size_t kPacketTypeOffset = 9;
constexpr std::size_t kEapolHeaderEnd = 12;
constexpr std::uint8_t kPacketTypeKey = 3;

// Key descriptor: descriptor type, then Key Information.
constexpr std::size_t kDescriptorTypeOffset = 12;
constexpr std::size_t kKeyInformationOffset = 13;
constexpr std::size_t kKeyInformationEnd = 15;
constexpr std::uint8_t kDescriptorRSN = 2;
constexpr std::uint8_t kDescriptorWPA = 254;

constexpr std::uint16_t kKeyTypePairwise = 0x0008;
constexpr std::uint16_t kKeyInstall = 0x0040;
constexpr std::uint16_t kKeyAck = 0x0080;
constexpr std::uint16_t kKeyMIC = 0x0100;
constexpr std::uint16_t kKeySecure = 0x0200;
constexpr std::uint16_t kKeyError = 0x0400;
constexpr std::uint16_t kKeyRequest = 0x0800;

int handshakeMessage(std::uint16_t info) {
  const auto has = [info](std::uint16_t bit) { return (info & bit) != 0; };
  if (!has(kKeyTypePairwise) || has(kKeyRequest) || has(kKeyError)) {
    return 0;
  }
  if (has(kKeyAck)) {
    if (!has(kKeyMIC) && !has(kKeyInstall)) {
      return 1;
    }
    return has(kKeyMIC) && has(kKeyInstall) ? 3 : 0;
  }
  if (!has(kKeyMIC) || has(kKeyInstall)) {
    return 0;
  }
  return has(kKeySecure) ? 4 : 2;
}

bool isEapolBody(ByteView body) {
  return body.size() >= kEtherTypeOffset + 2 && std::ranges::equal(body.first(kLLCSNAP.size()), kLLCSNAP) &&
         readBE16(body, kEtherTypeOffset) == kEtherTypeEAPOL;
}

}  // namespace

bool CarriesEapol(const MACHeader& header, ByteView mpdu) {
  return header.FC.Type == kTypeData && !header.FC.Protected && isEapolBody(bodyOf(header, mpdu));
}

Result<EapolKeyInfo> ParseEapolKey(const MACHeader& header, ByteView mpdu) {
  if (header.FC.Type != kTypeData) {
    return Fail(notA("data frame", header.FC));
  }
  if (header.FC.Protected) {
    return Fail("decode: protected data frame");
  }
  const ByteView body = bodyOf(header, mpdu);
  if (body.size() < kEtherTypeOffset + 2) {
    return Fail(bodyTooShort("data", body.size(), kEtherTypeOffset + 2));
  }
  if (!std::ranges::equal(body.first(kLLCSNAP.size()), kLLCSNAP)) {
    return Fail("decode: not an llc/snap frame");
  }
  if (const std::uint16_t etherType = readBE16(body, kEtherTypeOffset); etherType != kEtherTypeEAPOL) {
    return Fail(Errorf("decode: not an eapol frame (ethertype=0x{:04x})", etherType));
  }
  if (body.size() < kEapolHeaderEnd) {
    return Fail(bodyTooShort("eapol", body.size(), kEapolHeaderEnd));
  }
  if (const std::uint8_t packetType = body[kPacketTypeOffset]; packetType != kPacketTypeKey) {
    return Fail(Errorf("decode: not an eapol-key frame (packet type={})", packetType));
  }
  if (body.size() < kKeyInformationEnd) {
    return Fail(bodyTooShort("eapol-key", body.size(), kKeyInformationEnd));
  }
  if (const std::uint8_t descriptor = body[kDescriptorTypeOffset];
      descriptor != kDescriptorRSN && descriptor != kDescriptorWPA) {
    return Fail(Errorf("decode: not an rsn or wpa key descriptor (type={})", descriptor));
  }
  const std::uint16_t info = readBE16(body, kKeyInformationOffset);
  return EapolKeyInfo{.KeyInformation = info, .Message = handshakeMessage(info)};
}

}  // namespace marram::decode
