#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/connection.h"
#include "store/schema.h"

namespace marram::store {
namespace {

// Every old entry becomes a BSSID-specific entry with a fresh id.
constexpr const char* kCopyOldFriendlyNetworks =
    "INSERT INTO friendly_networks (bssid, ssid, label, added) "
    "SELECT bssid, ssid, label, added FROM friendly_networks_old_bssid_pk";

// Every old row is taken to be 2.4 GHz (band 0).
constexpr const char* kCopyOldBssidMinutes =
    "INSERT INTO bssid_minutes (bucket, bssid, band, channel, frames, rssi_sum, h0, h1, h2, h3, h4, h5, h6, h7) "
    "SELECT bucket, bssid, 0, channel, frames, rssi_sum, h0, h1, h2, h3, h4, h5, h6, h7 "
    "FROM bssid_minutes_old_no_band";

// Runs a rebuild's statements in order, without a transaction, stopping at
// the first failure; what ran before it stays applied.
Status rebuild(sqlite::Database& database, std::string_view table, const std::vector<std::string>& statements) {
  for (const std::string& statement : statements) {
    if (Status done = Exec(database, statement); !done) {
      const Error& cause = done.error();
      return Fail(Error(fmt::format("migrate {}: {} (statement: {})", table, cause.Message(), statement), cause));
    }
  }
  return {};
}

// Runs `upgrade` when `table` has no column named `column`.
Status upgradeIfColumnMissing(sqlite::Database& database, std::string_view table, std::string_view column,
                              const std::function<Status()>& upgrade) {
  Result<bool> exists = columnExists(database, table, column);
  if (!exists) {
    return Fail(std::move(exists).error());
  }
  if (*exists) {
    return {};
  }
  return upgrade();
}

}  // namespace

Result<bool> columnExists(sqlite::Database& database, std::string_view table, std::string_view column) {
  try {
    sqlite::Statement info(database, fmt::format("PRAGMA table_info({})", table));
    while (info.Step()) {
      // Columns: cid, name, type, notnull, default value, pk.
      if (info.Column(1).Text() == column) {
        return true;
      }
    }
    return false;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

Status addWidthColumnIfMissing(sqlite::Database& database, std::string_view table) {
  return upgradeIfColumnMissing(database, table, "width", [&] {
    return Exec(database, fmt::format("ALTER TABLE {} ADD COLUMN width INTEGER DEFAULT 0", table));
  });
}

Status migrateFriendlyNetworks(sqlite::Database& database) {
  return rebuild(database, "friendly_networks",
                 {
                     "ALTER TABLE friendly_networks RENAME TO friendly_networks_old_bssid_pk",
                     createOperatorListTable("friendly_networks"),
                     kCopyOldFriendlyNetworks,
                     "DROP TABLE friendly_networks_old_bssid_pk",
                 });
}

Status migrateBssidMinutes(sqlite::Database& database) {
  // The old table's index carries its name along through the rename, so the
  // index can only be made for the new table once the old one is dropped.
  return rebuild(database, "bssid_minutes",
                 {
                     "ALTER TABLE bssid_minutes RENAME TO bssid_minutes_old_no_band",
                     std::string(kCreateBssidMinutes),
                     kCopyOldBssidMinutes,
                     "DROP TABLE bssid_minutes_old_no_band",
                     std::string(kCreateBssidMinutesIndex),
                 });
}

Status migrate(sqlite::Database& database) {
  if (Status done = upgradeIfColumnMissing(database, "friendly_networks", "id",
                                           [&] { return migrateFriendlyNetworks(database); });
      !done) {
    return done;
  }
  if (Status done =
          upgradeIfColumnMissing(database, "bssid_minutes", "band", [&] { return migrateBssidMinutes(database); });
      !done) {
    return done;
  }
  if (Status done = addWidthColumnIfMissing(database, "frames"); !done) {
    return done;
  }
  return addWidthColumnIfMissing(database, "aps");
}

}  // namespace marram::store
