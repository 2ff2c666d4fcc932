#pragma once

// MixPlan: how the emulator sends the office mix.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace marram::emulator {

inline constexpr std::size_t kMixRingFrames = 1U << 16;

struct MixPlan {
  // Frames per second of the whole mix; nothing: as fast as the port takes.
  std::optional<double> Rate;
  // Frames after which the mix ends; nothing: it never does.
  std::optional<std::uint64_t> Count;
  // Frames made ahead of time and sent over and over.
  std::size_t RingFrames = kMixRingFrames;
};

}  // namespace marram::emulator
