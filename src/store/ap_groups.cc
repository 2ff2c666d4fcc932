// The operator's groupings of BSSIDs that belong to one physical access
// point. A group is the set of rows sharing a group_key; the key stays with
// the group while it has members.

#include <optional>
#include <string>

#include "store/list_rows.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

constexpr const char* kGroupKey = "SELECT group_key FROM ap_group WHERE bssid = ?";
constexpr const char* kMoveGroup = "UPDATE ap_group SET group_key = ? WHERE group_key = ?";
constexpr const char* kAddMember = "INSERT INTO ap_group (bssid, group_key, added) VALUES (?, ?, ?)";
constexpr const char* kRemoveMember = "DELETE FROM ap_group WHERE bssid = ?";
constexpr const char* kListGroups = "SELECT bssid, group_key FROM ap_group";

std::optional<std::string> groupKey(Connection& connection, const std::string& bssid) {
  StatementUse find(connection, kGroupKey);
  BindText(*find, 1, bssid);
  if (!find->Step()) {
    return std::nullopt;
  }
  return ColumnText(*find, 0);
}

void addMember(Connection& connection, const std::string& bssid, const std::string& key, double now) {
  StatementUse insert(connection, kAddMember);
  BindText(*insert, 1, bssid);
  BindText(*insert, 2, key);
  insert->Bind(3, now);
  insert->Exec();
}

}  // namespace

ListSnapshot::Groups readGroups(Connection& connection) {
  StatementUse query(connection, kListGroups);
  ListSnapshot::Groups groups;
  while (query->Step()) {
    groups.emplace(ColumnText(*query, 0), ColumnText(*query, 1));
  }
  return groups;
}

Result<std::string> Writer::MergeAPGroups(const std::string& a, const std::string& b, double now) {
  if (a.empty() || b.empty() || a == b) {
    return Fail("need two distinct bssids to merge");
  }
  return operatorWrite(/*listsChange=*/true, [&](Connection& connection) -> Result<std::string> {
    // A failed lookup ends the merge: taking it for "no group" could split a
    // group or put a BSSID into two.
    const std::optional<std::string> keyA = groupKey(connection, a);
    const std::optional<std::string> keyB = groupKey(connection, b);
    std::string key;
    if (keyA && keyB) {
      if (*keyA == *keyB) {
        return *keyA;
      }
      StatementUse move(connection, kMoveGroup);
      BindText(*move, 1, *keyA);
      BindText(*move, 2, *keyB);
      move->Exec();
      key = *keyA;
    } else if (keyA || keyB) {
      key = keyA ? *keyA : *keyB;
    } else {
      key = "grp:" + a;
    }
    if (!keyA) {
      addMember(connection, a, key, now);
    }
    if (!keyB) {
      addMember(connection, b, key, now);
    }
    return key;
  });
}

Status Writer::RemoveFromAPGroup(const std::string& bssid) {
  return operatorWrite(/*listsChange=*/true, [&](Connection& connection) -> Status {
    StatementUse remove(connection, kRemoveMember);
    BindText(*remove, 1, bssid);
    remove->Exec();
    return {};
  });
}

}  // namespace marram::store
