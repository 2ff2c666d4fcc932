#pragma once

// Cross-radio duplicate suppression: recognises one over-the-air
// transmission captured by two radios of the kit, so that it is decoded and
// counted once. A frame is keyed by its transmitter address and its raw
// Sequence Control field.
//
// Thread-safe: every operation holds the filter's one lock for its whole run.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace marram::dedupe {

// The window the capture host uses, in seconds.
inline constexpr double kDefaultWindowS = 0.25;

// Keys older than the window are dropped once the filter holds this many,
// and from then on each time it has doubled since the last sweep; below it
// nothing is dropped.
inline constexpr std::size_t kSweepThreshold = 20000;

// The text of a transmitter address, held in place (a key is made for
// nearly every frame).
class AddrText {
 public:
  static constexpr std::size_t kMaxSize = 17;  // "00:11:22:33:44:55"

  // The first kMaxSize bytes of `text`.
  explicit AddrText(std::string_view text) : size_(static_cast<std::uint8_t>(std::min(text.size(), kMaxSize))) {
    std::copy_n(text.begin(), size_, chars_.begin());
  }
  operator std::string_view() const { return {chars_.data(), size_}; }  // NOLINT(google-explicit-constructor)

 private:
  std::array<char, kMaxSize> chars_{};
  std::uint8_t size_ = 0;
};

struct Key {
  // Address 2 (the transmitter) as text.
  AddrText SourceAddr;
  // Sequence and fragment number together, as on the air.
  std::uint16_t SeqCtrl = 0;
};

class Tracker {
 public:
  explicit Tracker(double windowS = kDefaultWindowS);

  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // True when another radio delivered the same key no more than the window
  // before `now` (host time, seconds): the frame is a duplicate to skip.
  // `sourceAddr` is a MAC address's text; only its first
  // AddrText::kMaxSize bytes count. The
  // window keeps running from the first accepted copy. A repeat from the
  // same radio is never a duplicate: it becomes the new sighting.
  bool Observe(std::string_view sourceAddr, std::uint16_t seqCtrl, int radioID, double now);

  // Number of keys held.
  std::size_t Size() const;

 private:
  struct KeyView {
    std::string_view SourceAddr;
    std::uint16_t SeqCtrl = 0;
  };

  // Hashes and compares Key and KeyView alike, so that a lookup needs no copy
  // of the address.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const { return (*this)(KeyView{std::string_view(k.SourceAddr), k.SeqCtrl}); }
    std::size_t operator()(const KeyView& k) const {
      return std::hash<std::string_view>{}(k.SourceAddr) * 31U + k.SeqCtrl;
    }
  };
  struct KeyEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return a.SeqCtrl == b.SeqCtrl && std::string_view(a.SourceAddr) == std::string_view(b.SourceAddr);
    }
  };

  // The last accepted copy of a key.
  struct Sighting {
    int RadioID = 0;
    double At = 0;
  };

  // Drops every key older than the window when it is time to.
  void maybeSweep(double now);

  const double window_;
  mutable std::mutex mu_;
  std::unordered_map<Key, Sighting, KeyHash, KeyEqual> seen_;
  std::size_t nextSweep_ = kSweepThreshold;
};

}  // namespace marram::dedupe
