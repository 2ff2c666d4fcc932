#pragma once

// The 802.11 frames of the simulated neighbourhood, without their frame check
// sequence. Pure functions, thread-safe.

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "common/hex.h"
#include "demo/network.h"

namespace marram::demo {

inline constexpr MacBytes kBroadcastMAC{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Reason code of the simulated deauthentication frames: class 3 frame
// received from a nonassociated station.
inline constexpr std::uint16_t kDeauthReason = 7;

// The 20-byte body of an RSN element: version 1, CCMP group and pairwise
// ciphers, one AKM suite 00-0F-AC:akm, capabilities 0.
std::array<std::uint8_t, 20> rsnIE(std::uint8_t akm);

// The access point's beacon: broadcast, interval 100, its SSID, a DS
// parameter set with its channel, and an RSN element when it has privacy.
Bytes buildBeacon(const AP& ap);

// The beacon's layout as a probe response addressed to `client`.
Bytes buildProbeResponse(const AP& ap, const MacBytes& client);

// The client's broadcast probe request carrying only its probed SSID (empty:
// wildcard).
Bytes buildProbeRequest(const Client& client);

// A 26-byte deauthentication of `victim` sent in the access point's name,
// reason kDeauthReason.
Bytes buildDeauth(const AP& ap, const MacBytes& victim);

}  // namespace marram::demo
