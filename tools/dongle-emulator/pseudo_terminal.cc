/*
 * Builds a pseudo-terminal pair step by step: master, unlocking, slave path, slave, raw mode. A
 * failing step ends the sequence with an error that carries its reason. The finished object takes
 * over both descriptors and the path.
 */
#include "dongle-emulator/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): posix_openpt and friends live here
#include <termios.h>

#include <array>
#include <cerrno>

#include "serialio/os_error.h"

namespace marram::emulator {

using serialio::OsReason;

namespace {

// Reads the current settings first because cfmakeraw only alters some fields of an existing
// termios.
Status makeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    return Fail(OsReason(errno));
  }
  ::cfmakeraw(&tio);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    return Fail(OsReason(errno));
  }
  return {};
}

}  // namespace

PseudoTerminal::PseudoTerminal(UniqueFd master, UniqueFd slave, std::string slavePath)
    : master_(std::move(master)), slave_(std::move(slave)), slavePath_(std::move(slavePath)) {}

Result<PseudoTerminal> PseudoTerminal::Open() {
  const auto fail = [](const std::string& reason) { return Fail("open pseudo-terminal: " + reason); };
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!master.Valid()) {
    return fail(OsReason(errno));
  }
  std::array<char, 128> name{};
  // The slave cannot be opened until unlockpt has run on the master, so these calls come before
  // the open below.
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      ::ptsname_r(master.Get(), name.data(), name.size()) != 0) {
    return fail(OsReason(errno));
  }
  std::string path(name.data());
  UniqueFd slave(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.Valid()) {
    return fail(OsReason(errno));
  }
  // Set before the path is handed out, so a host's first bytes are neither echoed nor held back
  // for a newline.
  if (Status raw = makeRaw(slave.Get()); !raw) {
    return fail(raw.error().Message());
  }
  return PseudoTerminal(std::move(master), std::move(slave), std::move(path));
}

// The path stays set, so SlavePath() still returns the old name afterwards.
void PseudoTerminal::Close() {
  master_.Reset();
  slave_.Reset();
}

}  // namespace marram::emulator
