// What the pipeline does with a stored frame: publish it, then decode it into
// the airtime rollup, the inventory and the detectors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decode/eapol.h"
#include "decode/frame_row.h"
#include "decode/mgmt.h"
#include "ingest/incident_json.h"
#include "ingest/pipeline.h"
#include "names/oui.h"

namespace marram::ingest {
namespace {

// Also the reasons passed to SightingIncident, so they appear in both the stored row and its raw
// JSON.
constexpr std::string_view kDeauthFlood = "deauth_flood";
constexpr std::string_view kDisassocFlood = "disassoc_flood";
constexpr std::string_view kBeaconFlood = "beacon_flood";
// Incidents carry their window as whole seconds, hence the cast; a fraction in the detector's
// constant would be dropped.
constexpr auto kFloodWindowS = static_cast<std::int64_t>(incidents::kDeauthWindowS);
constexpr auto kBeaconFloodWindowS = static_cast<std::int64_t>(incidents::kBeaconFloodWindowS);

}  // namespace

// Runs in widening steps: every stored frame is published, only those with a readable header go
// on, duplicates stop next, and what is left feeds the rollup, then the handler for its management
// subtype. Each handler parses the body itself and gives up quietly when that fails.
void Pipeline::decodeAndDispatch(const store::Frame& frame) {
  const double ts = frame.TS;
  const Result<decode::MACHeader> header = decode::ParseMACHeader(frame.MPDU);
  // Null stands for an unreadable header from here on. DescribeFrame is given the null too, so
  // such a frame still yields a "frame" event.
  const decode::MACHeader* parsed = header ? &*header : nullptr;

  const decode::Capture capture{.TS = ts,
                                .RadioID = frame.RadioID,
                                .Band = frame.Band,
                                .Channel = frame.Channel,
                                .Width = frame.Width,
                                .RSSI = frame.RSSI,
                                .Truncated = frame.Truncated};
  const FrameEvent event = decode::DescribeFrame(capture, frame.MPDU.size(), parsed);
  // Both events go out before the duplicate check, so a frame heard by two radios is published for
  // each of them, while the counting below takes it once.
  publish("frame", Record<FrameEvent>(event));
  publishRaw({capture, frame.MPDU});
  if (parsed == nullptr) {
    return;
  }

  // Control and extension frames carry no Sequence Control and are never
  // taken for duplicates.
  if (parsed->HasSeqCtrl &&
      dedupe_.Observe(parsed->Addr2.Octets, parsed->SeqCtrl, static_cast<int>(frame.RadioID), ts)) {
    return;
  }

  // Frames without a BSSID skip the rollup and the retry statistics but still reach the subtype
  // switch below, which is how a probe request can be handled either way.
  if (const std::optional<decode::MACAddr> bssid = parsed->BSSID()) {
    const MacText bssidText = bssid->Text();
    (void)db_.RollupFrame(bssidText.View(), frame.Band, frame.Channel, frame.RSSI, ts);
    // Only data frames feed the retry rate, so the beacons and other management frames of a quiet
    // access point do not dilute it.
    if (parsed->FC.Type == decode::kTypeData) {
      observeRetries(bssidText.View(), parsed->FC.Retry, ts);
      if (decode::CarriesEapol(*parsed, frame.MPDU)) {
        onEapolKey(frame, *parsed, bssidText.View());
      }
    }
  }

  if (parsed->FC.Type != decode::kTypeManagement) {
    return;
  }
  // Subtypes not listed end here, having been published and rolled up but seen by no handler.
  switch (parsed->FC.Subtype) {
    case decode::kSubtypeProbeRequest:
      onProbeRequest(frame, *parsed);
      break;
    case decode::kSubtypeProbeResponse:
    case decode::kSubtypeBeacon:
      onBeaconOrProbeResp(frame, *parsed);
      break;
    case decode::kSubtypeDisassociation:
    case decode::kSubtypeDeauthentication:
      onDeauthOrDisassoc(frame, *parsed);
      break;
    case decode::kSubtypeAuthentication:
      onAuthentication(frame, *parsed);
      break;
    case decode::kSubtypeAssocRequest:
    case decode::kSubtypeReassocRequest:
      onAssocRequest(frame, *parsed);
      break;
    case decode::kSubtypeAction:
    case decode::kSubtypeActionNoAck:
      onAction(frame, *parsed);
      break;
    default:
      break;
  }
}

void Pipeline::observeRetries(std::string_view bssid, bool retry, double ts) {
  // The detector sees every data frame, retried or not, because it needs both to form a rate.
  const incidents::AnomalyVerdict verdict = detect_.Anomaly.Observe(bssid, retry, ts);
  if (!verdict.Fired) {
    return;
  }
  // Count truncates to a whole percentage: a rate of 0.375 is stored as 37, while the raw JSON
  // keeps 0.375.
  recordIncident({
      .TS = ts,
      .Reason = std::string(kRetryRateAnomaly),
      .BSSID = std::string(bssid),
      .Count = static_cast<std::int64_t>(verdict.Rate * 100),  // a percentage
      .WindowS = kRetryRateWindowS,
      .Raw = anomalyIncidentJSON(ts, bssid, verdict.Rate, verdict.Baseline),
  });
}

void Pipeline::observeBeaconFlood(const std::string& bssid, double ts) {
  const incidents::FloodVerdict verdict = detect_.BeaconFlood.Observe(bssid, ts);
  if (verdict.Fired) {
    // Many forged BSSIDs, none of which the flood is about.
    recordIncident(SightingIncident(ts, kBeaconFlood, "", verdict.Count, kBeaconFloodWindowS));
  }
}

void Pipeline::onProbeRequest(const store::Frame& frame, const decode::MACHeader& header) {
  const double ts = frame.TS;
  Result<decode::ProbeRequestInfo> probe = decode::ParseProbeRequest(header, frame.MPDU);
  if (!probe) {
    return;
  }
  // A randomized address's OUI names no manufacturer.
  const std::string_view vendor = probe->Randomized ? std::string_view() : names::VendorForMACString(probe->SA);
  // The vendor was looked up first because the address is moved into the record here; after this
  // call the SA and SSID in probe must not be read.
  const Result<store::Client> stored = db_.UpsertClient({
      .MAC = std::move(probe->SA),
      .Vendor = std::string(vendor),
      .Randomized = probe->Randomized,
      .SSID = std::move(probe->SSID),
      .Wildcard = probe->Wildcard,
      .RSSI = frame.RSSI,
      .TS = ts,
  });
  if (stored) {
    // The event carries the row the store returned, not just what this frame showed. A failed
    // upsert therefore publishes nothing.
    publish("client", Record<store::Client>(*stored));
  }
}

void Pipeline::onBeaconOrProbeResp(const store::Frame& frame, const decode::MACHeader& header) {
  const double ts = frame.TS;
  Result<decode::BeaconInfo> beacon = decode::ParseBeaconOrProbeResp(header, frame.MPDU);
  if (!beacon || beacon->BSSID.empty()) {
    return;
  }
  // Probe responses share this handler but are not counted, since the flood detector is about
  // beacons alone.
  if (header.FC.Subtype == decode::kSubtypeBeacon) {
    observeBeaconFlood(beacon->BSSID, ts);
  }
  // The detectors come before the upsert because they read the BSSID, SSID and security that the
  // upsert moves out of beacon.
  observeBeaconAttacks(frame, header, *beacon);
  const incidents::BeaconTraits traits{.Security = beacon->Security,
                                       .BeaconIntervalTU = beacon->BeaconIntervalTU,
                                       .Capabilities = beacon->Capabilities,
                                       .Channel = beacon->Channel};
  // The detector observes first and the friendly list is asked only about a verdict, so friendly
  // access points still shape what the detector knows but raise no incident.
  if (const std::optional<incidents::TwinVerdict> twin =
          detect_.EvilTwin.Observe(static_cast<std::uint8_t>(frame.Band), beacon->SSID, beacon->BSSID, traits, ts);
      twin && !db_.Lists().FriendlyMatch(beacon->BSSID, beacon->SSID).Matched) {
    // Count 1 and window 0 match what evilTwinIncidentJSON writes, since a twin is a single
    // finding and not a count over time.
    recordIncident({
        .TS = ts,
        .Reason = std::string(kEvilTwin),
        .BSSID = beacon->BSSID,
        .Count = 1,
        .WindowS = 0,
        .Raw = evilTwinIncidentJSON(ts, beacon->BSSID, beacon->SSID, *twin),
    });
  }
  const std::string_view vendor = names::VendorForMACString(beacon->BSSID);
  Result<store::AP> stored = db_.UpsertAP({
      .BSSID = std::move(beacon->BSSID),
      .Vendor = std::string(vendor),
      .SSID = std::move(beacon->SSID),
      .Band = frame.Band,
      .Channel = beacon->Channel,  // from the DS Parameter Set, not the capture channel
      .Width = frame.Width,
      .Security = std::move(beacon->Security),
      .RSSI = frame.RSSI,
      .TS = ts,
  });
  // The decoration's lookups only serve the event.
  if (!stored || sinks_.Pub == nullptr) {
    // The access point is already stored at this point; without a publisher only the event is
    // skipped.
    return;
  }
  const APEvent event = newAPEvent(std::move(*stored));
  publish("ap", Record<APEvent>(event));
}

void Pipeline::onDeauthOrDisassoc(const store::Frame& frame, const decode::MACHeader& header) {
  const double ts = frame.TS;
  const Result<decode::DeauthInfo> deauth = decode::ParseDeauthOrDisassoc(header, frame.MPDU);
  if (!deauth || deauth->BSSID.empty()) {
    return;
  }
  // Placed ahead of the flood check so that every such frame is judged, not just the one that
  // crosses the threshold.
  observeSpoofedMgmt(header, deauth->BSSID, ts);
  // Both subtypes feed one count; the frame that crosses the threshold names
  // the flood.
  const incidents::FloodVerdict verdict = detect_.Deauth.Observe(deauth->BSSID, ts);
  if (!verdict.Fired) {
    return;
  }
  // If a run of deauthentications is tipped over the threshold by one disassociation, the incident
  // reads "disassoc_flood", and its count covers both kinds.
  const std::string_view reason = header.FC.Subtype == decode::kSubtypeDisassociation ? kDisassocFlood : kDeauthFlood;
  recordIncident(SightingIncident(ts, reason, deauth->BSSID, verdict.Count, kFloodWindowS));
}

}  // namespace marram::ingest
