#pragma once

// Keeps a detector's per-BSSID state from growing without bound under forged
// traffic: entries that can no longer change a verdict are dropped, in a
// sweep that runs once the map has doubled since the last one, so that it
// costs O(1) per frame.

#include <algorithm>
#include <cstddef>

#include "incidents/text_map.h"

namespace marram::incidents {

class IdleSweep {
 public:
  // Drops the entries of `map` for which `idle(value)` holds, when it is
  // time to.
  template <typename V, typename Idle>
  void Run(TextMap<V>& map, Idle&& idle) {
    if (map.size() < next_) {
      return;
    }
    std::erase_if(map, [&](const auto& entry) { return idle(entry.second); });
    next_ = std::max(kFloor, 2 * map.size());
  }

 private:
  // Below this many entries nothing is swept.
  static constexpr std::size_t kFloor = 1024;

  std::size_t next_ = kFloor;
};

}  // namespace marram::incidents
