#pragma once

// Line commands: what a script or a browser test writes to the emulator's
// standard input to make it send chosen traffic, one command per line.
//
//   frame RADIO RSSI HEX     a captured frame (HEX: the MPDU's bytes)
//   deauth RADIO             one deauthentication burst
//
// Blank lines are ignored.

#include <string_view>

#include "common/error.h"
#include "dongle-emulator/emulator.h"

namespace marram::emulator {

// Carries out one line; an unusable line changes nothing and fails with
// the reason. `radios` is the number of radios the emulator has.
Status RunLineCommand(DongleEmulator& emulator, int radios, std::string_view line);

}  // namespace marram::emulator
