#pragma once

// The air around the emulated dongle: the frames a radio hears on a band,
// built from the simulated network of demo mode. Besides beacons and probes
// it carries data frames between each client and the access point it is
// associated with, and the control frames around them.

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace marram::emulator {

struct Overheard {
  Bytes MPDU;
  int RSSIBase = 0;
};

// Everything heard on band code `band`, in a fixed order that a radio cycles
// through; empty for a band without stations.
std::vector<Overheard> TrafficOnBand(std::uint8_t band);

}  // namespace marram::emulator
