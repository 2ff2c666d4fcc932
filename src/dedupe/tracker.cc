#include "dedupe/tracker.h"

#include <bit>
#include <utility>

namespace marram::dedupe {

namespace {

constexpr std::size_t kInitialSlots = 1024;

// The address's six bytes above the Sequence Control field.
std::uint64_t keyOf(const MacBytes& addr, std::uint16_t seqCtrl) {
  std::uint64_t key = 0;
  for (const std::uint8_t byte : addr) {
    key = (key << 8U) | byte;
  }
  return (key << 16U) | seqCtrl;
}

}  // namespace

Tracker::Generation::Generation() : slots_(kInitialSlots) {}

std::size_t Tracker::Generation::home(std::uint64_t key) const {
  // Fibonacci hashing: the multiply spreads addresses that differ in a few
  // bits (one vendor's, consecutive sequence numbers) over the whole table.
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
  const int shift = 64 - std::countr_zero(slots_.size());
  return static_cast<std::size_t>((key * kGolden) >> static_cast<unsigned>(shift));
}

Tracker::Slot* Tracker::Generation::Find(std::uint64_t key) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = home(key);; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.RadioID < 0) {
      return nullptr;
    }
    if (slot.Key == key) {
      return &slot;
    }
  }
}

Tracker::Slot& Tracker::Generation::Add(std::uint64_t key) {
  if (2 * (used_ + 1) > slots_.size()) {
    grow();
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = home(key);; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.RadioID < 0) {
      slot.Key = key;
      ++used_;
      return slot;
    }
    if (slot.Key == key) {
      return slot;
    }
  }
}

void Tracker::Generation::Clear() {
  for (Slot& slot : slots_) {
    slot.RadioID = -1;
  }
  used_ = 0;
}

void Tracker::Generation::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.RadioID >= 0) {
      Add(slot.Key) = slot;
    }
  }
}

Tracker::Tracker(double windowS) : window_(windowS) {}

bool Tracker::Observe(const MacBytes& sourceAddr, std::uint16_t seqCtrl, int radioID, double now) {
  std::lock_guard lock(mu_);
  maybeRotate(now);
  const std::uint64_t key = keyOf(sourceAddr, seqCtrl);
  Slot* seen = current_.Find(key);
  if (seen == nullptr) {
    seen = previous_.Find(key);
  }
  if (seen != nullptr && seen->RadioID != radioID && now - seen->At <= window_) {
    return true;
  }
  // The new sighting goes to the current generation, which outlives the
  // previous one.
  Slot& sighting = current_.Add(key);
  sighting.RadioID = radioID;
  sighting.At = now;
  return false;
}

std::size_t Tracker::Size() const {
  std::lock_guard lock(mu_);
  return current_.Size() + previous_.Size();
}

void Tracker::maybeRotate(double now) {
  if (!opened_) {
    opened_ = now;
    return;
  }
  if (now - *opened_ <= window_) {
    return;
  }
  // Every key of the previous generation was last seen before the current
  // one opened, more than the window ago.
  std::swap(previous_, current_);
  current_.Clear();
  opened_ = now;
}

}  // namespace marram::dedupe
