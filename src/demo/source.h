#pragma once

// Source: the simulated four-radio device of demo mode. It plays the part of
// the serial link: device messages come out on its queue as Tagged records
// from the port "demo://simulated", and host commands go in through Send as
// encoded frames, exactly as a dongle receives them.
//
// The neighbourhood (demo/network.h) is heard only by running radios: each
// access point beacons every 2 s and each client probes every 6 s, radios
// report their status every 5 s whether running or not, a deauthentication
// flood of 12 frames hits access point 0 every 45 s while radio 0 runs, and
// an evil twin of access point 0 appears 20 s after Start. Radios start idle
// (0 and 1 on channel 6 of band 0, 2 and 3 on channel 36 of band 1), and
// their tuning only shows in the status reports.
//
// Thread-safety: Send, Close and C may be called from any thread. The
// simulation steps (tick, deauthBurst, switchOnEvilTwin) are what the threads
// started by Start run; tests call them directly on a Source that was not
// started, to check the schedule without waiting for it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/bytes.h"
#include "common/error.h"
#include "demo/network.h"
#include "proto/commands.h"
#include "proto/frame.h"
#include "proto/messages.h"
#include "serialio/tagged.h"

namespace marram::demo {

inline constexpr std::string_view kPortName = "demo://simulated";
inline constexpr int kRadioCount = 4;
inline constexpr int kDeauthBurstSize = 12;

// The pace of the simulation; tests shorten it.
struct Timing {
  std::chrono::milliseconds Tick{500};
  std::chrono::milliseconds DeauthEvery{45000};
  // Between two frames of one deauthentication burst.
  std::chrono::milliseconds DeauthGap{200};
  std::chrono::milliseconds EvilTwinAfter{20000};
};

class Source {
 public:
  using Queue = BoundedQueue<serialio::Tagged>;

  // A simulated device emitting into `out`, which the owner creates (the
  // engine uses a capacity of 1000). Emitting waits for room in the queue
  // and drops the message once Close was called. `seed` drives the RSSI
  // jitter.
  explicit Source(std::shared_ptr<Queue> out);
  Source(std::shared_ptr<Queue> out, Timing timing, std::uint32_t seed);
  // Closes the source and waits for its threads to leave.
  ~Source();

  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Starts the simulation threads. Never fails. REQUIRES: called once.
  Status Start();

  // The queue of messages; never closed by the Source.
  const std::shared_ptr<Queue>& C() const { return out_; }

  // Takes host command bytes as a dongle would: frames may arrive in any
  // pieces; malformed and unknown commands are ignored.
  void Send(ByteView bytes);

  // Stops the simulation; idempotent. The threads leave at their next wait.
  void Close();

  // One tick of the simulation; t counts the ticks before it (0 first).
  void tick(std::uint64_t t);
  // One burst of the deauthentication flood: 12 frames DeauthGap apart,
  // only while radio 0 runs. False when Close cut it short.
  bool deauthBurst();
  // The evil twin joins the neighbourhood for good.
  void switchOnEvilTwin();

 private:
  struct RadioState {
    std::atomic<bool> running{false};
    std::atomic<std::uint32_t> band{0};
    std::atomic<std::uint32_t> channel{0};
    std::atomic<std::uint32_t> width{0};
    std::atomic<std::uint32_t> hopCount{0};
    std::atomic<std::uint32_t> hopDwellMs{0};
  };

  void run(const std::stop_token& stop);
  void deauthFloodLoop(const std::stop_token& stop);
  void evilTwinLoop(const std::stop_token& stop);

  void emitProbe(const Client& client);
  void emitAllCaps();
  void emitStatus(std::uint8_t radio, std::uint64_t t);
  void emitCaptured(std::uint8_t radio, std::uint8_t band, std::uint8_t channel, int rssiBase, Bytes mpdu);
  void emit(proto::Message msg);
  int jitter(int base);

  void dispatchFrame(std::uint8_t type, ByteView payload, std::optional<std::uint8_t> radio);
  void applyCommand(std::uint8_t radio, const proto::Command& cmd);
  bool running(std::uint8_t radio) const;

  const std::shared_ptr<Queue> out_;
  // Shared by every message the device emits.
  const serialio::PortName portName_{std::string(kPortName)};
  const Timing timing_;
  std::stop_source stop_;
  std::array<RadioState, kRadioCount> states_;
  std::atomic<bool> evilTwinOn_{false};

  std::mutex decMu_;
  proto::StreamDecoder dec_;

  std::mutex rngMu_;
  std::mt19937 rng_;

  std::vector<std::jthread> threads_;
};

}  // namespace marram::demo
