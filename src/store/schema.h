#pragma once

// Internal to the store: the schema and the upgrades of older files, run on
// every open. Every step is conditional, so opening an up-to-date file
// changes nothing.

#include <string>
#include <string_view>

#include "common/error.h"
#include "store/sqlite.h"

namespace marram::store {

// Tables whose current shape the upgrades recreate. friendly_networks and
// manual_rogue share one shape.
std::string createOperatorListTable(std::string_view table);
inline constexpr std::string_view kCreateBssidMinutes =
    "CREATE TABLE IF NOT EXISTS bssid_minutes ("
    "bucket INTEGER, bssid TEXT, band INTEGER, channel INTEGER, frames INTEGER, rssi_sum INTEGER, "
    "h0 INTEGER DEFAULT 0, h1 INTEGER DEFAULT 0, h2 INTEGER DEFAULT 0, h3 INTEGER DEFAULT 0, "
    "h4 INTEGER DEFAULT 0, h5 INTEGER DEFAULT 0, h6 INTEGER DEFAULT 0, h7 INTEGER DEFAULT 0, "
    "PRIMARY KEY (bucket, bssid, band, channel))";
inline constexpr std::string_view kCreateBssidMinutesIndex =
    "CREATE INDEX IF NOT EXISTS idx_bssid_minutes_bucket ON bssid_minutes(bucket)";

// Creates every missing table and index.
Status createSchema(sqlite::Database& database);

// Brings tables written by older builds to the current shape, keeping their
// rows: friendly_networks keyed by bssid gains an id, bssid_minutes gains the
// band (old rows are 2.4 GHz), frames and aps gain width (old rows 20 MHz).
Status migrate(sqlite::Database& database);

// Whether `table` has a column named exactly `column`.
Result<bool> columnExists(sqlite::Database& database, std::string_view table, std::string_view column);

Status addWidthColumnIfMissing(sqlite::Database& database, std::string_view table);

// Table rebuilds, one statement at a time without a transaction; a failure
// reads "migrate <table>: <cause> (statement: <text>)".
Status migrateFriendlyNetworks(sqlite::Database& database);
Status migrateBssidMinutes(sqlite::Database& database);

}  // namespace marram::store
