#pragma once

// The JSON forms of the store's records, as the API serves them and the push
// streams carry them. Keys appear in the order written here; keys marked
// "omitted when empty" are left out when their value is 0, false or "".

#include "common/json_writer.h"
#include "store/records.h"

namespace marram::store {

// "bssid", "vendor", "ssid", "band", "channel", "width", "security", "rssi",
// "ts", then "first_seen" and "frames" (omitted when empty).
void ToJson(JsonWriter& w, const AP& ap);
// The same keys without the enclosing braces, for records that extend an AP.
void WriteAPMembers(JsonWriter& w, const AP& ap);

// "mac", "vendor", "randomized", "ssid", "wildcard" (omitted when false),
// "rssi", "ts", then "first_seen", "wildcard_probes" and "directed_probes"
// (omitted when empty).
void ToJson(JsonWriter& w, const Client& client);

// "id" (omitted when 0, as before the row exists), "ts", "reason", "bssid",
// "count", "window_s", "raw" (the JSON document as a string).
void ToJson(JsonWriter& w, const Incident& incident);

// "bssid", "band", "channel", "frames", "avg_rssi", "histogram" (8 numbers).
void ToJson(JsonWriter& w, const AirtimeRow& row);
void ToJson(JsonWriter& w, const AirtimeMinute& minute);
// "minute", "frames", "avg_rssi".
void ToJson(JsonWriter& w, const SignalMinute& minute);

// An allowlist or rogue-list entry: "id", "bssid", "ssid", "label", "added".
void ToJson(JsonWriter& w, const ListEntry& entry);

}  // namespace marram::store
