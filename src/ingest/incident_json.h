#pragma once

// The "raw" JSON document stored and pushed with each incident, one shape per
// source. Keys appear in the order listed; times are host time. Pure; safe on
// any number of threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "incidents/anomaly.h"
#include "incidents/eviltwin.h"
#include "store/records.h"

namespace marram::ingest {

inline constexpr std::string_view kEvilTwin = "evil_twin";

// The retry-rate detector's incidents: their reason and the window they
// report, in seconds.
inline constexpr std::string_view kRetryRateAnomaly = "retry_rate_anomaly";
inline constexpr auto kRetryRateWindowS = static_cast<std::int64_t>(incidents::kAnomalyWindowS);

// Writes the members a shape adds to the flood shape.
using ExtraMembers = std::function<void(JsonWriter&)>;

// A flood or an evil twin: "ts", "reason", "bssid", "count", "window_s",
// then what `extra` writes (the host's other detectors' findings).
std::string incidentJSON(double ts, std::string_view reason, std::string_view bssid, std::int64_t count,
                         std::int64_t windowS, const ExtraMembers& extra = {});

// A host detector's incident in the flood shape, its raw JSON included.
store::Incident SightingIncident(double ts, std::string_view reason, std::string_view bssid, std::int64_t count,
                                 std::int64_t windowS, const ExtraMembers& extra = {});

// An evil twin: the flood shape ("count" 1, "window_s" 0), then "ssid",
// "confidence" ("low", "medium" or "high") and "reasons" (an array of
// reason names, strongest first).
std::string evilTwinIncidentJSON(double ts, std::string_view bssid, std::string_view ssid,
                                 const incidents::TwinVerdict& verdict);

// A retry-rate anomaly: "ts", "reason" ("retry_rate_anomaly"), "bssid",
// "retry_rate" (0-1, of the window that closed), "baseline_retry_rate" (the
// baseline learned before it), "window_s" (60).
std::string anomalyIncidentJSON(double ts, std::string_view bssid, double retryRate, double baselineRetryRate);

// The retry rates a radio reports with a retry-rate anomaly (0-1).
struct RetryRates {
  double Rate = 0;
  double Baseline = 0;
};

// An incident a radio reported: "ts", "reason", "bssid", "count", "window_s",
// "source" ("device"), "radio_id", then "retry_rate" and
// "baseline_retry_rate" when `rates` is given.
std::string deviceIncidentJSON(double ts, std::string_view reason, std::string_view bssid, std::int64_t count,
                               std::int64_t windowS, std::int64_t radioID, std::optional<RetryRates> rates);

}  // namespace marram::ingest
