#pragma once

// A small RAII layer over SQLite's C API: a connection, its prepared
// statements and the columns of a statement's current row. Failures throw
// sqlite::Error carrying SQLite's message; the store catches them at its
// edge. A Database, and every Statement prepared on it, is used by one thread
// at a time.

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace marram::store::sqlite {

// Open flags, as SQLite defines them.
inline constexpr int kOpenReadOnly = SQLITE_OPEN_READONLY;
inline constexpr int kOpenReadWrite = SQLITE_OPEN_READWRITE;
inline constexpr int kOpenCreate = SQLITE_OPEN_CREATE;
inline constexpr int kOpenNoMutex = SQLITE_OPEN_NOMUTEX;

class Error : public std::runtime_error {
 public:
  Error(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  // SQLite's result code.
  int Code() const { return code_; }

 private:
  int code_;
};

class Database {
 public:
  // Opens the file at `path` (handed to SQLite unchanged) with the kOpen*
  // `flags`; throws when SQLite cannot.
  Database(const std::string& path, int flags);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `sql`, one or more statements whose rows, if any, are dropped.
  void Exec(const char* sql);
  void Exec(const std::string& sql) { Exec(sql.c_str()); }
  // The same, telling the failure by SQLite's result code instead of
  // throwing.
  int TryExec(const char* sql) noexcept;

  std::int64_t LastInsertRowid() const;
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// One column of a statement's current row; valid until the statement steps,
// resets or goes. A NULL reads as 0, an empty text or no blob.
class ColumnValue {
 public:
  ColumnValue(sqlite3_stmt* statement, int index) : statement_(statement), index_(index) {}

  std::int64_t Int64() const { return sqlite3_column_int64(statement_, index_); }
  int Int() const { return sqlite3_column_int(statement_, index_); }
  double Double() const { return sqlite3_column_double(statement_, index_); }
  // The text byte for byte, embedded NULs included.
  std::string Text() const;
  // The blob's bytes (null for NULL or an empty blob) and their count.
  const void* Blob() const { return sqlite3_column_blob(statement_, index_); }
  int Size() const { return sqlite3_column_bytes(statement_, index_); }
  bool IsNull() const { return sqlite3_column_type(statement_, index_) == SQLITE_NULL; }

 private:
  sqlite3_stmt* statement_;
  int index_;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  // Prepares `sql` on `database`, which must outlive the statement; throws
  // when SQLite cannot.
  Statement(Database& database, const char* sql);
  Statement(Database& database, const std::string& sql) : Statement(database, sql.c_str()) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Every integer binds as SQLite's 64-bit integer; an unsigned 64-bit one
  // would not fit and is refused at compile time.
  template <std::integral T>
  requires(!(std::is_unsigned_v<T> && sizeof(T) == sizeof(std::uint64_t))) void Bind(int index, T value) {
    check(sqlite3_bind_int64(statement_, index, static_cast<sqlite3_int64>(value)));
  }
  void Bind(int index, double value);
  // Binds a copy of `text`.
  void Bind(int index, const std::string& text);
  void BindNull(int index);
  // Binds `text` or the `size` bytes at `data` by reference: they must stay
  // alive and unchanged until the statement is reset or bound again.
  void BindNoCopy(int index, const std::string& text);
  void BindNoCopy(int index, const void* data, int size);

  // Runs the statement up to its next row: true with a row to read, false
  // once it is done.
  bool Step();
  // Runs a statement that answers no rows; throws if it answers one. The
  // number of rows it changed.
  int Exec();
  ColumnValue Column(int index) const { return {statement_, index}; }

  // Makes the statement ready to run again, keeping its bindings; throws the
  // failure of the last run, as SQLite reports it here.
  void Reset();
  // The same, telling that failure by its result code instead.
  int TryReset() noexcept;
  void ClearBindings();

 private:
  // Throws SQLite's message for `code` unless it is SQLITE_OK.
  void check(int code) const;

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace marram::store::sqlite
