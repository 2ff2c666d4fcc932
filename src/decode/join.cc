#include "decode/join.h"

#include <cstddef>

#include "decode/body.h"
#include "decode/ie.h"
#include "decode/little_endian.h"

namespace marram::decode {
namespace {

// Algorithm number, transaction sequence number and status code.
constexpr std::size_t kAuthFixedFieldsSize = 6;

// Capability information and listen interval; a reassociation adds the
// current access point's address.
constexpr std::size_t kAssocFixedFieldsSize = 4;
constexpr std::size_t kReassocFixedFieldsSize = kAssocFixedFieldsSize + 6;

}  // namespace

Result<AuthInfo> ParseAuthentication(const MACHeader& header, ByteView mpdu) {
  if (!isManagementSubtype(header, {kSubtypeAuthentication})) {
    return Fail(notA("authentication", header.FC));
  }
  const ByteView body = bodyOf(header, mpdu);
  if (body.size() < kAuthFixedFieldsSize) {
    return Fail(bodyTooShort("authentication", body.size(), kAuthFixedFieldsSize));
  }
  return AuthInfo{.Algorithm = readLE16(body, 0), .Transaction = readLE16(body, 2), .Status = readLE16(body, 4)};
}

Result<AssocRequestInfo> ParseAssocRequest(const MACHeader& header, ByteView mpdu) {
  if (!isManagementSubtype(header, {kSubtypeAssocRequest, kSubtypeReassocRequest})) {
    return Fail(notA("assoc/reassoc request", header.FC));
  }
  const bool reassociation = header.FC.Subtype == kSubtypeReassocRequest;
  const std::size_t fixedSize = reassociation ? kReassocFixedFieldsSize : kAssocFixedFieldsSize;
  const ByteView body = bodyOf(header, mpdu);
  if (body.size() < fixedSize) {
    return Fail(bodyTooShort("assoc/reassoc request", body.size(), fixedSize));
  }
  const auto ssid = Find(ParseIEs(body.subspan(fixedSize)), kElementSSID);
  return AssocRequestInfo{.Reassociation = reassociation,
                          .Capabilities = readLE16(body, 0),
                          .ListenInterval = readLE16(body, 2),
                          .SSID = ssid ? ssid->Data : ByteView{}};
}

}  // namespace marram::decode
