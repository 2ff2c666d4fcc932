#pragma once

// The latest firmware-update progress that each target radio reported
// (MSG_OTA_STATUS): bytes received and state. Fed by whoever receives the
// reports; read by the firmware transfer. A target without a report reads
// as 0 bytes and state 0.
//
// Thread-safe: one lock, held for each whole operation.

#include <cstdint>
#include <map>
#include <mutex>

namespace marram::api {

// Progress states: 0 idle, 1 receiving, 2 writing, 3 verifying, 4 complete
// (the radio reboots), 5 error.
inline constexpr std::uint8_t kOtaIdle = 0;
inline constexpr std::uint8_t kOtaReceiving = 1;
inline constexpr std::uint8_t kOtaComplete = 4;
inline constexpr std::uint8_t kOtaError = 5;

class OtaProgress {
 public:
  // Records the target's latest report.
  void Update(int target, std::uint32_t received, std::uint8_t state);
  std::uint32_t Get(int target) const;
  std::uint8_t State(int target) const;
  // Forgets the target's reports.
  void Reset(int target);

 private:
  mutable std::mutex mu_;
  std::map<int, std::uint32_t> rcv_;
  std::map<int, std::uint8_t> state_;
};

}  // namespace marram::api
