// The write batch: capture writes share one transaction, begun by the first
// of them and committed when the owner says, with the airtime sums and the
// inventory rows written just before the commit.

#include "store/writer.h"

#include <utility>

#include "common/log.h"
#include "store/change_counter.h"
#include "store/checkpointer.h"
#include "store/pending_writes.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

// Inventory rows kept in memory between batches; past this many (a flood of
// forged addresses) the cache starts afresh after a commit.
constexpr std::size_t kRowCacheLimit = 8192;

}  // namespace

Writer::Writer(std::unique_ptr<Connection> connection, ChangeCounter& changes,
               std::unique_ptr<Checkpointer> checkpointer)
    : connection_(std::move(connection)),
      checkpointer_(std::move(checkpointer)),
      changes_(changes),
      pending_(std::make_unique<PendingWrites>()) {
  if (Status loaded = reloadLists(); !loaded) {
    log::Printf("WARNING: read the operator's lists: {}", loaded.error().Message());
  }
}

Writer::~Writer() {
  Close();
}

Status Writer::Close() {
  if (connection_ == nullptr) {
    return {};
  }
  Status committed = Commit();
  checkpointer_.reset();
  connection_.reset();
  return committed;
}

Status Writer::beginBatch() {
  if (batchOpen_) {
    return {};
  }
  if (Status begun = Exec(*connection_->database, "BEGIN IMMEDIATE"); !begun) {
    return begun;
  }
  batchOpen_ = true;
  return {};
}

Status Writer::Commit() {
  if (!batchOpen_ || connection_ == nullptr) {
    return {};
  }
  batchOpen_ = false;
  const bool apsChanged = pending_->aps.AnyDirty();
  flushAirtime(*connection_, *pending_);
  flushInventory(*connection_, *pending_);
  Status committed = Exec(*connection_->database, "COMMIT");
  if (!committed) {
    // A failed commit may leave the transaction open (a busy file); roll it
    // back so that the connection is usable again.
    if (connection_->InTransaction()) {
      connection_->database->TryExec("ROLLBACK");
    }
    pending_->Clear();
    return Fail(Wrap("commit write batch", std::move(committed).error()));
  }
  pending_->aps.Clean(kRowCacheLimit);
  pending_->clients.Clean(kRowCacheLimit);
  if (apsChanged) {
    changes_.Bump();
  }
  return {};
}

void Writer::batchLost(const Error& cause) {
  batchOpen_ = false;
  pending_->Clear();
  log::Printf("WARNING: write batch rolled back: {}", cause.Message());
}

void Writer::commitBeforeOperatorWrite() {
  if (Status committed = Commit(); !committed) {
    log::Printf("WARNING: {}", committed.error().Message());
  }
}

void Writer::afterOperatorWrite(bool listsChange) {
  if (listsChange) {
    if (Status loaded = reloadLists(); !loaded) {
      log::Printf("WARNING: read the operator's lists: {}", loaded.error().Message());
    }
  }
  changes_.Bump();
}

}  // namespace marram::store
