#pragma once

// The operator's lists as they stood at one moment: the allowlist, the rogue
// list and the access-point groups, with the rules that match an access
// point against them. Immutable once built, so any number of threads may
// use one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/records.h"

namespace marram::store {

class ListSnapshot {
 public:
  // A BSSID to its group key.
  using Groups = std::unordered_map<std::string, std::string>;

  ListSnapshot() = default;
  // Of several entries with one key, the one listed first wins.
  ListSnapshot(const std::vector<ListEntry>& friendly, const std::vector<ListEntry>& rogue, Groups groups);

  // A BSSID-specific entry wins (exact, with its id); else an SSID-wide
  // entry for `ssid`; empty texts match nothing.
  Match FriendlyMatch(const std::string& bssid, const std::string& ssid) const;
  Match ManualRogueMatch(const std::string& bssid, const std::string& ssid) const;
  // The BSSID's group key; nothing when it is in no group.
  std::optional<std::string_view> APGroupKey(const std::string& bssid) const;

 private:
  class List {
   public:
    List() = default;
    explicit List(const std::vector<ListEntry>& entries);
    Match Find(const std::string& bssid, const std::string& ssid) const;

   private:
    std::unordered_map<std::string, std::int64_t> byBSSID_;
    std::unordered_set<std::string> ssidWide_;
  };

  List friendly_;
  List rogue_;
  Groups groups_;
};

}  // namespace marram::store
