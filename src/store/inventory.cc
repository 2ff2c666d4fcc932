#include <cstdint>
#include <vector>

#include "store/connection.h"

namespace marram::store {
namespace {

// One upsert per sighting, then the merged row is read back by its key. An
// empty SSID (a hidden network's beacon) keeps the name already known.
constexpr const char* kUpsertAP =
    "INSERT INTO aps (bssid, vendor, ssid, band, channel, width, security, first_seen, last_seen, frames, best_rssi) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, 1, ?9) "
    "ON CONFLICT(bssid) DO UPDATE SET "
    "vendor = excluded.vendor, "
    "ssid = CASE WHEN excluded.ssid <> '' THEN excluded.ssid ELSE aps.ssid END, "
    "band = excluded.band, channel = excluded.channel, width = excluded.width, security = excluded.security, "
    "last_seen = excluded.last_seen, "
    "frames = aps.frames + 1, "
    "best_rssi = MAX(aps.best_rssi, excluded.best_rssi)";
constexpr const char* kFindAP =
    "SELECT bssid, vendor, ssid, band, channel, width, security, best_rssi, first_seen, last_seen, frames "
    "FROM aps WHERE bssid = ?";
constexpr const char* kCountAPs = "SELECT COUNT(*) FROM aps";
constexpr const char* kListAPs =
    "SELECT bssid, vendor, ssid, band, channel, width, security, best_rssi, first_seen, last_seen, frames "
    "FROM aps ORDER BY last_seen DESC";

constexpr const char* kUpsertClient =
    "INSERT INTO clients (mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, first_seen, "
    "last_seen, best_rssi) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8) "
    "ON CONFLICT(mac) DO UPDATE SET "
    "vendor = excluded.vendor, "
    "last_seen = excluded.last_seen, "
    "last_ssid_probed = CASE WHEN excluded.last_ssid_probed <> '' THEN excluded.last_ssid_probed "
    "ELSE clients.last_ssid_probed END, "
    "wildcard_probes = clients.wildcard_probes + excluded.wildcard_probes, "
    "directed_probes = clients.directed_probes + excluded.directed_probes, "
    "best_rssi = MAX(clients.best_rssi, excluded.best_rssi)";
constexpr const char* kFindClient =
    "SELECT mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, first_seen, last_seen, "
    "best_rssi FROM clients WHERE mac = ?";
constexpr const char* kCountClients = "SELECT COUNT(*) FROM clients";
constexpr const char* kListClients =
    "SELECT mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, first_seen, last_seen, "
    "best_rssi FROM clients ORDER BY last_seen DESC";

// Reads a row in the column order of kFindAP and kListAPs.
AP readAP(const SQLite::Statement& row) {
  AP ap;
  ap.BSSID = ColumnText(row, 0);
  ap.Vendor = ColumnText(row, 1);
  ap.SSID = ColumnText(row, 2);
  ap.Band = row.getColumn(3).getInt64();
  ap.Channel = row.getColumn(4).getInt64();
  ap.Width = row.getColumn(5).getInt64();
  ap.Security = ColumnText(row, 6);
  ap.RSSI = row.getColumn(7).getInt64();
  ap.FirstSeen = row.getColumn(8).getDouble();
  ap.TS = row.getColumn(9).getDouble();
  ap.Frames = row.getColumn(10).getInt64();
  return ap;
}

// Reads a row in the column order of kFindClient and kListClients.
Client readClient(const SQLite::Statement& row) {
  Client client;
  client.MAC = ColumnText(row, 0);
  client.Vendor = ColumnText(row, 1);
  client.Randomized = row.getColumn(2).getInt64() != 0;
  client.SSID = ColumnText(row, 3);
  client.WildcardProbes = row.getColumn(4).getInt64();
  client.DirectedProbes = row.getColumn(5).getInt64();
  client.FirstSeen = row.getColumn(6).getDouble();
  client.TS = row.getColumn(7).getDouble();
  client.RSSI = row.getColumn(8).getInt64();
  return client;
}

// Runs a bound upsert, then reads the stored row back by its key. Both run
// under the DB's lock, so the row is the one this upsert left. (A RETURNING
// clause gives the same row, but SQLite builds an ephemeral table for it on
// every run, which made the upsert about 70 % dearer on the capture path.)
template <typename Row>
Row storedRow(DB::Connection& connection, SQLite::Statement& upsert, const char* findSql, const std::string& key,
              Row (*read)(const SQLite::Statement&)) {
  upsert.exec();
  StatementUse find(connection, findSql);
  BindText(*find, 1, key);
  find->executeStep();
  return read(*find);
}

}  // namespace

Result<AP> DB::UpsertAP(const AP& ap) {
  return run(Access::kBatched, [&](Connection& connection) -> Result<AP> {
    StatementUse upsert(connection, kUpsertAP);
    BindText(*upsert, 1, ap.BSSID);
    BindText(*upsert, 2, ap.Vendor);
    BindText(*upsert, 3, ap.SSID);
    upsert->bind(4, ap.Band);
    upsert->bind(5, ap.Channel);
    upsert->bind(6, ap.Width);
    BindText(*upsert, 7, ap.Security);
    upsert->bind(8, ap.TS);
    upsert->bind(9, ap.RSSI);
    return storedRow(connection, *upsert, kFindAP, ap.BSSID, readAP);
  });
}

Result<std::int64_t> DB::CountAPs() {
  return run(Access::kDirect,
             [&](Connection& connection) -> Result<std::int64_t> { return QueryInt(connection, kCountAPs); });
}

Result<std::vector<AP>> DB::ListAPs() {
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::vector<AP>> {
    StatementUse query(connection, kListAPs);
    return ReadAll(*query, readAP);
  });
}

Result<Client> DB::UpsertClient(const Client& client) {
  return run(Access::kBatched, [&](Connection& connection) -> Result<Client> {
    StatementUse upsert(connection, kUpsertClient);
    BindText(*upsert, 1, client.MAC);
    BindText(*upsert, 2, client.Vendor);
    upsert->bind(3, std::int64_t{client.Randomized ? 1 : 0});
    const std::string noName;
    BindText(*upsert, 4, client.Wildcard ? noName : client.SSID);
    upsert->bind(5, std::int64_t{client.Wildcard ? 1 : 0});
    upsert->bind(6, std::int64_t{client.Wildcard ? 0 : 1});
    upsert->bind(7, client.TS);
    upsert->bind(8, client.RSSI);
    return storedRow(connection, *upsert, kFindClient, client.MAC, readClient);
  });
}

Result<std::int64_t> DB::CountClients() {
  return run(Access::kDirect,
             [&](Connection& connection) -> Result<std::int64_t> { return QueryInt(connection, kCountClients); });
}

Result<std::vector<Client>> DB::ListClients() {
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::vector<Client>> {
    StatementUse query(connection, kListClients);
    return ReadAll(*query, readClient);
  });
}

}  // namespace marram::store
