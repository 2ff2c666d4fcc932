// What the pipeline feeds the attack detectors beyond the inventory's floods
// and twins: probe-response impersonation, join floods, handshake
// harvesting, spoofed management frames, channel-switch attacks, cloned
// access points and security downgrades.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "decode/action.h"
#include "decode/eapol.h"
#include "decode/join.h"
#include "decode/mgmt.h"
#include "ingest/incident_json.h"
#include "ingest/pipeline.h"

namespace marram::ingest {
namespace {

constexpr std::string_view kKarma = "karma";
constexpr std::string_view kAuthFlood = "auth_flood";
constexpr std::string_view kAssocFlood = "assoc_flood";
constexpr std::string_view kHandshakeHarvest = "handshake_harvest";
constexpr std::string_view kSpoofedMgmt = "spoofed_mgmt";
constexpr std::string_view kChannelSwitch = "channel_switch";
constexpr std::string_view kClonedAP = "cloned_ap";
constexpr std::string_view kSecurityDowngrade = "security_downgrade";

constexpr std::int64_t seconds(double s) {
  return static_cast<std::int64_t>(s);
}

// The sequence number of Sequence Control (its fragment number left out).
std::uint16_t sequenceNumber(const decode::MACHeader& header) {
  return static_cast<std::uint16_t>(header.SeqCtrl >> 4);
}

// Whether the frame was transmitted in the name of the BSSID it names: by
// the access point itself, or by a forger posing as it.
bool sentAsBSSID(const decode::MACHeader& header) {
  const std::optional<decode::MACAddr> bssid = header.BSSID();
  return bssid && header.Addr2 == *bssid;
}

// The band code and channel number the frame was captured on.
std::uint8_t bandOf(const store::Frame& frame) {
  return static_cast<std::uint8_t>(frame.Band);
}
int channelOf(const store::Frame& frame) {
  return static_cast<int>(frame.Channel);
}

// Authentication transaction 1 opens an exchange (open system, shared key
// and SAE's commit alike); the others answer or continue one.
constexpr std::uint16_t kFirstAuthTransaction = 1;

}  // namespace

void Pipeline::recordBudgeted(store::Incident incident) {
  if (budget_.Spend(incident.Reason, incident.TS)) {
    recordIncident(std::move(incident));
  }
}

void Pipeline::observeBeaconAttacks(const store::Frame& frame, const decode::MACHeader& header,
                                    const decode::BeaconInfo& beacon) {
  const double ts = frame.TS;
  const std::string_view bssid = beacon.BSSID;
  const bool isBeacon = header.FC.Subtype == decode::kSubtypeBeacon;
  if (header.HasSeqCtrl && sentAsBSSID(header)) {
    detect_.SpoofedMgmt.ObserveOwn(bssid, sequenceNumber(header), ts);
  }
  if (isBeacon) {
    if (const incidents::FloodVerdict clone = detect_.ClonedAP.Observe(bssid, beacon.Timestamp, ts); clone.Fired) {
      recordBudgeted(SightingIncident(ts, kClonedAP, bssid, clone.Count, seconds(incidents::kClonedWindowS)));
    }
    const std::optional<int> announced =
        beacon.Switch ? std::optional<int>(beacon.Switch->NewChannel) : std::optional<int>();
    observeChannelSwitch(bssid, bandOf(frame), beacon.Channel != 0 ? beacon.Channel : channelOf(frame), announced, ts);
  } else if (const incidents::FloodVerdict karma = detect_.Karma.Observe(bssid, beacon.SSID, ts); karma.Fired) {
    recordBudgeted(SightingIncident(ts, kKarma, bssid, karma.Count, seconds(incidents::kKarmaWindowS)));
  }
  if (const std::optional<incidents::DowngradeVerdict> downgrade =
          detect_.Downgrade.Observe(beacon.SSID, bssid, beacon.Security, ts)) {
    recordBudgeted(SightingIncident(ts, kSecurityDowngrade, bssid, 1, 0, [&](JsonWriter& w) {
      w.Key("ssid").String(beacon.SSID);
      w.Key("from").String(downgrade->From);
      w.Key("to").String(downgrade->To);
      w.Key("by_ssid").Bool(downgrade->BySSID);
    }));
  }
}

void Pipeline::observeChannelSwitch(std::string_view bssid, std::uint8_t band, int channel,
                                    std::optional<int> announced, double ts) {
  const incidents::SwitchVerdict verdict = detect_.ChannelSwitch.Observe(bssid, band, channel, announced, ts);
  if (!verdict.Fired) {
    return;
  }
  recordBudgeted(SightingIncident(ts, kChannelSwitch, bssid, verdict.PlainBeacons, seconds(incidents::kSwitchWindowS),
                                  [&](JsonWriter& w) {
                                    w.Key("channel").Int(verdict.AnnouncedChannel);
                                    w.Key("outside_plan").Bool(verdict.OutsidePlan);
                                  }));
}

void Pipeline::observeSpoofedMgmt(const decode::MACHeader& header, std::string_view bssid, double ts) {
  if (!header.HasSeqCtrl || !sentAsBSSID(header)) {
    return;
  }
  const incidents::FloodVerdict verdict = detect_.SpoofedMgmt.ObserveMgmt(bssid, sequenceNumber(header), ts);
  if (verdict.Fired) {
    recordBudgeted(SightingIncident(ts, kSpoofedMgmt, bssid, verdict.Count, seconds(incidents::kSpoofWindowS)));
  }
}

void Pipeline::onAuthentication(const store::Frame& frame, const decode::MACHeader& header) {
  const Result<decode::AuthInfo> auth = decode::ParseAuthentication(header, frame.MPDU);
  if (!auth || auth->Transaction != kFirstAuthTransaction) {
    return;
  }
  observeJoin(header, detect_.AuthFlood, kAuthFlood, frame.TS);
}

void Pipeline::onAssocRequest(const store::Frame& frame, const decode::MACHeader& header) {
  if (decode::ParseAssocRequest(header, frame.MPDU)) {
    observeJoin(header, detect_.AssocFlood, kAssocFlood, frame.TS);
  }
}

void Pipeline::observeJoin(const decode::MACHeader& header, incidents::JoinFloodTracker& flood, std::string_view reason,
                           double ts) {
  const std::optional<decode::MACAddr> bssid = header.BSSID();
  // The access point's own frames of an exchange are no request.
  if (!bssid || header.Addr2 == *bssid) {
    return;
  }
  const MacText bssidText = bssid->Text();
  const MacText station = header.Addr2.Text();
  if (const incidents::FloodVerdict verdict = flood.Observe(bssidText.View(), station.View(), ts); verdict.Fired) {
    recordBudgeted(
        SightingIncident(ts, reason, bssidText.View(), verdict.Count, seconds(incidents::kJoinFloodWindowS)));
  }
  if (const incidents::FloodVerdict verdict = detect_.Harvest.ObserveJoin(station.View(), bssidText.View(), ts);
      verdict.Fired) {
    // Many access points, none of which the finding is about: the station is.
    recordBudgeted(SightingIncident(ts, kHandshakeHarvest, "", verdict.Count, seconds(incidents::kHarvestWindowS),
                                    [&](JsonWriter& w) { w.Key("station").String(station.View()); }));
  }
}

void Pipeline::onAction(const store::Frame& frame, const decode::MACHeader& header) {
  const std::optional<decode::MACAddr> bssid = header.BSSID();
  if (!bssid) {
    return;
  }
  if (const Result<decode::ChannelSwitch> announced = decode::ParseChannelSwitchAction(header, frame.MPDU)) {
    observeChannelSwitch(bssid->Text().View(), bandOf(frame), channelOf(frame), announced->NewChannel, frame.TS);
  }
}

void Pipeline::onEapolKey(const store::Frame& frame, const decode::MACHeader& header, std::string_view bssid) {
  const Result<decode::EapolKeyInfo> key = decode::ParseEapolKey(header, frame.MPDU);
  if (!key || key->Message == 0) {
    return;
  }
  // The station is the end that is not the access point: the receiver of
  // what the AP sends, the transmitter of what it receives.
  const decode::MACAddr& station = header.FC.FromDS ? header.Addr1 : header.Addr2;
  const incidents::FloodVerdict verdict =
      detect_.Harvest.ObserveKey(bssid, station.Text().View(), key->Message, frame.TS);
  if (verdict.Fired) {
    recordBudgeted(
        SightingIncident(frame.TS, kHandshakeHarvest, bssid, verdict.Count, seconds(incidents::kHarvestWindowS)));
  }
}

}  // namespace marram::ingest
