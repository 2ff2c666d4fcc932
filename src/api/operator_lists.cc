// The operator's lists and the maintenance endpoints: allowlist, manual
// rogue flags, access-point groups, deleting incidents, purge and factory
// reset.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error_texts.h"
#include "api/request_body.h"
#include "api/respond.h"
#include "api/server.h"
#include "api/target.h"
#include "common/clock.h"
#include "common/hex.h"
#include "store/json.h"

namespace marram::api {

namespace {

constexpr std::string_view kNeedBSSIDOrSSID = "bssid or ssid is required";
constexpr std::string_view kBadID = "id must be a positive integer";

// The body of an allowlist or rogue-list addition.
struct listEntryRequest {
  std::string BSSID;
  std::string SSID;
  std::string Label;
};

// Both texts must pass NormalizeMac before the store sees them; handleMergeAPGroup hands them on
// in this order.
struct mergeAPGroupRequest {
  std::string BSSID;
  std::string MergeWith;
};

// The current Unix time in whole seconds.
double nowSeconds() {
  // Drops the fraction but stays a double: 1700000000.9 becomes 1700000000.0.
  return std::floor(NowUnix());
}

// Runs a store operation and answers {"status": status}, or 500 with the
// store's error.
template <typename Operation>
void runMaintenance(Exchange& ex, Operation&& operation, std::string status) {
  // The answer waits for the operation's result, so a client reads the status word only after the
  // store has reported success.
  if (const auto done = operation(); !done) {
    writeError(ex, HttpStatus::internal_server_error, done.error().Message());
    return;
  }
  writeJSON(ex, HttpStatus::ok, Answer{{"status", std::move(status)}});
}

// Adds an entry to the allowlist or the rogue list (whose entries have the
// same shape) through `add`.
template <typename Entry, typename Add>
void addListEntry(Exchange& ex, Add&& add) {
  listEntryRequest req;
  if (!decodeJSON(ex, [&](const JsonBody& b) {
        return b.Read("bssid", req.BSSID) && b.Read("ssid", req.SSID) && b.Read("label", req.Label);
      })) {
    return;
  }
  std::string bssid;
  // An empty BSSID skips normalization, which is how an entry for an SSID alone gets through; text
  // that is present but malformed is refused, not treated as empty.
  if (!req.BSSID.empty()) {
    auto normal = NormalizeMac(req.BSSID);
    if (!normal) {
      writeError(ex, HttpStatus::bad_request, kBadBSSID);
      return;
    }
    bssid = std::move(*normal);
  }
  // At least one of the two must identify the network; a label alone is not enough.
  if (bssid.empty() && req.SSID.empty()) {
    writeError(ex, HttpStatus::bad_request, kNeedBSSIDOrSSID);
    return;
  }
  // The entry carries ID 0 because the row's id comes back from `add`. The normalized BSSID is
  // copied into it, since the answer below still needs the string.
  const auto id = add(Entry{.ID = 0, .BSSID = bssid, .SSID = req.SSID, .Label = req.Label, .Added = nowSeconds()});
  if (!id) {
    writeError(ex, HttpStatus::internal_server_error, id.error().Message());
    return;
  }
  // The client gets the normalized BSSID, which can differ in form from what it sent, and the new
  // id, which a later removal needs. Nothing reads the two strings after this, so they can be
  // moved.
  writeJSON(ex, HttpStatus::ok,
            Answer{{"status", "added"}, {"id", *id}, {"bssid", std::move(bssid)}, {"ssid", std::move(req.SSID)}});
}

// Deletes the row whose id is the path's "{id}" through `remove`.
template <typename Remove>
void removeByID(Exchange& ex, const PathParams& params, Remove&& remove) {
  const auto id = ParseDecimal(params.Get("id"));
  // The two tests catch different input: text that is not a number gives no value, while 0 parses
  // but is refused as a row id.
  if (!id || *id <= 0) {
    writeError(ex, HttpStatus::bad_request, kBadID);
    return;
  }
  // The lambda borrows `id` and `remove` by reference, which holds because runMaintenance calls it
  // before returning.
  runMaintenance(
      ex, [&] { return remove(*id); }, "removed");
}

}  // namespace

void Server::handleListFriendly(Exchange& ex, const PathParams&) {
  writeResult(ex, reads_.ListFriendly());
}

void Server::handleAddFriendly(Exchange& ex, const PathParams&) {
  // The template argument picks the store's entry type; the write's result, the new row id or an
  // error, travels back through the lambda to addListEntry.
  addListEntry<store::FriendlyNetwork>(ex, [this](const store::FriendlyNetwork& e) {
    return write([&](store::Writer& w) { return w.AddFriendly(e); });
  });
}

void Server::handleRemoveFriendly(Exchange& ex, const PathParams& params) {
  removeByID(ex, params,
             [this](std::int64_t id) { return write([&](store::Writer& w) { return w.RemoveFriendlyByID(id); }); });
}

void Server::handleListManualRogue(Exchange& ex, const PathParams&) {
  writeResult(ex, reads_.ListManualRogue());
}

void Server::handleAddManualRogue(Exchange& ex, const PathParams&) {
  addListEntry<store::ManualRogue>(
      ex, [this](const store::ManualRogue& e) { return write([&](store::Writer& w) { return w.AddManualRogue(e); }); });
}

void Server::handleRemoveManualRogue(Exchange& ex, const PathParams& params) {
  removeByID(ex, params,
             [this](std::int64_t id) { return write([&](store::Writer& w) { return w.RemoveManualRogueByID(id); }); });
}

void Server::handleDeleteIncident(Exchange& ex, const PathParams& params) {
  removeByID(ex, params,
             [this](std::int64_t id) { return write([&](store::Writer& w) { return w.DeleteIncident(id); }); });
}

void Server::handleMergeAPGroup(Exchange& ex, const PathParams&) {
  mergeAPGroupRequest req;
  if (!decodeJSON(
          ex, [&](const JsonBody& b) { return b.Read("bssid", req.BSSID) && b.Read("merge_with", req.MergeWith); })) {
    return;
  }
  const auto a = NormalizeMac(req.BSSID);
  const auto b = NormalizeMac(req.MergeWith);
  // Either address failing gets the same answer, and both are checked before the store is touched,
  // so both can be dereferenced below.
  if (!a || !b) {
    writeError(ex, HttpStatus::bad_request, kBadBSSID);
    return;
  }
  // Every failure, the store's included, is the request's: the two BSSIDs
  // may be one.
  const auto key = write([&](store::Writer& w) { return w.MergeAPGroups(*a, *b, nowSeconds()); });
  if (!key) {
    writeError(ex, HttpStatus::bad_request, key.error().Message());
    return;
  }
  writeJSON(ex, HttpStatus::ok, Answer{{"status", "merged"}, {"group_key", *key}});
}

// The path names the access point by BSSID, not by row id, so this goes to runMaintenance directly
// instead of through removeByID.
void Server::handleRemoveFromAPGroup(Exchange& ex, const PathParams& params) {
  const auto bssid = NormalizeMac(params.Get("bssid"));
  if (!bssid) {
    writeError(ex, HttpStatus::bad_request, kBadBSSID);
    return;
  }
  runMaintenance(
      ex, [&] { return write([&](store::Writer& w) { return w.RemoveFromAPGroup(*bssid); }); }, "removed");
}

void Server::handleClearIncidents(Exchange& ex, const PathParams&) {
  runMaintenance(
      ex, [this] { return write([](store::Writer& w) { return w.ClearIncidents(); }); }, "cleared");
}

// The names cross over: the writer's Reset answers "purged", while the word "reset" belongs to
// FactoryReset below. Keep each word with its call when changing either.
void Server::handlePurge(Exchange& ex, const PathParams&) {
  runMaintenance(
      ex, [this] { return write([](store::Writer& w) { return w.Reset(); }); }, "purged");
}

void Server::handleFactoryReset(Exchange& ex, const PathParams&) {
  runMaintenance(
      ex, [this] { return write([](store::Writer& w) { return w.FactoryReset(); }); }, "reset");
}

}  // namespace marram::api
