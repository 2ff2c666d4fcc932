#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/pending_writes.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

// In deletion order.
constexpr std::array<std::string_view, 6> kCapturedTables = {
    "frames", "aps", "clients", "incidents", "bssid_minutes", "radio_status",
};
constexpr std::array<std::string_view, 5> kOperatorTables = {
    "friendly_networks", "manual_rogue", "ap_group", "radio_role", "radio_channel",
};

// Empties the tables in order; the first failure stops it and the deletions
// before it stay done.
Status deleteAll(sqlite::Database& database, std::span<const std::string_view> tables) {
  for (std::string_view table : tables) {
    if (Status deleted = Exec(database, fmt::format("DELETE FROM {}", table)); !deleted) {
      return Fail(Wrap(fmt::format("purge {}", table), std::move(deleted).error()));
    }
  }
  return {};
}

}  // namespace

Status Writer::purge(bool operatorTablesToo) {
  return operatorWrite(/*listsChange=*/operatorTablesToo, [&](Connection& connection) -> Status {
    // The rows the writer keeps in memory go with the tables, whatever the
    // outcome.
    pending_->Clear();
    if (Status deleted = deleteAll(*connection.database, kCapturedTables); !deleted) {
      return deleted;
    }
    if (operatorTablesToo) {
      if (Status deleted = deleteAll(*connection.database, kOperatorTables); !deleted) {
        return deleted;
      }
    }
    return Exec(*connection.database, "VACUUM");
  });
}

Status Writer::Reset() {
  return purge(/*operatorTablesToo=*/false);
}

Status Writer::FactoryReset() {
  return purge(/*operatorTablesToo=*/true);
}

}  // namespace marram::store
