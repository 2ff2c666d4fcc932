// The read-only query endpoints: status, access points, clients, incidents,
// radios, airtime and frames.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/error_texts.h"
#include "api/respond.h"
#include "api/server.h"
#include "api/target.h"
#include "common/clock.h"
#include "decode/frame.h"
#include "decode/frame_row.h"
#include "radios/radio.h"
#include "store/ap_row.h"
#include "store/json.h"

namespace marram::api {

namespace {

constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kDefaultWindowS = 900;
constexpr std::string_view kBadLimit = "limit must be a positive integer";
constexpr std::string_view kBadWindow = "window must be a positive integer (seconds)";

struct statusResponse {
  std::int64_t Frames = 0;
  std::int64_t APs = 0;
  std::int64_t Clients = 0;
  std::int64_t Incidents = 0;
  std::vector<radios::Radio> Radios;
};

void ToJson(JsonWriter& w, const statusResponse& s) {
  w.BeginObject();
  w.Key("frames").Int(s.Frames);
  w.Key("aps").Int(s.APs);
  w.Key("clients").Int(s.Clients);
  w.Key("incidents").Int(s.Incidents);
  w.Key("radios").BeginArray();
  for (const radios::Radio& r : s.Radios) {
    radios::ToJson(w, r);
  }
  w.EndArray();
  w.EndObject();
}

// The query parameter `name` as an integer greater than 0, `fallback` when
// it is absent; nothing when it is present but not such an integer.
std::optional<std::int64_t> positiveParam(const Exchange& ex, std::string_view name, std::int64_t fallback) {
  const auto text = QueryValue(SplitTarget(ex.Header().target()).Query, name);
  if (!text) {
    return fallback;
  }
  const auto value = ParseDecimal(*text);
  if (!value || *value <= 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void Server::handleStatus(Exchange& ex, const PathParams&) {
  statusResponse status;
  for (const auto& [count, into] :
       {std::pair{&store::DB::CountFrames, &status.Frames}, std::pair{&store::DB::CountAPs, &status.APs},
        std::pair{&store::DB::CountClients, &status.Clients},
        std::pair{&store::DB::CountIncidents, &status.Incidents}}) {
    const auto n = (db_.*count)();
    if (!n) {
      writeError(ex, HttpStatus::internal_server_error, n.error().Message());
      return;
    }
    *into = *n;
  }
  status.Radios = radios_.List();
  writeJSON(ex, HttpStatus::ok, status);
}

void Server::handleAPs(Exchange& ex, const PathParams&) {
  auto aps = db_.ListAPs();
  if (!aps) {
    writeError(ex, HttpStatus::internal_server_error, aps.error().Message());
    return;
  }
  std::vector<store::APRow> rows;
  rows.reserve(aps->size());
  for (store::AP& ap : *aps) {
    rows.push_back(store::DecorateAP(db_, std::move(ap)));
  }
  writeJSON(ex, HttpStatus::ok, rows);
}

void Server::handleClients(Exchange& ex, const PathParams&) {
  writeResult(ex, db_.ListClients());
}

void Server::handleIncidents(Exchange& ex, const PathParams&) {
  const auto limit = positiveParam(ex, "limit", kDefaultLimit);
  if (!limit) {
    writeError(ex, HttpStatus::bad_request, kBadLimit);
    return;
  }
  writeResult(ex, db_.ListIncidents(*limit));
}

void Server::handleRadios(Exchange& ex, const PathParams&) {
  writeJSON(ex, HttpStatus::ok, radios_.List());
}

void Server::handleAirtime(Exchange& ex, const PathParams&) {
  const auto window = positiveParam(ex, "window", kDefaultWindowS);
  if (!window) {
    writeError(ex, HttpStatus::bad_request, kBadWindow);
    return;
  }
  writeResult(ex, db_.ListAirtime(std::chrono::seconds(*window), std::floor(NowUnix())));
}

void Server::handleFrames(Exchange& ex, const PathParams&) {
  const auto limit = positiveParam(ex, "limit", kDefaultLimit);
  if (!limit) {
    writeError(ex, HttpStatus::bad_request, kBadLimit);
    return;
  }
  std::int64_t radioID = -1;
  if (const auto text = QueryValue(SplitTarget(ex.Header().target()).Query, "radio_id")) {
    const auto value = ParseDecimal(*text);
    if (!value || *value < 0 || *value > 3) {
      writeError(ex, HttpStatus::bad_request, kBadRadioID);
      return;
    }
    radioID = *value;
  }
  const auto frames = db_.ListRecentFramesByRadio(*limit, radioID);
  if (!frames) {
    writeError(ex, HttpStatus::internal_server_error, frames.error().Message());
    return;
  }
  std::vector<decode::FrameRow> rows;
  rows.reserve(frames->size());
  for (const store::Frame& f : *frames) {
    const auto header = decode::ParseMACHeader(f.MPDU);
    rows.push_back(decode::DescribeFrame({.TS = f.TS,
                                          .RadioID = f.RadioID,
                                          .Band = f.Band,
                                          .Channel = f.Channel,
                                          .Width = f.Width,
                                          .RSSI = f.RSSI,
                                          .Truncated = f.Truncated},
                                         f.MPDU.size(), header ? &*header : nullptr));
  }
  writeJSON(ex, HttpStatus::ok, rows);
}

}  // namespace marram::api
