/*
 * Keeps a loss count and a last-logged time per port under one mutex. Add updates both and decides
 * whether a warning is due; the readers take the same lock, so each sees a consistent snapshot.
 */
#include "common/message_losses.h"

#include "common/log.h"

namespace marram {

void MessageLosses::Add(std::string_view port) {
  const auto now = std::chrono::steady_clock::now();
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(mu_);
    auto found = ports_.find(port);
    if (found == ports_.end()) {
      found = ports_.emplace(std::string(port), Count{}).first;
    }
    Count& count = found->second;
    dropped = ++count.dropped;
    // With losses at 0, 4 and 11 seconds, lines go out at 0 and 11, the second with a total of 3.
    if (count.loggedAt && now - *count.loggedAt < kLogEvery) {
      return;
    }
    count.loggedAt = now;
  }
  // Runs after the lock is released, on a copied total, so slow log output does not hold up other
  // callers.
  log::Printf("WARNING: {}: dispatch cannot keep up — {} captured frames dropped so far", port, dropped);
}

std::vector<MessageLosses::PortLosses> MessageLosses::ByPort() const {
  std::lock_guard lock(mu_);
  std::vector<PortLosses> out;
  out.reserve(ports_.size());
  for (const auto& [port, count] : ports_) {
    out.push_back({port, count.dropped});
  }
  return out;
}

std::uint64_t MessageLosses::Total() const {
  std::lock_guard lock(mu_);
  std::uint64_t total = 0;
  for (const auto& [port, count] : ports_) {
    total += count.dropped;
  }
  return total;
}

}  // namespace marram
