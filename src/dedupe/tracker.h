#pragma once

// Cross-radio duplicate suppression: recognises one over-the-air
// transmission captured by two radios of the kit, so that it is decoded and
// counted once. A frame is keyed by its transmitter address and its raw
// Sequence Control field.
//
// The filter is asked about nearly every captured frame, so its keys live in
// flat open-addressed tables rather than a node per key: two generations,
// each covering one window of time. Keys are written to the current one; when
// it has been open for longer than the window it becomes the previous one and
// the previous one is forgotten, whose keys are by then all older than the
// window and would answer as absent keys do. Memory therefore follows the
// keys of the last two windows, whatever the frame rate.
//
// Thread-safe: every operation holds the filter's one lock for its whole run.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "common/hex.h"

namespace marram::dedupe {

// The window the capture host uses, in seconds.
inline constexpr double kDefaultWindowS = 0.25;

class Tracker {
 public:
  explicit Tracker(double windowS = kDefaultWindowS);

  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // True when another radio delivered the same key no more than the window
  // before `now` (host time, seconds): the frame is a duplicate to skip. The
  // window keeps running from the first accepted copy. A repeat from the
  // same radio is never a duplicate: it becomes the new sighting.
  bool Observe(const MacBytes& sourceAddr, std::uint16_t seqCtrl, int radioID, double now);

  // Number of keys held (a key seen again in the current generation counts
  // once for each generation that holds it).
  std::size_t Size() const;

 private:
  // The last accepted copy of a key; RadioID < 0 marks a free slot.
  struct Slot {
    std::uint64_t Key = 0;
    double At = 0;
    int RadioID = -1;
  };

  // One generation: linear probing over a power-of-two number of slots, at
  // most half of them used.
  class Generation {
   public:
    Generation();
    Slot* Find(std::uint64_t key);
    // The slot for `key`, added (free, RadioID < 0) when it is not there.
    Slot& Add(std::uint64_t key);
    // Forgets every key, keeping the slots.
    void Clear();
    std::size_t Size() const { return used_; }

   private:
    std::size_t home(std::uint64_t key) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
  };

  void maybeRotate(double now);

  const double window_;
  mutable std::mutex mu_;
  Generation current_;
  Generation previous_;
  // When the current generation was opened; none before the first key.
  std::optional<double> opened_;
};

}  // namespace marram::dedupe
