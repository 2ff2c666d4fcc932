/*
 * Creates the tables and indexes that a database file lacks: the captured data first, then the two
 * operator lists, then groups and radio settings. Each statement is conditional on the name being
 * absent, so an existing table is left as it is, even if its columns differ. A column added here
 * therefore reaches new files only; files that already have the table need a step in the upgrades
 * as well. The first failure ends the run and is returned.
 */
#include "store/schema.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "store/connection.h"

namespace marram::store {
namespace {

// An index comes after its table, since SQLite refuses to index a table that does not exist.
// AUTOINCREMENT keeps the ids of deleted frames and incidents from being used again.
constexpr std::array<std::string_view, 15> kCaptureTables = {
    "CREATE TABLE IF NOT EXISTS frames ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "ts REAL, device_ts INTEGER, radio_id INTEGER, band INTEGER, channel INTEGER, width INTEGER DEFAULT 0, "
    "rssi INTEGER, rate_mcs INTEGER, flags INTEGER, truncated INTEGER, mpdu_len INTEGER, mpdu BLOB)",
    "CREATE INDEX IF NOT EXISTS idx_frames_ts ON frames(ts)",
    "CREATE INDEX IF NOT EXISTS idx_frames_radio ON frames(radio_id)",

    "CREATE TABLE IF NOT EXISTS aps ("
    "bssid TEXT PRIMARY KEY, vendor TEXT, ssid TEXT, band INTEGER, channel INTEGER, width INTEGER DEFAULT 0, "
    "security TEXT, first_seen REAL, last_seen REAL, frames INTEGER, best_rssi INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_aps_last_seen ON aps(last_seen)",

    "CREATE TABLE IF NOT EXISTS clients ("
    "mac TEXT PRIMARY KEY, vendor TEXT, randomized INTEGER, last_ssid_probed TEXT, wildcard_probes INTEGER, "
    "directed_probes INTEGER, first_seen REAL, last_seen REAL, best_rssi INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_clients_last_seen ON clients(last_seen)",

    "CREATE TABLE IF NOT EXISTS incidents ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "ts REAL, reason TEXT, bssid TEXT, count INTEGER, window_s INTEGER, raw TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_incidents_ts ON incidents(ts)",
    "CREATE INDEX IF NOT EXISTS idx_incidents_bssid ON incidents(bssid)",

    kCreateBssidMinutes,
    kCreateBssidMinutesIndex,
};

// After the operator lists.
constexpr std::array<std::string_view, 4> kSettingsTables = {
    "CREATE TABLE IF NOT EXISTS ap_group (bssid TEXT PRIMARY KEY, group_key TEXT NOT NULL, added REAL)",

    "CREATE TABLE IF NOT EXISTS radio_status ("
    "radio_id INTEGER PRIMARY KEY, port TEXT, mode INTEGER, band INTEGER, channel INTEGER, country TEXT, "
    "uptime_s INTEGER, captured INTEGER, dropped_crc INTEGER, dropped_buf INTEGER, "
    "fw_major INTEGER, fw_minor INTEGER, last_seen REAL)",

    "CREATE TABLE IF NOT EXISTS radio_role (radio_id INTEGER PRIMARY KEY, role TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS radio_channel ("
    "radio_id INTEGER PRIMARY KEY, band INTEGER NOT NULL, channel INTEGER NOT NULL, width INTEGER NOT NULL, "
    "hop_channels TEXT NOT NULL DEFAULT '', hop_dwell_ms INTEGER NOT NULL DEFAULT 0)",
};

Status execAll(sqlite::Database& database, std::span<const std::string_view> statements) {
  for (std::string_view statement : statements) {
    // The copy gives SQLite the NUL-terminated text it needs, which a string_view does not
    // promise.
    if (Status done = Exec(database, std::string(statement)); !done) {
      return done;
    }
  }
  return {};
}

}  // namespace

// The key is a separate id because entries covering a whole SSID have an empty bssid, and a key on
// bssid would allow just one of them. `table` goes into the SQL unquoted, so it must be a plain
// identifier.
std::string createOperatorListTable(std::string_view table) {
  return fmt::format(
      "CREATE TABLE IF NOT EXISTS {} ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "bssid TEXT NOT NULL DEFAULT '', "
      "ssid TEXT NOT NULL DEFAULT '', "
      "label TEXT, "
      "added REAL)",
      table);
}

// Opens no transaction of its own, so unless the caller holds one, whatever was created before a
// failure stays and a later run fills in the rest.
Status createSchema(sqlite::Database& database) {
  if (Status done = execAll(database, kCaptureTables); !done) {
    return done;
  }
  for (std::string_view list : {"friendly_networks", "manual_rogue"}) {
    if (Status done = Exec(database, createOperatorListTable(list)); !done) {
      return done;
    }
  }
  // The primary keys on radio_id are what the ON CONFLICT(radio_id) upserts of the radio settings
  // depend on; SQLite rejects that clause without a unique key.
  return execAll(database, kSettingsTables);
}

}  // namespace marram::store
