#include "store/checkpointer.h"

#include <utility>

namespace marram::store {

Result<std::unique_ptr<Checkpointer>> Checkpointer::Start(const std::string& path, sqlite3* writer) {
  Result<std::unique_ptr<Connection>> connection = OpenConnection(path, /*readOnly=*/false);
  if (!connection) {
    return Fail(std::move(connection).error());
  }
  return std::make_unique<Checkpointer>(PassKey{}, std::move(*connection), writer);
}

Checkpointer::Checkpointer(PassKey /*key*/, std::unique_ptr<Connection> connection, sqlite3* writer)
    : connection_(std::move(connection)), writer_(writer) {
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  // Replaces SQLite's automatic checkpoints on the writer.
  sqlite3_wal_hook(writer_, &Checkpointer::onCommit, this);
}

Checkpointer::~Checkpointer() {
  sqlite3_wal_autocheckpoint(writer_, kCheckpointPages);
  thread_.request_stop();
  thread_.join();
}

int Checkpointer::onCommit(void* self, sqlite3* /*db*/, const char* /*name*/, int pages) {
  if (pages >= kCheckpointPages) {
    (void)static_cast<Checkpointer*>(self)->due_.TryPush(true);  // full: one is due already
  }
  return SQLITE_OK;
}

void Checkpointer::run(const std::stop_token& stop) {
  sqlite3* db = connection_->database->Handle();
  while (due_.Pop(stop)) {
    // A passive checkpoint copies what no reader still needs; a failure
    // (the file busy in another process) is retried after the next commit.
    (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

}  // namespace marram::store
