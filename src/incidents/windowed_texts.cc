/*
 * Keeps a time-ordered list of texts per key and judges it on each addition. Add and AddDistinct
 * both fetch the entry, which may first evict other keys, and end in append, which trims, adds,
 * counts and fires. Erase trims too but never creates a key or fires.
 */
#include "incidents/windowed_texts.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <tuple>

namespace marram::incidents {

// The binary search relies on texts being ordered by time, which holds as long as callers pass
// times that do not go backwards.
std::vector<WindowedTexts::Seen>::const_iterator WindowedTexts::firstLive(const std::vector<Seen>& texts,
                                                                          double now) const {
  // A text exactly a window old still counts.
  return std::ranges::partition_point(texts, [&](const Seen& s) { return s.At < now - limits_.WindowS; });
}

bool WindowedTexts::coolingDown(const Entry& e, double now) const {
  return e.LastFired && now - *e.LastFired < limits_.CooldownS;
}

WindowedTexts::Entry& WindowedTexts::entry(std::string_view key, double now) {
  if (const auto known = keys_.find(key); known != keys_.end()) {
    return known->second;
  }
  // Room is made before the insertion, so the new, still empty entry cannot be picked as the
  // weakest.
  makeRoom(now);
  return keys_.emplace(std::string(key), Entry{}).first->second;
}

void WindowedTexts::makeRoom(double now) {
  sweep_.Run(keys_, [&](const Entry& e) { return firstLive(e.Texts, now) == e.Texts.end() && !coolingDown(e, now); });
  if (keys_.size() < limits_.MaxKeys) {
    return;
  }
  // Down to half, so that the next cut is MaxKeys / 2 new keys away.
  std::vector<TextMap<Entry>::iterator> held;
  held.reserve(keys_.size());
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    held.push_back(it);
  }
  // Tuples compare left to right: cooldown outweighs live texts, which outweigh sightings.
  const auto strength = [&](TextMap<Entry>::iterator it) {
    const Entry& e = it->second;
    return std::tuple(coolingDown(e, now), e.Texts.end() - firstLive(e.Texts, now), e.Sightings);
  };
  const auto firstKept = held.end() - static_cast<std::ptrdiff_t>(limits_.MaxKeys / 2);
  std::ranges::nth_element(held, firstKept, std::less{}, strength);
  // With MaxKeys 4096 and 4096 keys held, 2048 go. Erasing from an unordered_map invalidates only
  // the erased iterator, so the others in held stay usable.
  for (auto it = held.begin(); it != firstKept; ++it) {
    keys_.erase(*it);
  }
}

FloodVerdict WindowedTexts::append(Entry& e, std::string_view text, double now) {
  e.Texts.erase(e.Texts.begin(), firstLive(e.Texts, now));
  // Expired texts are already gone, so a live one is given up only at the cap: with TextCap 20, a
  // 21st text pushes out the oldest and the count stays 20.
  if (e.Texts.size() >= limits_.TextCap) {
    e.Texts.erase(e.Texts.begin());
  }
  e.Texts.push_back({std::string(text), now});
  ++e.Sightings;
  const int count = static_cast<int>(e.Texts.size());
  if (count < limits_.Threshold || coolingDown(e, now)) {
    return {false, count};
  }
  e.LastFired = now;
  return {true, count};
}

FloodVerdict WindowedTexts::AddDistinct(std::string_view key, std::string_view text, double now) {
  Entry& e = entry(key, now);
  // Removing the old copy lets append put the text at the end with its new time, which keeps the
  // list ordered and counts it once.
  std::erase_if(e.Texts, [&](const Seen& s) { return s.Text == text; });
  return append(e, text, now);
}

FloodVerdict WindowedTexts::Add(std::string_view key, std::string_view text, double now) {
  return append(entry(key, now), text, now);
}

FloodVerdict WindowedTexts::Erase(std::string_view key, std::string_view text, double now) {
  const auto known = keys_.find(key);
  if (known == keys_.end()) {
    return {};
  }
  std::vector<Seen>& texts = known->second.Texts;
  // The entry stays even when its list empties, so its cooldown and sightings survive.
  texts.erase(texts.begin(), firstLive(texts, now));
  std::erase_if(texts, [&](const Seen& s) { return s.Text == text; });
  return {false, static_cast<int>(texts.size())};
}

}  // namespace marram::incidents
