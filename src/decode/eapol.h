#pragma once

// EAPOL-Key frames of the 4-way handshake (handshake harvesting), as carried
// in the clear by a data frame: LLC/SNAP header, EtherType 88-8E, EAPOL
// header, key descriptor.
//
// The parser takes the header that ParseMACHeader returned for the same MPDU
// and reads the body from its BodyOffset; a BodyOffset past the end of
// `mpdu` is an empty body, so no input can make it read outside `mpdu`. Only
// the fields up to Key Information need to be there: what follows (nonces,
// MIC, key data) is not read, so a capture cut short after it still parses.
// The record holds plain numbers. Pure; safe on any number of threads.

#include <cstdint>

#include "common/bytes.h"
#include "common/error.h"
#include "decode/frame.h"

namespace marram::decode {

struct EapolKeyInfo {
  std::uint16_t KeyInformation = 0;
  // The 4-way handshake message, judged from the Key Information bits of a
  // pairwise key frame (Key Type set) without Request or Error:
  //   1: Ack, no MIC, no Install      2: MIC, no Ack, no Install, not Secure
  //   3: Ack, MIC, Install            4: MIC, Secure, no Ack, no Install
  // 0 for every other key frame (group key handshake, requests, odd bits).
  // The bits alone cannot tell every 2 from a 4: a WPA (descriptor 254)
  // message 4 carries no Secure bit and reads as 2, and a message 2 that a
  // rekeying station sends with Secure set reads as 4.
  int Message = 0;
};

// An EAPOL-Key frame with an RSN (2) or WPA (254) key descriptor in a data
// frame whose Protected flag is clear. Fails for any other frame.
Result<EapolKeyInfo> ParseEapolKey(const MACHeader& header, ByteView mpdu);

// Whether the frame is an unprotected data frame carrying EAPOL (LLC/SNAP
// with EtherType 88-8E): the test a caller that sees every data frame makes
// before ParseEapolKey, without building an error for the others.
bool CarriesEapol(const MACHeader& header, ByteView mpdu);

}  // namespace marram::decode
