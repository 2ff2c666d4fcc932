#pragma once

// Keeps a detector's map of keys within a cap under forged traffic, by
// dropping what matters least first.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "incidents/text_map.h"

namespace marram::incidents {

// Once `map` holds `cap` entries, brings it down to three quarters of the
// cap (so that the next cut is a quarter of the cap away): the entries for
// which `stale(value)` holds first, then those seen once (what a flooding
// tool forges), then the least recently seen. V has `LastSeen` (host time)
// and `Sightings`.
template <typename V, typename Stale>
void MakeRoom(TextMap<V>& map, std::size_t cap, Stale&& stale) {
  if (map.size() < cap) {
    return;
  }
  const std::size_t keep = cap * 3 / 4;
  std::erase_if(map, [&](const auto& entry) { return stale(entry.second); });
  if (map.size() > keep) {
    std::erase_if(map, [](const auto& entry) { return entry.second.Sightings <= 1; });
  }
  if (map.size() > keep) {
    std::vector<double> lastSeen;
    lastSeen.reserve(map.size());
    for (const auto& entry : map) {
      lastSeen.push_back(entry.second.LastSeen);
    }
    const auto cut = lastSeen.begin() + static_cast<std::ptrdiff_t>(map.size() - keep);
    std::nth_element(lastSeen.begin(), cut, lastSeen.end());
    const double oldestKept = *cut;
    std::erase_if(map, [&](const auto& entry) { return entry.second.LastSeen < oldestKept; });
  }
}

}  // namespace marram::incidents
