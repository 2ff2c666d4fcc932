/*
 * Builds each incident's raw JSON by appending keys in a fixed order to a JsonWriter. Two small
 * helpers write the shared members, and each shape adds its own after them. Evil twins and host
 * findings go through incidentJSON, while retry anomalies and device reports assemble their
 * objects directly.
 */
#include "ingest/incident_json.h"

#include "common/json_writer.h"

namespace marram::ingest {
namespace {

// The members every shape starts with.
void writeSighting(JsonWriter& w, double ts, std::string_view reason, std::string_view bssid) {
  w.Key("ts").Double(ts);
  w.Key("reason").String(reason);
  w.Key("bssid").String(bssid);
}

void writeCount(JsonWriter& w, std::int64_t count, std::int64_t windowS) {
  w.Key("count").Int(count);
  w.Key("window_s").Int(windowS);
}

}  // namespace

std::string incidentJSON(double ts, std::string_view reason, std::string_view bssid, std::int64_t count,
                         std::int64_t windowS, const ExtraMembers& extra) {
  JsonWriter w;
  w.BeginObject();
  writeSighting(w, ts, reason, bssid);
  writeCount(w, count, windowS);
  // An empty std::function tests false and would throw if called, so the default argument means no
  // extra members.
  if (extra) {
    extra(w);
  }
  w.EndObject();
  return w.Take();
}

// The same arguments fill the columns and the raw JSON, which keeps the two in agreement.
store::Incident SightingIncident(double ts, std::string_view reason, std::string_view bssid, std::int64_t count,
                                 std::int64_t windowS, const ExtraMembers& extra) {
  return {
      .TS = ts,
      .Reason = std::string(reason),
      .BSSID = std::string(bssid),
      .Count = count,
      .WindowS = windowS,
      .Raw = incidentJSON(ts, reason, bssid, count, windowS, extra),
  };
}

std::string evilTwinIncidentJSON(double ts, std::string_view bssid, std::string_view ssid,
                                 const incidents::TwinVerdict& verdict) {
  // Capturing by reference is fine because incidentJSON calls the lambda before it returns.
  return incidentJSON(ts, kEvilTwin, bssid, 1, 0, [&](JsonWriter& w) {
    w.Key("ssid").String(ssid);
    w.Key("confidence").String(incidents::ConfidenceName(verdict.Level));
    w.Key("reasons").BeginArray();
    for (const std::string_view reason : verdict.Reasons) {
      w.String(reason);
    }
    w.EndArray();
  });
}

std::string anomalyIncidentJSON(double ts, std::string_view bssid, double retryRate, double baselineRetryRate) {
  JsonWriter w;
  w.BeginObject();
  // writeCount is left out here because this shape has no "count"; the window is written last
  // instead.
  writeSighting(w, ts, kRetryRateAnomaly, bssid);
  w.Key("retry_rate").Double(retryRate);
  w.Key("baseline_retry_rate").Double(baselineRetryRate);
  w.Key("window_s").Int(kRetryRateWindowS);
  w.EndObject();
  return w.Take();
}

std::string deviceIncidentJSON(double ts, std::string_view reason, std::string_view bssid, std::int64_t count,
                               std::int64_t windowS, std::int64_t radioID, std::optional<RetryRates> rates) {
  JsonWriter w;
  w.BeginObject();
  writeSighting(w, ts, reason, bssid);
  writeCount(w, count, windowS);
  w.Key("source").String("device");
  w.Key("radio_id").Int(radioID);
  // Without rates both keys are absent, not zero, so a reader can tell "not reported" from a rate
  // of 0.
  if (rates.has_value()) {
    w.Key("retry_rate").Double(rates->Rate);
    w.Key("baseline_retry_rate").Double(rates->Baseline);
  }
  w.EndObject();
  return w.Take();
}

}  // namespace marram::ingest
