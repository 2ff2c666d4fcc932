// The friendly-network and manual-rogue lists: one shape, one set of rules,
// two tables.

#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "store/list_rows.h"
#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

// Columns are read by position, so this order must match the SELECT lists of both `list` and
// `listByID` in OperatorListSql.
ListEntry readEntry(const sqlite::Statement& row) {
  ListEntry entry;
  entry.ID = row.Column(0).Int64();
  entry.BSSID = ColumnText(row, 1);
  entry.SSID = ColumnText(row, 2);
  entry.Label = ColumnText(row, 3);  // a null label (from an upgraded file) reads empty
  entry.Added = row.Column(4).Double();
  return entry;
}

// The id of the entry with `entry`'s key: its BSSID, or its SSID when the
// BSSID is empty.
std::optional<std::int64_t> findEntry(Connection& connection, const OperatorListSql& sql, const ListEntry& entry) {
  // An entry with both texts is looked up by its BSSID alone, so a different SSID still finds the
  // same row. The SSID query matches only rows whose bssid is '', which keeps BSSID-specific rows
  // out of it.
  const bool byBSSID = !entry.BSSID.empty();
  StatementUse find(connection, byBSSID ? sql.findByBSSID.c_str() : sql.findSSIDWide.c_str());
  BindText(*find, 1, byBSSID ? entry.BSSID : entry.SSID);
  if (!find->Step()) {
    return std::nullopt;
  }
  return find->Column(0).Int64();
}

// Adds the entry, or updates the row that already has its key, and returns the row's id either
// way. An update changes only the SSID and label: the id, BSSID and original added time stay, and
// `entry.Added` is ignored.
std::int64_t addEntry(Connection& connection, const OperatorListSql& sql, const ListEntry& entry) {
  if (std::optional<std::int64_t> existing = findEntry(connection, sql, entry)) {
    StatementUse update(connection, sql.update.c_str());
    BindText(*update, 1, entry.SSID);
    BindText(*update, 2, entry.Label);
    update->Bind(3, *existing);
    update->Exec();
    return *existing;
  }
  StatementUse insert(connection, sql.insert.c_str());
  BindText(*insert, 1, entry.BSSID);
  BindText(*insert, 2, entry.SSID);
  BindText(*insert, 3, entry.Label);
  insert->Bind(4, entry.Added);
  insert->Exec();
  // Must be read before anything else inserts through this connection, or it would give the id of
  // that later row.
  return connection.database->LastInsertRowid();
}

std::vector<ListEntry> listEntries(Connection& connection, const OperatorListSql& sql) {
  StatementUse query(connection, sql.list.c_str());
  return ReadAll(*query, readEntry);
}

// An id that matches no row deletes nothing and raises no error, so removing an entry twice
// succeeds.
void removeEntry(Connection& connection, const OperatorListSql& sql, std::int64_t id) {
  StatementUse remove(connection, sql.removeByID.c_str());
  remove->Bind(1, id);
  remove->Exec();
}

}  // namespace

// A table name cannot be a bound parameter, so it is formatted into the text once here, while
// values are bound at each use. The order of the placeholders is relied on by addEntry, and the
// order of the selected columns by readEntry.
OperatorListSql::OperatorListSql(std::string_view table)
    : findByBSSID(fmt::format("SELECT id FROM {} WHERE bssid = ? LIMIT 1", table)),
      findSSIDWide(fmt::format("SELECT id FROM {} WHERE bssid = '' AND ssid = ? LIMIT 1", table)),
      update(fmt::format("UPDATE {} SET ssid = ?, label = ? WHERE id = ?", table)),
      insert(fmt::format("INSERT INTO {} (bssid, ssid, label, added) VALUES (?, ?, ?, ?)", table)),
      removeByID(fmt::format("DELETE FROM {} WHERE id = ?", table)),
      list(fmt::format("SELECT id, bssid, ssid, label, added FROM {} ORDER BY added DESC", table)),
      listByID(fmt::format("SELECT id, bssid, ssid, label, added FROM {} ORDER BY id", table)) {}

ListSnapshot readListSnapshot(Connection& connection) {
  // In id order: of several entries with one key, the oldest matches.
  StatementUse friendly(connection, connection.friendlySql.listByID.c_str());
  // Read to the end into a vector, since the snapshot's constructor needs both lists complete
  // before it builds its indexes.
  std::vector<ListEntry> friendlyEntries = ReadAll(*friendly, readEntry);
  StatementUse rogue(connection, connection.rogueSql.listByID.c_str());
  std::vector<ListEntry> rogueEntries = ReadAll(*rogue, readEntry);
  return ListSnapshot(friendlyEntries, rogueEntries, readGroups(connection));
}

Status Writer::reloadLists() {
  if (connection_ == nullptr) {
    return Fail("database is closed");
  }
  try {
    // The assignment happens only after every read has succeeded. If one throws, lists_ keeps the
    // previous snapshot and the error is returned as a Status.
    lists_ = readListSnapshot(*connection_);
    return {};
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

Result<std::int64_t> Writer::AddFriendly(const FriendlyNetwork& entry) {
  // With both texts empty the entry would have no key, and ListSnapshot would put it in neither
  // index, so it is refused before any database work.
  if (entry.BSSID.empty() && entry.SSID.empty()) {
    return Fail("friendly network needs a bssid or an ssid");
  }
  return operatorWrite(/*listsChange=*/true, [&](Connection& connection) -> Result<std::int64_t> {
    return addEntry(connection, connection.friendlySql, entry);
  });
}

Status Writer::RemoveFriendlyByID(std::int64_t id) {
  return operatorWrite(/*listsChange=*/true, [&](Connection& connection) -> Status {
    removeEntry(connection, connection.friendlySql, id);
    return {};
  });
}

// Follows the same key and update rules as AddFriendly, but on the rogue table. The two tables are
// not checked against each other, so one BSSID can stand in both.
Result<std::int64_t> Writer::AddManualRogue(const ManualRogue& entry) {
  if (entry.BSSID.empty() && entry.SSID.empty()) {
    return Fail("manual rogue entry needs a bssid or an ssid");
  }
  return operatorWrite(/*listsChange=*/true, [&](Connection& connection) -> Result<std::int64_t> {
    return addEntry(connection, connection.rogueSql, entry);
  });
}

Status Writer::RemoveManualRogueByID(std::int64_t id) {
  return operatorWrite(/*listsChange=*/true, [&](Connection& connection) -> Status {
    removeEntry(connection, connection.rogueSql, id);
    return {};
  });
}

// Returns the most recently added entries first, which need not be the order used for matching.
// With id 3 added at 100 and id 7 added at 200, this lists 7 before 3, while readListSnapshot
// reads 3 first.
Result<std::vector<FriendlyNetwork>> Reader::ListFriendly() {
  return read([&](Connection& connection) -> Result<std::vector<FriendlyNetwork>> {
    return listEntries(connection, connection.friendlySql);
  });
}

Result<std::vector<ManualRogue>> Reader::ListManualRogue() {
  return read([&](Connection& connection) -> Result<std::vector<ManualRogue>> {
    return listEntries(connection, connection.rogueSql);
  });
}

// Builds a new snapshot from the database on every call instead of sharing the Writer's lists_.
// The result is a separate value that does not follow later changes to the lists.
Result<ListSnapshot> Reader::Lists() {
  return read([&](Connection& connection) -> Result<ListSnapshot> { return readListSnapshot(connection); });
}

}  // namespace marram::store
