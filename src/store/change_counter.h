#pragma once

// Counts the commits that changed what the access-point listing shows (the
// access points and the operator's lists), so that a reader can tell whether
// an answer built earlier still holds. Thread-safe.

#include <atomic>
#include <cstdint>

namespace marram::store {

class ChangeCounter {
 public:
  // Called by the writer after such a commit.
  void Bump() { value_.fetch_add(1, std::memory_order_release); }
  // Read before reading the tables: an answer built from a read that began
  // after loading value v reflects at least every change counted up to v.
  std::uint64_t Value() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace marram::store
