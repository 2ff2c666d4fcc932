/*
 * Turns the store's records into JSON by driving a JsonWriter one key and value at a time, so the
 * order of the calls is the order of the output. Each ToJson overload writes one complete object,
 * braces included. The AP overload hands its members to WriteAPMembers, and two local helpers drop
 * numbers that are zero. Nothing is kept between calls.
 */
#include "store/json.h"

namespace marram::store {
namespace {

// Key and value are written together or not at all, so a key is never left waiting for its value.
// Only 0 is dropped: 5 is written, and so is -5.
void IntOmittedWhenEmpty(JsonWriter& w, std::string_view key, std::int64_t value) {
  if (value != 0) {
    w.Key(key).Int(value);
  }
}

// Negative zero compares equal to 0 and is dropped as well, while a NaN compares unequal and
// reaches Double.
void DoubleOmittedWhenEmpty(JsonWriter& w, std::string_view key, double value) {
  if (value != 0) {
    w.Key(key).Double(value);
  }
}

}  // namespace

void ToJson(JsonWriter& w, const AP& ap) {
  w.BeginObject();
  WriteAPMembers(w, ap);
  w.EndObject();
}

// The caller must already have an object open and must close it afterwards. A key added here also
// appears in every record built on these members, so it must not clash with theirs.
void WriteAPMembers(JsonWriter& w, const AP& ap) {
  w.Key("bssid").String(ap.BSSID);
  w.Key("vendor").String(ap.Vendor);
  w.Key("ssid").String(ap.SSID);
  w.Key("band").Int(ap.Band);
  w.Key("channel").Int(ap.Channel);
  w.Key("width").Int(ap.Width);
  w.Key("security").String(ap.Security);
  w.Key("rssi").Int(ap.RSSI);
  w.Key("ts").Double(ap.TS);
  DoubleOmittedWhenEmpty(w, "first_seen", ap.FirstSeen);
  IntOmittedWhenEmpty(w, "frames", ap.Frames);
}

void ToJson(JsonWriter& w, const Client& client) {
  w.BeginObject();
  w.Key("mac").String(client.MAC);
  w.Key("vendor").String(client.Vendor);
  w.Key("randomized").Bool(client.Randomized);
  w.Key("ssid").String(client.SSID);
  // The key is only ever written as true, so a consumer has to read its absence as false.
  if (client.Wildcard) {
    w.Key("wildcard").Bool(true);
  }
  w.Key("rssi").Int(client.RSSI);
  w.Key("ts").Double(client.TS);
  DoubleOmittedWhenEmpty(w, "first_seen", client.FirstSeen);
  IntOmittedWhenEmpty(w, "wildcard_probes", client.WildcardProbes);
  IntOmittedWhenEmpty(w, "directed_probes", client.DirectedProbes);
  w.EndObject();
}

void ToJson(JsonWriter& w, const Incident& incident) {
  w.BeginObject();
  IntOmittedWhenEmpty(w, "id", incident.ID);
  w.Key("ts").Double(incident.TS);
  w.Key("reason").String(incident.Reason);
  w.Key("bssid").String(incident.BSSID);
  w.Key("count").Int(incident.Count);
  w.Key("window_s").Int(incident.WindowS);
  w.Key("raw").String(incident.Raw);
  w.EndObject();
}

void ToJson(JsonWriter& w, const AirtimeRow& row) {
  w.BeginObject();
  w.Key("bssid").String(row.BSSID);
  w.Key("band").Int(row.Band);
  w.Key("channel").Int(row.Channel);
  w.Key("frames").Int(row.Frames);
  w.Key("avg_rssi").Double(row.AvgRSSI);
  w.Key("histogram").BeginArray();
  // Bins go out in index order with zeros included, because a bin is known only by its position in
  // the array.
  for (const std::int64_t bin : row.Histogram) {
    w.Int(bin);
  }
  w.EndArray();
  w.EndObject();
}

void ToJson(JsonWriter& w, const AirtimeMinute& minute) {
  w.BeginObject();
  w.Key("minute").Int(minute.Minute);
  w.Key("band").Int(minute.Band);
  w.Key("channel").Int(minute.Channel);
  w.Key("frames").Int(minute.Frames);
  w.EndObject();
}

void ToJson(JsonWriter& w, const SignalMinute& minute) {
  w.BeginObject();
  w.Key("minute").Int(minute.Minute);
  w.Key("frames").Int(minute.Frames);
  w.Key("avg_rssi").Double(minute.AvgRSSI);
  w.EndObject();
}

void ToJson(JsonWriter& w, const ListEntry& entry) {
  w.BeginObject();
  w.Key("id").Int(entry.ID);
  w.Key("bssid").String(entry.BSSID);
  w.Key("ssid").String(entry.SSID);
  w.Key("label").String(entry.Label);
  w.Key("added").Double(entry.Added);
  w.EndObject();
}

}  // namespace marram::store
