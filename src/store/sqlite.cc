/*
 * Carries out the database and statement calls on SQLite's C API, turning result codes into thrown
 * Errors. A statement is prepared, bound, stepped and then reset before it is bound again. The Try
 * variants return the code instead, so they can be used where throwing is not allowed, such as in
 * a destructor.
 */
#include "store/sqlite.h"

#include <string>

namespace marram::store::sqlite {
namespace {

// SQLite keeps just the latest message per connection, so call this before anything else uses
// `db`.
[[noreturn]] void fail(sqlite3* db, int code) {
  throw Error(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code), code);
}

}  // namespace

Database::Database(const std::string& path, int flags) {
  const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // The handle, when SQLite made one, carries the message and must be
    // closed all the same.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // A constructor that throws gets no destructor call, so the handle is closed here, after its
    // message was copied. Closing null does nothing.
    sqlite3_close_v2(db_);
    throw Error(message, code);
  }
}

Database::~Database() {
  sqlite3_close_v2(db_);
}

void Database::Exec(const char* sql) {
  if (const int code = TryExec(sql); code != SQLITE_OK) {
    fail(db_, code);
  }
}

int Database::TryExec(const char* sql) noexcept {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

std::int64_t Database::LastInsertRowid() const {
  return sqlite3_last_insert_rowid(db_);
}

std::string ColumnValue::Text() const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index_));
  if (text == nullptr) {
    return {};
  }
  // The size is asked for after the text, because fetching the text may convert the value and
  // change its length.
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index_))};
}

Statement::Statement(Database& database, const char* sql) : db_(database.Handle()) {
  // Compiles the first statement in `sql` and ignores what follows it.
  if (const int code = sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr); code != SQLITE_OK) {
    fail(db_, code);
  }
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

void Statement::check(int code) const {
  if (code != SQLITE_OK) {
    fail(db_, code);
  }
}

void Statement::Bind(int index, double value) {
  check(sqlite3_bind_double(statement_, index, value));
}

void Statement::Bind(int index, const std::string& text) {
  check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::BindNull(int index) {
  check(sqlite3_bind_null(statement_, index));
}

void Statement::BindNoCopy(int index, const std::string& text) {
  check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::BindNoCopy(int index, const void* data, int size) {
  check(sqlite3_bind_blob(statement_, index, data, size, SQLITE_STATIC));
}

bool Statement::Step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) {
    return true;
  }
  if (code == SQLITE_DONE) {
    return false;
  }
  // `fail` does not return, so this path needs no return value.
  fail(db_, code);
}

int Statement::Exec() {
  if (Step()) {
    throw Error("a statement run for its changes answered a row", SQLITE_MISUSE);
  }
  // SQLite updates this count for INSERT, UPDATE and DELETE; after other statements it still holds
  // the earlier number.
  return sqlite3_changes(db_);
}

void Statement::Reset() {
  // The statement is reset even when this throws, since the code describes the previous run.
  check(TryReset());
}

int Statement::TryReset() noexcept {
  return sqlite3_reset(statement_);
}

void Statement::ClearBindings() {
  // Sets the parameters to NULL, which a reset alone does not do.
  sqlite3_clear_bindings(statement_);
}

}  // namespace marram::store::sqlite
