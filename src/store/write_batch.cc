// Write batching: the capture path's statements share one transaction that
// is committed before any other operation runs, by the flusher at most
// kBatchSpan after it began, and by Close.

#include <chrono>
#include <utility>

#include <sqlite3.h>

#include "common/log.h"
#include "store/connection.h"

namespace marram::store {
namespace {

constexpr std::chrono::milliseconds kBatchSpan{50};

bool inTransaction(DB::Connection& connection) {
  return sqlite3_get_autocommit(connection.database->getHandle()) == 0;
}

}  // namespace

void DB::EnableWriteBatching() {
  std::lock_guard lock(mu_);
  if (batching_ || connection_ == nullptr) {
    return;
  }
  batching_ = true;
  flusher_ = std::jthread([this](const std::stop_token& stop) { flushLoop(stop); });
}

Status DB::enterLocked(Access access) {
  if (access == Access::kDirect) {
    endBatchLocked();
    return {};
  }
  if (access == Access::kBatched && pendingError_.has_value()) {
    Error failed = std::move(*pendingError_);
    pendingError_.reset();
    return Fail(std::move(failed));
  }
  if (!batching_ || batchOpen_) {
    return {};
  }
  if (Status begun = Exec(*connection_->database, "BEGIN"); !begun) {
    return begun;
  }
  batchOpen_ = true;
  batchDeadline_ = std::chrono::steady_clock::now() + kBatchSpan;
  batchBegun_.notify_all();
  return {};
}

Status DB::commitBatchLocked() {
  if (!batchOpen_) {
    return {};
  }
  batchOpen_ = false;
  Status committed = Exec(*connection_->database, "COMMIT");
  if (!committed) {
    // A commit that failed may leave the transaction open (a busy file);
    // roll it back so that the connection is usable again.
    if (inTransaction(*connection_)) {
      connection_->database->tryExec("ROLLBACK");
    }
    committed = Fail(Wrap("commit write batch", std::move(committed).error()));
    log::Printf("WARNING: {}", committed.error().Message());
  }
  return committed;
}

void DB::endBatchLocked() {
  if (Status committed = commitBatchLocked(); !committed) {
    pendingError_ = std::move(committed).error();
  }
}

Error DB::statementFailedLocked(Error error) {
  // Some failures (a full disk, an I/O error) make SQLite roll back the
  // whole transaction, taking the batch's earlier writes with it.
  if (batchOpen_ && !inTransaction(*connection_)) {
    batchOpen_ = false;
    log::Printf("WARNING: write batch rolled back: {}", error.Message());
  }
  return error;
}

void DB::flushLoop(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (!batchOpen_) {
      batchBegun_.wait(lock, stop, [this] { return batchOpen_; });
      continue;
    }
    const auto deadline = batchDeadline_;
    batchBegun_.wait_until(lock, stop, deadline, [] { return false; });
    if (batchOpen_ && std::chrono::steady_clock::now() >= batchDeadline_ && connection_ != nullptr) {
      endBatchLocked();
    }
  }
}

}  // namespace marram::store
