#pragma once

// Device messages lost on their way to the dispatch loop, counted per port:
// the host could not keep up and dropped them. Each count only grows, for
// the life of the process (a port that is reopened keeps its count).
//
// The first loss of a port is logged at once, later ones at most once per
// kLogEvery, as one line with the port's total:
//   "WARNING: <port>: dispatch cannot keep up — <n> captured frames dropped so far"
//
// Thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marram {

class MessageLosses {
 public:
  static constexpr std::chrono::seconds kLogEvery{10};

  struct PortLosses {
    std::string Port;
    std::uint64_t Dropped = 0;

    bool operator==(const PortLosses&) const = default;
  };

  // Counts one message dropped from `port`.
  void Add(std::string_view port);

  // Every port that lost messages, by name.
  std::vector<PortLosses> ByPort() const;
  std::uint64_t Total() const;

 private:
  struct Count {
    std::uint64_t dropped = 0;
    std::optional<std::chrono::steady_clock::time_point> loggedAt;
  };

  mutable std::mutex mu_;
  std::map<std::string, Count, std::less<>> ports_;
};

}  // namespace marram
