// The friendly-network and manual-rogue lists: one shape, one set of rules,
// two tables.

#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "store/connection.h"

namespace marram::store {
namespace {

template <typename Entry>
Entry readEntry(const SQLite::Statement& row) {
  Entry entry;
  entry.ID = row.getColumn(0).getInt64();
  entry.BSSID = ColumnText(row, 1);
  entry.SSID = ColumnText(row, 2);
  entry.Label = ColumnText(row, 3);  // a null label (from an upgraded file) reads empty
  entry.Added = row.getColumn(4).getDouble();
  return entry;
}

// The id of the entry with `entry`'s key: its BSSID, or its SSID when the
// BSSID is empty.
template <typename Entry>
std::optional<std::int64_t> findEntry(DB::Connection& connection, const OperatorListSql& sql, const Entry& entry) {
  const bool byBSSID = !entry.BSSID.empty();
  StatementUse find(connection, byBSSID ? sql.findByBSSID.c_str() : sql.findSSIDWide.c_str());
  BindText(*find, 1, byBSSID ? entry.BSSID : entry.SSID);
  if (!find->executeStep()) {
    return std::nullopt;
  }
  return find->getColumn(0).getInt64();
}

template <typename Entry>
std::int64_t addEntry(DB::Connection& connection, const OperatorListSql& sql, const Entry& entry) {
  if (std::optional<std::int64_t> existing = findEntry(connection, sql, entry)) {
    StatementUse update(connection, sql.update.c_str());
    BindText(*update, 1, entry.SSID);
    BindText(*update, 2, entry.Label);
    update->bind(3, *existing);
    update->exec();
    return *existing;
  }
  StatementUse insert(connection, sql.insert.c_str());
  BindText(*insert, 1, entry.BSSID);
  BindText(*insert, 2, entry.SSID);
  BindText(*insert, 3, entry.Label);
  insert->bind(4, entry.Added);
  insert->exec();
  return connection.database->getLastInsertRowid();
}

void removeEntry(DB::Connection& connection, const OperatorListSql& sql, std::int64_t id) {
  StatementUse remove(connection, sql.removeByID.c_str());
  remove->bind(1, id);
  remove->exec();
}

Match matchEntry(DB::Connection& connection, const OperatorListSql& sql, const std::string& bssid,
                 const std::string& ssid) {
  if (!bssid.empty()) {
    StatementUse find(connection, sql.findByBSSID.c_str());
    BindText(*find, 1, bssid);
    if (find->executeStep()) {
      return {.Matched = true, .Exact = true, .ID = find->getColumn(0).getInt64()};
    }
  }
  if (!ssid.empty()) {
    StatementUse find(connection, sql.findSSIDWide.c_str());
    BindText(*find, 1, ssid);
    if (find->executeStep()) {
      return {.Matched = true, .Exact = false, .ID = 0};
    }
  }
  return {};
}

}  // namespace

OperatorListSql::OperatorListSql(std::string_view table)
    : findByBSSID(fmt::format("SELECT id FROM {} WHERE bssid = ? LIMIT 1", table)),
      findSSIDWide(fmt::format("SELECT id FROM {} WHERE bssid = '' AND ssid = ? LIMIT 1", table)),
      update(fmt::format("UPDATE {} SET ssid = ?, label = ? WHERE id = ?", table)),
      insert(fmt::format("INSERT INTO {} (bssid, ssid, label, added) VALUES (?, ?, ?, ?)", table)),
      removeByID(fmt::format("DELETE FROM {} WHERE id = ?", table)),
      list(fmt::format("SELECT id, bssid, ssid, label, added FROM {} ORDER BY added DESC", table)) {}

Result<std::int64_t> DB::AddFriendly(const FriendlyNetwork& entry) {
  if (entry.BSSID.empty() && entry.SSID.empty()) {
    return Fail("friendly network needs a bssid or an ssid");
  }
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::int64_t> {
    return addEntry(connection, connection.friendlySql, entry);
  });
}

Status DB::RemoveFriendlyByID(std::int64_t id) {
  return run(Access::kDirect, [&](Connection& connection) -> Status {
    removeEntry(connection, connection.friendlySql, id);
    return {};
  });
}

Result<std::vector<FriendlyNetwork>> DB::ListFriendly() {
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::vector<FriendlyNetwork>> {
    StatementUse query(connection, connection.friendlySql.list.c_str());
    return ReadAll(*query, readEntry<FriendlyNetwork>);
  });
}

Match DB::FriendlyMatch(const std::string& bssid, const std::string& ssid) {
  if (bssid.empty() && ssid.empty()) {
    return {};
  }
  return run(Access::kBatchedLookup,
             [&](Connection& connection) -> Result<Match> {
               return matchEntry(connection, connection.friendlySql, bssid, ssid);
             })
      .value_or(Match{});
}

Result<std::int64_t> DB::AddManualRogue(const ManualRogue& entry) {
  if (entry.BSSID.empty() && entry.SSID.empty()) {
    return Fail("manual rogue entry needs a bssid or an ssid");
  }
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::int64_t> {
    return addEntry(connection, connection.rogueSql, entry);
  });
}

Status DB::RemoveManualRogueByID(std::int64_t id) {
  return run(Access::kDirect, [&](Connection& connection) -> Status {
    removeEntry(connection, connection.rogueSql, id);
    return {};
  });
}

Result<std::vector<ManualRogue>> DB::ListManualRogue() {
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::vector<ManualRogue>> {
    StatementUse query(connection, connection.rogueSql.list.c_str());
    return ReadAll(*query, readEntry<ManualRogue>);
  });
}

Match DB::ManualRogueMatch(const std::string& bssid, const std::string& ssid) {
  if (bssid.empty() && ssid.empty()) {
    return {};
  }
  return run(Access::kBatchedLookup,
             [&](Connection& connection) -> Result<Match> {
               return matchEntry(connection, connection.rogueSql, bssid, ssid);
             })
      .value_or(Match{});
}

}  // namespace marram::store
