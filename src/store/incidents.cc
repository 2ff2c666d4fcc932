/*
 * Records incidents and lists or deletes them. Inserts join the writer's batched path, deletions
 * go through operatorWrite, and listings run on a reader's connection. Rows are written and read
 * by column position, so a change to a statement's column list must be matched in the binding or
 * reading code beside it.
 */
#include <cstdint>
#include <vector>

#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

constexpr const char* kInsertIncident =
    "INSERT INTO incidents (ts, reason, bssid, count, window_s, raw) VALUES (?, ?, ?, ?, ?, ?)";
// Ordered by id rather than ts, so the listing follows insertion even if the timestamps are out of
// order.
constexpr const char* kListIncidents =
    "SELECT id, ts, reason, bssid, count, window_s, raw FROM incidents ORDER BY id DESC LIMIT ?";
constexpr const char* kDeleteIncident = "DELETE FROM incidents WHERE id = ?";
constexpr const char* kClearIncidents = "DELETE FROM incidents";

Incident readIncident(const sqlite::Statement& row) {
  Incident incident;
  incident.ID = row.Column(0).Int64();
  incident.TS = row.Column(1).Double();
  incident.Reason = ColumnText(row, 2);
  incident.BSSID = ColumnText(row, 3);
  incident.Count = row.Column(4).Int64();
  incident.WindowS = row.Column(5).Int64();
  incident.Raw = ColumnText(row, 6);
  return incident;
}

}  // namespace

Result<std::int64_t> Writer::InsertIncident(const Incident& incident) {
  return batched([&](Connection& connection) -> Result<std::int64_t> {
    StatementUse insert(connection, kInsertIncident);
    insert->Bind(1, incident.TS);
    BindText(*insert, 2, incident.Reason);
    BindText(*insert, 3, incident.BSSID);
    insert->Bind(4, incident.Count);
    insert->Bind(5, incident.WindowS);
    BindText(*insert, 6, incident.Raw);
    insert->Exec();
    // Read inside the same body as the insert, before another insert on this connection can
    // replace the value.
    return connection.database->LastInsertRowid();
  });
}

Result<std::vector<Incident>> Reader::ListIncidents(std::int64_t limit) {
  return read([&](Connection& connection) -> Result<std::vector<Incident>> {
    StatementUse query(connection, kListIncidents);
    // A limit of 0 gives an empty list; SQLite takes a negative one as no limit.
    query->Bind(1, limit);
    return ReadAll(*query, readIncident);
  });
}

Status Writer::DeleteIncident(std::int64_t id) {
  return operatorWrite(/*listsChange=*/false, [&](Connection& connection) -> Status {
    StatementUse remove(connection, kDeleteIncident);
    remove->Bind(1, id);
    // An unknown id matches no row, which SQLite does not treat as an error, so the call still
    // succeeds.
    remove->Exec();
    return {};
  });
}

Status Writer::ClearIncidents() {
  return operatorWrite(/*listsChange=*/false, [&](Connection& connection) -> Status {
    StatementUse clear(connection, kClearIncidents);
    clear->Exec();
    return {};
  });
}

}  // namespace marram::store
