#pragma once

// Bodies of the management frames the system acts on: beacons and probe
// responses (access points and their security), probe requests (clients) and
// deauthentication / disassociation (flood detection).
//
// Each parser takes the header that ParseMACHeader returned for the same
// MPDU and reads the body from its BodyOffset; a header whose BodyOffset lies
// past the end of `mpdu` is treated as having an empty body, so no input can
// make a parser read outside `mpdu`. The records hold copies only; nothing
// points into `mpdu` afterwards. Pure; safe on any number of threads.

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "decode/channel_switch.h"
#include "decode/frame.h"

namespace marram::decode {

struct BeaconInfo {
  std::uint64_t Timestamp = 0;  // the transmitter's TSF timer, in microseconds
  std::string BSSID;
  std::string SSID;  // the SSID element's bytes as they are; empty when absent
  int Channel = 0;   // from the DS Parameter Set; 0 when unknown
  bool Privacy = false;
  std::string Security;  // "open", "wep", "wpa", "wpa2", "wpa3" or "wpa/wpa2"
  std::uint16_t BeaconIntervalTU = 0;
  std::uint16_t Capabilities = 0;       // the Capability Information field
  std::optional<ChannelSwitch> Switch;  // a channel switch the elements announce
};

struct ProbeRequestInfo {
  std::string SA;
  bool Randomized = false;  // the transmitter address is locally administered
  std::string SSID;
  bool Wildcard = false;  // no SSID element, or an empty one
};

struct DeauthInfo {
  std::string BSSID;
  std::uint16_t ReasonCode = 0;
};

// Beacon (management subtype 8) or probe response (subtype 5).
Result<BeaconInfo> ParseBeaconOrProbeResp(const MACHeader& header, ByteView mpdu);

// Probe request (management subtype 4).
Result<ProbeRequestInfo> ParseProbeRequest(const MACHeader& header, ByteView mpdu);

// Deauthentication (management subtype 12) or disassociation (subtype 10).
Result<DeauthInfo> ParseDeauthOrDisassoc(const MACHeader& header, ByteView mpdu);

}  // namespace marram::decode
