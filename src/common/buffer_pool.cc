#include "common/buffer_pool.h"

#include <algorithm>
#include <iterator>

namespace marram {

void BufferPool::Take(std::vector<Bytes>& out, std::size_t count) {
  std::lock_guard lock(mu_);
  const std::size_t taken = std::min(count, spares_.size());
  const auto first = spares_.end() - static_cast<std::ptrdiff_t>(taken);
  out.insert(out.end(), std::make_move_iterator(first), std::make_move_iterator(spares_.end()));
  spares_.erase(first, spares_.end());
}

void BufferPool::Give(std::vector<Bytes>& spent) {
  // Cleared outside the lock; those too large are freed outside it too.
  std::erase_if(spent, [](const Bytes& buffer) { return buffer.capacity() > kMaxSpareCapacity; });
  for (Bytes& buffer : spent) {
    buffer.clear();
  }
  {
    std::lock_guard lock(mu_);
    const std::size_t kept = std::min(spent.size(), kMaxSpares - spares_.size());
    spares_.insert(spares_.end(), std::make_move_iterator(spent.begin()),
                   std::make_move_iterator(spent.begin() + static_cast<std::ptrdiff_t>(kept)));
  }
  spent.clear();
}

std::size_t BufferPool::Spares() const {
  std::lock_guard lock(mu_);
  return spares_.size();
}

}  // namespace marram
