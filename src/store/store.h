#pragma once

// The host's one SQLite database: captured frames, the access-point and
// client inventory, incidents, the per-minute airtime rollup, the operator's
// lists and the per-radio settings. A Store is its one Writer (writer.h) and
// its Reader (reader.h); each says who may call it.
//
// Text columns hold whatever bytes they were given (an SSID from the air may
// carry NUL bytes, control characters or invalid UTF-8) and read back
// unchanged.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "store/change_counter.h"
#include "store/reader.h"
#include "store/writer.h"

namespace marram::store {

// The five radio roles the operator may assign, in display order: "any",
// "capture", "survey", "wids", "idle". The store does not check roles; the
// API validates requests against this set.
std::span<const std::string_view> ValidRoles();

class Store {
  struct PassKey {};

 public:
  // Opens or creates the database file at `path` (handed to SQLite
  // unchanged), checks that its pages are sound ("database is corrupt:
  // <what the check found>" otherwise), brings its schema to the current
  // shape and returns the store. On failure nothing stays open.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);

  Store(PassKey, std::unique_ptr<Connection> writeConnection, std::unique_ptr<Checkpointer> checkpointer,
        const std::string& path);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  store::Writer& Write() { return writer_; }
  store::Reader& Read() { return reader_; }

  // Commits and closes the writer (see Writer::Close).
  Status Close() { return writer_.Close(); }

 private:
  ChangeCounter changes_;
  store::Writer writer_;
  store::Reader reader_;
};

}  // namespace marram::store
