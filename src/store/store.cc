#include "store/store.h"

#include <array>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "store/checkpointer.h"
#include "store/connection.h"
#include "store/schema.h"

namespace marram::store {
namespace {

constexpr std::array<std::string_view, 5> kValidRoles = {"any", "capture", "survey", "wids", "idle"};

// A quick pass over every page: a file damaged on disk is refused at open,
// with what the check found, instead of failing query by query later.
Status checkPages(sqlite::Database& database) {
  try {
    sqlite::Statement check(database, "PRAGMA quick_check(1)");
    const std::string verdict = check.Step() ? check.Column(0).Text() : "no answer";
    if (verdict != "ok") {
      return Fail(fmt::format("database is corrupt: {}", verdict));
    }
    return {};
  } catch (const std::exception& e) {
    return Fail(e.what());  // not a database at all, or unreadable
  }
}

}  // namespace

std::span<const std::string_view> ValidRoles() {
  return kValidRoles;
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  Result<std::unique_ptr<Connection>> connection = OpenConnection(path, /*readOnly=*/false);
  if (!connection) {
    return Fail(std::move(connection).error());
  }
  sqlite::Database& database = *(*connection)->database;
  if (Status sound = checkPages(database); !sound) {
    return Fail(std::move(sound).error());
  }
  if (Status created = createSchema(database); !created) {
    return Fail(std::move(created).error());
  }
  if (Status migrated = migrate(database); !migrated) {
    return Fail(std::move(migrated).error());
  }
  Result<std::unique_ptr<Checkpointer>> checkpointer = Checkpointer::Start(path, database.Handle());
  if (!checkpointer) {
    return Fail(std::move(checkpointer).error());
  }
  return std::make_unique<Store>(PassKey{}, std::move(*connection), std::move(*checkpointer), path);
}

Store::Store(PassKey /*key*/, std::unique_ptr<Connection> writeConnection, std::unique_ptr<Checkpointer> checkpointer,
             const std::string& path)
    : writer_(std::move(writeConnection), changes_, std::move(checkpointer)), reader_(path, changes_) {}

}  // namespace marram::store
