/*
 * Sorts list entries into two indexes, one by BSSID and one by SSID, and answers match queries
 * from them; the friendly and rogue lists share this logic, while groups are a plain lookup.
 */
#include "store/list_snapshot.h"

namespace marram::store {

ListSnapshot::List::List(const std::vector<ListEntry>& entries) {
  for (const ListEntry& entry : entries) {
    if (!entry.BSSID.empty()) {
      // try_emplace keeps the id already stored for a repeated BSSID. The entry's SSID is ignored
      // here, so it never matches other access points.
      byBSSID_.try_emplace(entry.BSSID, entry.ID);
    } else if (!entry.SSID.empty()) {
      ssidWide_.insert(entry.SSID);
    }
  }
}

Match ListSnapshot::List::Find(const std::string& bssid, const std::string& ssid) const {
  if (!bssid.empty()) {
    if (const auto found = byBSSID_.find(bssid); found != byBSSID_.end()) {
      return {.Matched = true, .Exact = true, .ID = found->second};
    }
  }
  // Reached only when no BSSID entry matched. ID stays 0 because the set holds no ids.
  if (!ssid.empty() && ssidWide_.contains(ssid)) {
    return {.Matched = true, .Exact = false, .ID = 0};
  }
  return {};
}

ListSnapshot::ListSnapshot(const std::vector<ListEntry>& friendly, const std::vector<ListEntry>& rogue, Groups groups)
    : friendly_(friendly), rogue_(rogue), groups_(std::move(groups)) {}

Match ListSnapshot::FriendlyMatch(const std::string& bssid, const std::string& ssid) const {
  return friendly_.Find(bssid, ssid);
}

Match ListSnapshot::ManualRogueMatch(const std::string& bssid, const std::string& ssid) const {
  return rogue_.Find(bssid, ssid);
}

std::optional<std::string_view> ListSnapshot::APGroupKey(const std::string& bssid) const {
  const auto found = groups_.find(bssid);
  if (found == groups_.end()) {
    return std::nullopt;
  }
  // The view points into groups_, so it must not outlive this snapshot.
  return found->second;
}

}  // namespace marram::store
