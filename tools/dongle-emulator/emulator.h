#pragma once

// DongleEmulator: a four-radio sniffer dongle on a pseudo-terminal, the
// stand-in for hardware in integration tests and for users without one.
//
// It speaks the device side of the link: every radio answers CMD_GET_CAPS;
// channel, hop-set, start and stop commands apply to every radio or, relayed,
// to one; each radio reports its status periodically and, while it runs,
// captures the frames of a built-in neighbourhood on its band, or, for load,
// its share of the office mix (office_mix.h, mix_player.h); firmware
// updates are received, checked and confirmed. Options make it misbehave on
// purpose (silence, unplugging, noise, corrupted frames, missing firmware
// confirmations), and tests inject frames of their choice and read back
// what it was told.
//
// Thread-safety: every public operation may be called from any thread. The
// emulator serves the port on a thread of its own between Start and Stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/unique_fd.h"
#include "dongle-emulator/firmware_update.h"
#include "dongle-emulator/mix_player.h"
#include "dongle-emulator/neighbourhood.h"
#include "dongle-emulator/pseudo_terminal.h"
#include "dongle-emulator/stable_link.h"
#include "proto/commands.h"
#include "proto/frame.h"
#include "proto/messages.h"

namespace marram::emulator {

inline constexpr int kMaxRadios = 4;
inline constexpr int kDeauthBurstSize = 12;

struct Options {
  // Radios 0 to Radios - 1 exist (1 to 4); commands for others are ignored.
  int Radios = kMaxRadios;
  std::chrono::milliseconds StatusEvery{1000};
  // Captured frames per second of each running radio; 0 for none. Not used
  // with Mix.
  int FramesPerSecond = 10;
  // The running radios capture the office mix, at the plan's rate for the
  // whole mix, instead of the built-in neighbourhood. Written without noise
  // or corruption.
  std::optional<MixPlan> Mix;
  // After this long: stop writing, keeping the port open and reading.
  std::optional<std::chrono::milliseconds> SilentAfter;
  // After this long: close the port as an unplugged device would.
  std::optional<std::chrono::milliseconds> UnplugAfter;
  // Every so long: a deauthentication flood on each running radio tuned to
  // the target's band.
  std::optional<std::chrono::milliseconds> DeauthEvery;
  // Random bytes between frames now and then.
  bool Noise = false;
  // Every Nth frame written gets a corrupted byte (0: none).
  int CorruptEvery = 0;
  FirmwareQuirks Ota;
  std::uint32_t Seed = 1;
  // A symlink kept pointing at the port while it is plugged in (empty: none).
  std::filesystem::path Link;
};

// One command as received. Relay: the radio named by the CMD_SAT_RELAY that
// carried it, or none for a command to every radio.
struct ReceivedCommand {
  std::optional<std::uint8_t> Relay;
  proto::Command Cmd;
};

// A radio's current state.
struct RadioView {
  bool Running = false;
  // The channel it is on now (a hop set moves it along).
  proto::ChannelRef Ch;
  std::vector<proto::ChannelRef> HopSet;
  std::uint16_t HopDwellMs = 0;
  std::uint32_t Captured = 0;
};

// How far the office mix has got.
struct MixTotals {
  // Frames written whole to the port.
  std::uint64_t Sent = 0;
  // Frames captured but not sent: the host did not take them in time.
  std::uint64_t Dropped = 0;
  // The plan's count has been dealt with.
  bool Finished = false;
  // From the first frame due to the last one sent, or so far.
  double Seconds = 0;
};

class DongleEmulator {
 public:
  explicit DongleEmulator(Options options);
  // Stops serving; the port and the link go away.
  ~DongleEmulator();

  DongleEmulator(const DongleEmulator&) = delete;
  DongleEmulator& operator=(const DongleEmulator&) = delete;

  // Opens the pseudo-terminal, sets the link and starts serving.
  // REQUIRES: called once.
  Status Start();

  // The port a host opens (the pseudo-terminal's slave path).
  const std::string& Path() const { return path_; }

  // Ends serving: the port is closed and the link removed. Idempotent.
  void Stop();
  // From now on nothing is written; commands are still read and applied.
  // No write is under way any more when it returns.
  void GoSilent();
  // Closes the port at once: a host reading it sees a hang-up. Serving ends.
  void Unplug();
  bool Unplugged() const { return unplugged_.load(); }

  // Writes one report frame (subject to silence, noise and corruption).
  void EmitReport(const proto::Message& msg);
  // A captured frame on the radio's current channel, counted as captured;
  // an MPDU too long for one report is cut short and flagged so.
  // REQUIRES (here and below): radio < Options.Radios.
  void EmitCapturedFrame(std::uint8_t radio, ByteView mpdu, std::int8_t rssi);
  // Twelve deauthentication frames against the neighbourhood's target.
  void EmitDeauthBurst(std::uint8_t radio);
  // Writes the bytes as they are (silence still applies).
  void EmitRaw(ByteView bytes);

  // Bytes written to the port so far, noise included.
  std::uint64_t BytesWritten() const { return bytesWritten_.load(); }
  // All zero without Options.Mix.
  MixTotals Mix() const;

  // Every command received so far, in order; relayed commands once per
  // inner command, also those naming a radio that does not exist. A relayed
  // command applies to its radio only (CMD_GET_CAPS included).
  std::vector<ReceivedCommand> Commands() const;
  RadioView Radio(std::uint8_t radio) const;
  FirmwareView Firmware(std::uint8_t radio) const;

 private:
  using Clock = std::chrono::steady_clock;

  struct RadioState {
    bool running = false;
    proto::ChannelRef ch;
    std::vector<proto::ChannelRef> hopSet;
    std::uint16_t hopDwellMs = 0;
    Clock::time_point hopSince;
    std::uint32_t captured = 0;
    std::uint32_t droppedBuf = 0;
    std::size_t cursor = 0;
  };

  struct BatchWrite {
    std::size_t Written = 0;
    // The port took no more without waiting.
    bool PortFull = false;
  };

  void serve(const std::stop_token& stop);
  void wakeServer();
  void readCommands(proto::StreamDecoder& decoder);
  void onCommand(const proto::Command& cmd, std::optional<std::uint8_t> relay, std::vector<Bytes>& replies);
  void applyToRadio(RadioState& radio, std::uint8_t id, const proto::Command& cmd, std::vector<Bytes>& replies);
  // False when `cmd` is not a firmware-update command.
  bool applyFirmware(const proto::Command& cmd, std::vector<Bytes>& replies);
  // Collects reports radio by radio under mu_, then writes them.
  using RadioReporter = std::function<void(std::uint8_t id, RadioState& radio, std::vector<Bytes>& reports)>;
  void reportPerRadio(const RadioReporter& reporter);
  void sendStatuses(Clock::time_point now);
  void sendCapturedFrames(Clock::time_point now);
  void sendScheduledDeauth(Clock::time_point now);
  // One batch of the office mix; returns when the next one is due, and
  // sets `waitForPort` when it is due once the port takes bytes again.
  Clock::time_point sendMix(MixPlayer& mix, Clock::time_point now, bool& waitForPort);
  void unplugNow();

  // Under mu_.
  proto::ChannelRef currentChannel(const RadioState& radio, Clock::time_point now) const;
  Bytes capturedReport(std::uint8_t id, RadioState& radio, Bytes mpdu, int rssi, Clock::time_point now);
  std::vector<Bytes> deauthBurst(std::uint8_t id, RadioState& radio, Clock::time_point now);
  int jitter(int base);

  void writeReports(const std::vector<Bytes>& frames);
  // Both return how many bytes went out. writeLocked waits for a port that
  // is full, up to `wait` at a time; writeBatchLocked writes what the port
  // takes at once and then only finishes the report it began (`ends`: where
  // each report ends), waiting as long as the mix's backlog lasts.
  std::size_t writeLocked(ByteView bytes, std::chrono::milliseconds wait);
  BatchWrite writeBatchLocked(ByteView bytes, std::span<const std::size_t> ends);

  const Options options_;
  std::string path_;
  Clock::time_point startedAt_;

  // Radio state, firmware receivers, the command log and the RSSI jitter.
  mutable std::mutex mu_;
  std::vector<RadioState> radios_;
  std::vector<FirmwareReceiver> firmware_;
  std::vector<ReceivedCommand> commands_;
  std::mt19937 rssiRng_;
  std::vector<std::vector<Overheard>> trafficByBand_;
  MixTotals mixTotals_;

  // Used by the serving thread only.
  std::optional<MixPlayer> mix_;

  // The port, and the noise and corruption of what is written to it.
  std::mutex writeMu_;
  std::optional<PseudoTerminal> pty_;
  std::optional<StableLink> link_;
  std::mt19937 noiseRng_;
  std::uint64_t framesWritten_ = 0;
  bool silent_ = false;
  std::atomic<std::uint64_t> bytesWritten_{0};

  // Serialises Start, Stop and Unplug.
  std::mutex lifecycleMu_;
  std::atomic<bool> unplugRequested_{false};
  std::atomic<bool> unplugged_{false};
  UniqueFd wake_;
  std::jthread server_;
};

}  // namespace marram::emulator
