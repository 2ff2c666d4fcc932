#pragma once

// Maps keyed by text (BSSIDs, SSID keys) that the detectors look up with a
// string_view on every frame, without building a std::string unless the key
// is new.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace marram::incidents {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The entry for `key`, value-initialised when new.
template <typename V>
V& FindOrCreate(TextMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) {
    it = map.emplace(std::string(key), V{}).first;
  }
  return it->second;
}

}  // namespace marram::incidents
