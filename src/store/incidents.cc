#include <cstdint>
#include <vector>

#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

constexpr const char* kInsertIncident =
    "INSERT INTO incidents (ts, reason, bssid, count, window_s, raw) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kListIncidents =
    "SELECT id, ts, reason, bssid, count, window_s, raw FROM incidents ORDER BY id DESC LIMIT ?";
constexpr const char* kDeleteIncident = "DELETE FROM incidents WHERE id = ?";
constexpr const char* kClearIncidents = "DELETE FROM incidents";

Incident readIncident(const SQLite::Statement& row) {
  Incident incident;
  incident.ID = row.getColumn(0).getInt64();
  incident.TS = row.getColumn(1).getDouble();
  incident.Reason = ColumnText(row, 2);
  incident.BSSID = ColumnText(row, 3);
  incident.Count = row.getColumn(4).getInt64();
  incident.WindowS = row.getColumn(5).getInt64();
  incident.Raw = ColumnText(row, 6);
  return incident;
}

}  // namespace

Result<std::int64_t> Writer::InsertIncident(const Incident& incident) {
  return batched([&](Connection& connection) -> Result<std::int64_t> {
    StatementUse insert(connection, kInsertIncident);
    insert->bind(1, incident.TS);
    BindText(*insert, 2, incident.Reason);
    BindText(*insert, 3, incident.BSSID);
    insert->bind(4, incident.Count);
    insert->bind(5, incident.WindowS);
    BindText(*insert, 6, incident.Raw);
    insert->exec();
    return connection.database->getLastInsertRowid();
  });
}

Result<std::vector<Incident>> Reader::ListIncidents(std::int64_t limit) {
  return read([&](Connection& connection) -> Result<std::vector<Incident>> {
    StatementUse query(connection, kListIncidents);
    query->bind(1, limit);
    return ReadAll(*query, readIncident);
  });
}

Status Writer::DeleteIncident(std::int64_t id) {
  return operatorWrite(/*listsChange=*/false, [&](Connection& connection) -> Status {
    StatementUse remove(connection, kDeleteIncident);
    remove->bind(1, id);
    remove->exec();
    return {};
  });
}

Status Writer::ClearIncidents() {
  return operatorWrite(/*listsChange=*/false, [&](Connection& connection) -> Status {
    StatementUse clear(connection, kClearIncidents);
    clear->exec();
    return {};
  });
}

}  // namespace marram::store
