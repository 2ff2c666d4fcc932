#pragma once

// The frames a station sends to join a network: authentication and
// (re)association requests (authentication and association floods).
//
// Each parser takes the header that ParseMACHeader returned for the same
// MPDU and reads the body from its BodyOffset; a BodyOffset past the end of
// `mpdu` is an empty body, so no input can make a parser read outside `mpdu`.
// As for the other management bodies, the Protected flag is not looked at.
// The records hold plain numbers and views into `mpdu`, valid as long as the
// caller's bytes are. Pure; safe on any number of threads.

#include <cstdint>

#include "common/bytes.h"
#include "common/error.h"
#include "decode/frame.h"

namespace marram::decode {

// The fixed fields of an authentication body. What follows them (SAE
// fields, challenge text, elements) is not read.
struct AuthInfo {
  std::uint16_t Algorithm = 0;    // 0 open system, 1 shared key, 3 SAE, ...
  std::uint16_t Transaction = 0;  // 1 for the station's first frame of the exchange
  std::uint16_t Status = 0;
};

struct AssocRequestInfo {
  bool Reassociation = false;  // subtype 2, which names the current access point
  std::uint16_t Capabilities = 0;
  std::uint16_t ListenInterval = 0;
  ByteView SSID;  // the first SSID element's payload inside `mpdu`; empty when absent
};

// Authentication (management subtype 11).
Result<AuthInfo> ParseAuthentication(const MACHeader& header, ByteView mpdu);

// Association (management subtype 0) or reassociation request (subtype 2).
Result<AssocRequestInfo> ParseAssocRequest(const MACHeader& header, ByteView mpdu);

}  // namespace marram::decode
