// The read-only query endpoints: status, access points, clients, incidents,
// radios, airtime and frames.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/error_texts.h"
#include "api/respond.h"
#include "api/server.h"
#include "api/target.h"
#include "common/clock.h"
#include "common/hex.h"
#include "decode/frame.h"
#include "decode/frame_row.h"
#include "radios/radio.h"
#include "store/ap_row.h"
#include "store/json.h"
#include "store/reader.h"

namespace marram::api {

namespace {

constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kDefaultWindowS = 900;
constexpr std::string_view kBadLimit = "limit must be a positive integer";
constexpr std::string_view kBadWindow = "window must be a positive integer (seconds)";

// A page of a listing holds at most this many rows: a page of 1,000 access
// points is about 250 kB of JSON, more than a screen shows.
constexpr std::int64_t kMaxPageLimit = 1000;
constexpr std::string_view kBadPageLimit = "limit must be an integer from 1 to 1000";
constexpr std::string_view kBadOffset = "offset must be a non-negative integer";
constexpr std::string_view kBadOrder = "order must be asc or desc";
constexpr std::string_view kBadFilter = "band, channel, rssi_min and rssi_max must be integers";
// How many rows matched the search of a paged listing, before paging.
constexpr std::string_view kTotalCountHeader = "X-Total-Count";

struct statusResponse {
  store::TableCounts Counts;
  std::vector<radios::Radio> Radios;
  // Device messages the host dropped because it could not keep up.
  std::uint64_t DroppedMessages = 0;
  std::vector<MessageLosses::PortLosses> DroppedByPort;
};

void ToJson(JsonWriter& w, const statusResponse& s) {
  w.BeginObject();
  w.Key("frames").Int(s.Counts.Frames);
  w.Key("aps").Int(s.Counts.APs);
  w.Key("clients").Int(s.Counts.Clients);
  w.Key("incidents").Int(s.Counts.Incidents);
  w.Key("radios").BeginArray();
  for (const radios::Radio& r : s.Radios) {
    radios::ToJson(w, r);
  }
  w.EndArray();
  w.Key("dropped_messages").Uint(s.DroppedMessages);
  w.Key("dropped_by_port").BeginArray();
  for (const MessageLosses::PortLosses& port : s.DroppedByPort) {
    w.BeginObject().Key("port").String(port.Port).Key("dropped_messages").Uint(port.Dropped).EndObject();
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

// Answers with what `read` finds over the request's "window" (seconds,
// default 900) before now in whole seconds; 400 for a bad window.
template <typename Read>
void respondOverWindow(Exchange& ex, Read&& read) {
  const auto window = positiveParam(ex, "window", kDefaultWindowS);
  if (!window) {
    writeError(ex, HttpStatus::bad_request, kBadWindow);
    return;
  }
  writeResult(ex, read(std::chrono::seconds(*window), std::floor(NowUnix())));
}

// Reads the column filters of a paged listing into `page`: "bssid" or "mac"
// (the key holding a text), "band" and "channel" (access points only),
// "rssi_min" and "rssi_max"; whether the request names any; false for a
// number that is not one.
std::expected<bool, std::string> readColumnFilters(std::string_view query, store::Listing listing,
                                                   store::ListQuery& page) {
  const bool aps = listing == store::Listing::APs;
  const auto key = QueryValue(query, aps ? "bssid" : "mac");
  bool named = key.has_value();
  page.KeyContains = key.value_or("");
  const auto number = [&](std::string_view name, std::optional<std::int64_t>& into) {
    const auto text = QueryValue(query, name);
    if (!text) {
      return true;
    }
    named = true;
    into = ParseDecimal(*text);
    return into.has_value();
  };
  const bool numbers = (!aps || (number("band", page.Band) && number("channel", page.Channel))) &&
                       number("rssi_min", page.MinRSSI) && number("rssi_max", page.MaxRSSI);
  if (!numbers) {
    return std::unexpected(std::string(kBadFilter));
  }
  return named;
}

// The page of `listing` that the request asks for with the query parameters
// "q", "sort", "order", "offset", "limit" and the column filters; nothing
// when it names none of them (it gets the whole listing then); the answer
// text of a bad value.
std::expected<std::optional<store::ListQuery>, std::string> pageQuery(const Exchange& ex, store::Listing listing) {
  const std::string_view query = SplitTarget(ex.Header().target()).Query;
  const auto search = QueryValue(query, "q");
  const auto sort = QueryValue(query, "sort");
  const auto order = QueryValue(query, "order");
  const auto offset = QueryValue(query, "offset");
  const auto limit = QueryValue(query, "limit");
  store::ListQuery page;
  page.Search = search.value_or("");
  page.OrderBy = sort.value_or("");
  page.Limit = kDefaultLimit;
  const auto filtered = readColumnFilters(query, listing, page);
  if (!filtered) {
    return std::unexpected(filtered.error());
  }
  if (!search && !sort && !order && !offset && !limit && !*filtered) {
    return std::nullopt;
  }
  if (sort) {
    const std::vector<std::string_view> keys = store::OrderKeys(listing);
    if (std::ranges::find(keys, *sort) == keys.end()) {
      return std::unexpected(fmt::format("sort must be one of {}", fmt::join(keys, ", ")));
    }
  }
  if (order) {
    if (*order != "asc" && *order != "desc") {
      return std::unexpected(std::string(kBadOrder));
    }
    page.Descending = *order == "desc";
  }
  if (offset) {
    const auto value = ParseDecimal(*offset);
    if (!value || *value < 0) {
      return std::unexpected(std::string(kBadOffset));
    }
    page.Offset = *value;
  }
  if (limit) {
    const auto value = ParseDecimal(*limit);
    if (!value || *value < 1 || *value > kMaxPageLimit) {
      return std::unexpected(std::string(kBadPageLimit));
    }
    page.Limit = *value;
  }
  return page;
}

// Answers 200 with the rows of `page` as one array, each written as the
// record `decorate` makes of it, and the number of rows that matched in
// X-Total-Count; 500 with the store's error.
template <typename Row, typename Decorate>
void respondPage(Exchange& ex, Result<store::ListPage<Row>> page, Decorate&& decorate) {
  if (!page) {
    writeError(ex, HttpStatus::internal_server_error, page.error().Message());
    return;
  }
  JsonWriter w;
  w.BeginArray();
  for (Row& row : page->Rows) {
    ToJson(w, decorate(std::move(row)));
  }
  w.EndArray();
  Response response = jsonResponse(HttpStatus::ok, w.Take());
  response.set(kTotalCountHeader, std::to_string(page->Total));
  ex.Respond(std::move(response));
}

// Where and how a stored frame was captured.
decode::Capture captureOf(const store::Frame& f) {
  return {.TS = f.TS,
          .RadioID = f.RadioID,
          .Band = f.Band,
          .Channel = f.Channel,
          .Width = f.Width,
          .RSSI = f.RSSI,
          .Truncated = f.Truncated};
}

}  // namespace

void Server::handleStatus(Exchange& ex, const PathParams&) {
  const auto counts = reads_.Counts();
  if (!counts) {
    writeError(ex, HttpStatus::internal_server_error, counts.error().Message());
    return;
  }
  writeJSON(ex, HttpStatus::ok,
            statusResponse{.Counts = *counts,
                           .Radios = radios_.List(),
                           .DroppedMessages = losses_.Total(),
                           .DroppedByPort = losses_.ByPort()});
}

Result<std::shared_ptr<const std::string>> Server::apListing() {
  const std::uint64_t version = reads_.InventoryVersion();
  const auto cached = [&]() -> std::shared_ptr<const std::string> {
    std::lock_guard lock(apsMu_);
    return apsVersion_ == version ? apsJSON_ : nullptr;
  };
  if (auto json = cached()) {
    return json;
  }
  // One request rebuilds while the others wait for its answer.
  std::lock_guard building(apsBuildMu_);
  if (auto json = cached()) {
    return json;
  }
  auto aps = reads_.ListAPs();
  if (!aps) {
    return Fail(std::move(aps).error());
  }
  const auto lists = reads_.Lists();
  if (!lists) {
    return Fail(lists.error());
  }
  JsonWriter w;
  w.BeginArray();
  for (store::AP& ap : *aps) {
    store::ToJson(w, store::DecorateAP(*lists, std::move(ap)));
  }
  w.EndArray();
  auto json = SharedJSON(w.Take());
  std::lock_guard lock(apsMu_);
  apsVersion_ = version;
  apsJSON_ = json;
  return json;
}

void Server::handleAPs(Exchange& ex, const PathParams&) {
  const auto page = pageQuery(ex, store::Listing::APs);
  if (!page) {
    writeError(ex, HttpStatus::bad_request, page.error());
    return;
  }
  if (const std::optional<store::ListQuery>& query = *page; query.has_value()) {
    // Only the page's rows are decorated.
    const auto lists = reads_.Lists();
    if (!lists) {
      writeError(ex, HttpStatus::internal_server_error, lists.error().Message());
      return;
    }
    respondPage(ex, reads_.PageAPs(*query), [&](store::AP ap) { return store::DecorateAP(*lists, std::move(ap)); });
    return;
  }
  const auto json = apListing();
  if (!json) {
    writeError(ex, HttpStatus::internal_server_error, json.error().Message());
    return;
  }
  respondJSON(ex, HttpStatus::ok, *json);
}

void Server::handleClients(Exchange& ex, const PathParams&) {
  const auto page = pageQuery(ex, store::Listing::Clients);
  if (!page) {
    writeError(ex, HttpStatus::bad_request, page.error());
    return;
  }
  if (const std::optional<store::ListQuery>& query = *page; query.has_value()) {
    respondPage(ex, reads_.PageClients(*query), [](store::Client client) { return client; });
    return;
  }
  writeResult(ex, reads_.ListClients());
}

void Server::handleIncidents(Exchange& ex, const PathParams&) {
  const auto limit = positiveParam(ex, "limit", kDefaultLimit);
  if (!limit) {
    writeError(ex, HttpStatus::bad_request, kBadLimit);
    return;
  }
  writeResult(ex, reads_.ListIncidents(*limit));
}

void Server::handleRadios(Exchange& ex, const PathParams&) {
  writeJSON(ex, HttpStatus::ok, radios_.List());
}

void Server::handleAirtime(Exchange& ex, const PathParams&) {
  respondOverWindow(ex, [&](std::chrono::seconds window, double now) { return reads_.ListAirtime(window, now); });
}

// The channel-use time line of the dashboard: the same window, per minute.
void Server::handleAirtimeMinutes(Exchange& ex, const PathParams&) {
  respondOverWindow(ex,
                    [&](std::chrono::seconds window, double now) { return reads_.ListAirtimeMinutes(window, now); });
}

// One access point's signal over time, per minute, for its detail panel.
void Server::handleAPSignal(Exchange& ex, const PathParams& params) {
  const auto bssid = NormalizeMac(params.Get("bssid"));
  if (!bssid) {
    writeError(ex, HttpStatus::bad_request, kBadBSSID);
    return;
  }
  respondOverWindow(
      ex, [&](std::chrono::seconds window, double now) { return reads_.ListSignalMinutes(*bssid, window, now); });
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
  const auto frames = reads_.ListRecentFramesByRadio(*limit, radioID);
  if (!frames) {
    writeError(ex, HttpStatus::internal_server_error, frames.error().Message());
    return;
  }
  std::vector<decode::FrameRow> rows;
  rows.reserve(frames->size());
  for (const store::Frame& f : *frames) {
    const auto header = decode::ParseMACHeader(f.MPDU);
    rows.push_back(decode::DescribeFrame(captureOf(f), f.MPDU.size(), header ? &*header : nullptr));
  }
  writeJSON(ex, HttpStatus::ok, rows);
}

}  // namespace marram::api
