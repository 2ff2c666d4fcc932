#pragma once

// Texts (addresses, SSIDs) counted per key (a BSSID, a station) within a
// sliding window, and each key's last firing: the state of the detectors
// that judge what one key did lately. A text exactly WindowS old still
// counts. Verdicts fire when the window holds at least Threshold texts and
// the key has not fired within the last CooldownS; Count is the texts in the
// window, at most TextCap.
//
// Bounded under forged keys and texts: a key holds at most TextCap texts,
// the oldest making room, and at most MaxKeys keys are held. Keys that can
// no longer change a verdict are dropped as the map grows; when MaxKeys are
// held all the same, the weaker half goes: those with the fewest texts in
// the window, then those seen least often, and a key cooling down only
// after all others. So keys seen once each (what a tool forging addresses
// sends) go before any key seen twice.
//
// Not thread-safe: the detector holding it locks around every call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "incidents/deauth.h"
#include "incidents/idle_sweep.h"
#include "incidents/text_map.h"

namespace marram::incidents {

class WindowedTexts {
 public:
  struct Limits {
    double WindowS = 0;
    int Threshold = 0;
    double CooldownS = 0;
    std::size_t TextCap = 0;
    std::size_t MaxKeys = 0;
  };

  explicit WindowedTexts(Limits limits) : limits_(limits) {}

  // Counts `text` for `key` at host time `now`, once: a text already in the
  // window moves to now.
  FloodVerdict AddDistinct(std::string_view key, std::string_view text, double now);
  // Counts one more `text` for `key` at `now`.
  FloodVerdict Add(std::string_view key, std::string_view text, double now);
  // Forgets `key`'s texts equal to `text`. Never fires; Count is what is
  // left in the window. An unknown key answers {false, 0} and stays unknown.
  FloodVerdict Erase(std::string_view key, std::string_view text, double now);

  // The keys held.
  std::size_t size() const { return keys_.size(); }

 private:
  struct Seen {
    std::string Text;
    double At = 0;
  };
  struct Entry {
    // Oldest first.
    std::vector<Seen> Texts;
    std::uint32_t Sightings = 0;
    std::optional<double> LastFired;
  };

  // The first of `texts` still inside the window at `now`.
  std::vector<Seen>::const_iterator firstLive(const std::vector<Seen>& texts, double now) const;
  bool coolingDown(const Entry& e, double now) const;
  // The entry for `key`, making room first when it is new.
  Entry& entry(std::string_view key, double now);
  void makeRoom(double now);
  // Appends `text` to the entry's live texts and judges the entry.
  FloodVerdict append(Entry& e, std::string_view text, double now);

  const Limits limits_;
  TextMap<Entry> keys_;
  IdleSweep sweep_;
};

}  // namespace marram::incidents
