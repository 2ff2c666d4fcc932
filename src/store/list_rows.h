#pragma once

// Internal to the store: reading the operator's lists into a snapshot, for
// the writer's own lookups and for readers.

#include "store/connection.h"
#include "store/list_snapshot.h"

namespace marram::store {

ListSnapshot::Groups readGroups(Connection& connection);
// The allowlist, the rogue list and the groups. Throws the engine's
// exceptions.
ListSnapshot readListSnapshot(Connection& connection);

}  // namespace marram::store
