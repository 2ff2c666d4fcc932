#include "store/reader.h"

#include <sqlite3.h>

#include <utility>

#include "store/reader_run.h"

namespace marram::store {

Reader::Reader(std::string path, const ChangeCounter& changes, std::size_t idleConnections)
    : path_(std::move(path)), changes_(changes), idleConnections_(idleConnections) {}

Reader::~Reader() = default;

Result<std::unique_ptr<Connection>> Reader::lease() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  // Opened outside the lock: a slow open must not hold up other readers.
  return OpenConnection(path_, /*readOnly=*/true);
}

void Reader::giveBack(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(mu_);
  if (idle_.size() < idleConnections_) {
    idle_.push_back(std::move(connection));
  }
}

FrameSnapshot::Lease::~Lease() {
  // Ends the snapshot's read transaction before the connection is reused.
  if (connection->database->TryExec("COMMIT") == SQLITE_OK) {
    reader.giveBack(std::move(connection));
  }
}

}  // namespace marram::store
