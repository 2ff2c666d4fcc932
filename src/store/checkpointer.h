#pragma once

// Copies the write-ahead log back into the database file on a thread of its
// own. Left to SQLite, the commit that takes the log past its checkpoint size
// does the copying itself, on the writer's thread: in the host that is the
// dispatch loop, which then stalls for milliseconds while frames queue up.
// The checkpointer's connection writes no data; a passive checkpoint never
// waits for the writer or the readers, and the writer never waits for it.
//
// Thread-safe: the writer's connection calls back from the writer's thread.

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "common/bounded_queue.h"
#include "common/error.h"
#include "store/connection.h"

namespace marram::store {

class Checkpointer {
  struct PassKey {};

 public:
  // The log size, in pages, past which a checkpoint starts: 4 MiB in the
  // 16 KiB pages of the files the store creates, as SQLite's own default
  // (1,000 pages) is in its 4 KiB pages.
  static constexpr int kCheckpointPages = 256;

  // Opens the checkpointer's connection to `path` and takes over the
  // checkpoints of `writer`, which must stay open until the checkpointer is
  // destroyed; the writer's owner destroys it while the writer is idle.
  static Result<std::unique_ptr<Checkpointer>> Start(const std::string& path, sqlite3* writer);

  Checkpointer(PassKey, std::unique_ptr<Connection> connection, sqlite3* writer);
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  // Gives the writer's checkpoints back to SQLite and ends the thread.
  ~Checkpointer();

 private:
  static int onCommit(void* self, sqlite3* db, const char* name, int pages);
  void run(const std::stop_token& stop);

  std::unique_ptr<Connection> connection_;
  sqlite3* writer_;
  // A checkpoint asked for and not yet begun; asking again meanwhile adds
  // nothing.
  BoundedQueue<bool> due_{1};
  std::jthread thread_;
};

}  // namespace marram::store
