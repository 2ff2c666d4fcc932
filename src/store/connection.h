#pragma once

// Internal to the store: one SQLite connection with its cache of prepared
// statements, and the small helpers every operation uses.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "store/sqlite.h"

namespace marram::store {

inline constexpr int kRSSIBins = 8;

// The statement texts of one operator list table (friendly_networks or
// manual_rogue), built once so that each has a stable address for the cache.
struct OperatorListSql {
  explicit OperatorListSql(std::string_view table);

  std::string findByBSSID;
  std::string findSSIDWide;
  std::string update;
  std::string insert;
  std::string removeByID;
  std::string list;      // most recently added first
  std::string listByID;  // oldest entry first
};

struct Connection {
  explicit Connection(std::unique_ptr<sqlite::Database> database);

  // The statement for `sql`, prepared on first use and reused afterwards.
  // `sql` must outlive the connection: it keys the cache by address. A
  // statement serves one use (StatementUse) at a time.
  sqlite::Statement& Prepared(const char* sql);

  // Whether a transaction is open on the connection.
  bool InTransaction() const;

  std::unique_ptr<sqlite::Database> database;
  const OperatorListSql friendlySql{"friendly_networks"};
  const OperatorListSql rogueSql{"manual_rogue"};
  // Declared last so that the statements are finalized before the database
  // closes.
  std::unordered_map<const char*, sqlite::Statement> statements;
};

// Opens the connection of the file at `path` (handed to SQLite unchanged)
// with the store's settings: write-ahead log, normal synchronisation and a
// 5 s wait on a file another process holds locked. `readOnly` connections
// never write; the one writable connection creates a missing file.
Result<std::unique_ptr<Connection>> OpenConnection(const std::string& path, bool readOnly);

// One use of a cached statement: when the use ends the statement is reset
// (ending its read or write) and its bindings dropped, so it never keeps a
// pointer into the caller's data.
class StatementUse {
 public:
  StatementUse(Connection& connection, const char* sql) : statement_(connection.Prepared(sql)) {}
  ~StatementUse() {
    statement_.TryReset();
    statement_.ClearBindings();
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  sqlite::Statement* operator->() { return &statement_; }
  sqlite::Statement& operator*() { return statement_; }

 private:
  sqlite::Statement& statement_;
};

// Binding by reference: the bound bytes must stay alive until the statement
// has run, which holds for every operation (they run within the call).
// Text is bound with its length, so embedded NUL bytes are kept.
inline void BindText(sqlite::Statement& statement, int index, const std::string& text) {
  statement.BindNoCopy(index, text);
}
void BindBlob(sqlite::Statement& statement, int index, const Bytes& bytes);

// Reading with explicit lengths: a text comes back byte for byte.
inline std::string ColumnText(const sqlite::Statement& statement, int index) {
  return statement.Column(index).Text();
}
void ColumnBlob(const sqlite::Statement& statement, int index, Bytes& out);

// Every row of `query`, each read by `read`.
template <typename Row>
std::vector<Row> ReadAll(sqlite::Statement& query, Row (*read)(const sqlite::Statement&)) {
  std::vector<Row> rows;
  while (query.Step()) {
    rows.push_back(read(query));
  }
  return rows;
}

// Runs `write`, passing over an engine failure.
template <typename Write>
void PassOverFailure(Write&& write) {
  try {
    write();
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the caller chose to pass over
  }
}

// Runs one statement to its end; the engine's message on failure.
Status Exec(sqlite::Database& database, const std::string& sql);

// The value of a one-row, one-column integer query ("SELECT COUNT(*) ...").
std::int64_t QueryInt(Connection& connection, const char* sql);

}  // namespace marram::store
