#include "store/connection.h"

#include <malloc.h>
#include <sqlite3.h>

#include <array>
#include <exception>
#include <utility>

namespace marram::store {
namespace {

// Write-ahead log (readers never wait for the writer), normal
// synchronisation, and waiting up to 5 s for another process that holds the
// file locked.
constexpr std::array<const char*, 3> kSettings = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA busy_timeout=5000",
};

// A new file gets pages of 16 KiB rather than 4 KiB: the frame table's rows
// carry a few hundred bytes of MPDU each, and larger pages mean fewer page
// splits, b-tree levels and log frames per row (the insert takes a third
// less time, measured with the engine benchmark). A file that exists keeps
// its page size; SQLite takes the setting only before the file's first
// write.
constexpr const char* kNewFilePageSize = "PRAGMA page_size=16384";

// The writer keeps the pages it keeps changing (the frame table's tail and
// indexes, the inventory) in memory, 32 MiB of them, and reads the others
// through a memory map instead of copying them out of the file: together
// about a quarter of the capture path's time (measured with the engine
// benchmark).
constexpr std::array<const char*, 2> kWriterSettings = {
    "PRAGMA cache_size=-32768",
    "PRAGMA mmap_size=268435456",
};

// Some statements make SQLite allocate and free a buffer of tens of KiB on
// every run (a sort, a large row). Under glibc's default trim threshold
// (128 KiB) such a free can hand the top of the heap back to the kernel and
// the next run takes it again: two system calls, with TLB flushes across the
// threads, per statement. Keeping up to a few MiB of freed heap removes them.
void keepFreedHeap() {
#ifdef __GLIBC__
  constexpr int kTrimThreshold = 8 << 20;
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);  // NOLINT(concurrency-mt-unsafe): takes the arena locks
#endif
}

// SQLite's memory statistics take a process-wide mutex on every allocation
// and free, and each statement run makes several (Debian's build has no
// lookaside allocator). The store reads no statistics. SQLite accepts the
// setting only before its first use in the process and refuses it, changing
// nothing, afterwards; the host opens its database before any other thread
// uses SQLite.
void skipMemoryStatistics() {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace

Connection::Connection(std::unique_ptr<sqlite::Database> handle) : database(std::move(handle)) {}

sqlite::Statement& Connection::Prepared(const char* sql) {
  auto found = statements.find(sql);
  if (found == statements.end()) {
    found = statements.try_emplace(sql, *database, sql).first;
  }
  return found->second;
}

bool Connection::InTransaction() const {
  return sqlite3_get_autocommit(database->Handle()) == 0;
}

Result<std::unique_ptr<Connection>> OpenConnection(const std::string& path, bool readOnly) {
  keepFreedHeap();
  skipMemoryStatistics();
  // A connection is used by one thread at a time (the writer's owner, or the
  // request that leased a reading connection), so SQLite's per-call locking
  // is not needed.
  const int flags =
      (readOnly ? sqlite::kOpenReadOnly : sqlite::kOpenReadWrite | sqlite::kOpenCreate) | sqlite::kOpenNoMutex;
  std::unique_ptr<sqlite::Database> database;
  try {
    database = std::make_unique<sqlite::Database>(path, flags);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (!readOnly) {
    database->TryExec(kNewFilePageSize);
  }
  for (const char* setting : kSettings) {
    database->TryExec(setting);  // a setting that fails leaves the default
  }
  if (!readOnly) {
    for (const char* setting : kWriterSettings) {
      database->TryExec(setting);
    }
  }
  return std::make_unique<Connection>(std::move(database));
}

void BindBlob(sqlite::Statement& statement, int index, const Bytes& bytes) {
  // A null pointer would bind NULL; an empty MPDU is stored as an empty blob.
  static constexpr std::uint8_t kEmpty = 0;
  statement.BindNoCopy(index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()));
}

void ColumnBlob(const sqlite::Statement& statement, int index, Bytes& out) {
  sqlite::ColumnValue column = statement.Column(index);
  const auto* data = static_cast<const std::uint8_t*>(column.Blob());
  out.assign(data, data + column.Size());
}

Status Exec(sqlite::Database& database, const std::string& sql) {
  try {
    database.Exec(sql);
    return {};
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

std::int64_t QueryInt(Connection& connection, const char* sql) {
  StatementUse query(connection, sql);
  query->Step();
  return query->Column(0).Int64();
}

}  // namespace marram::store
