/*
 * Checks that buffers given to a pool come back emptied but with their storage intact, and that
 * the pool bounds both how many it keeps and how large each may be.
 */
#include "common/buffer_pool.h"

#include <vector>

#include <gtest/gtest.h>

namespace marram {
namespace {

TEST(BufferPool, HandsBackEmptyBuffersThatKeepTheirCapacity) {
  BufferPool pool;
  std::vector<Bytes> spent(3, Bytes(100, 0xAB));
  pool.Give(spent);
  EXPECT_TRUE(spent.empty());

  std::vector<Bytes> taken;
  pool.Take(taken, 2);
  ASSERT_EQ(taken.size(), 2U);
  for (const Bytes& buffer : taken) {
    EXPECT_TRUE(buffer.empty());
    EXPECT_GE(buffer.capacity(), 100U);
  }
  EXPECT_EQ(pool.Spares(), 1U);
  // Asking for five with one spare left adds just that one: Take appends to what the vector
  // already holds and may deliver fewer than asked.
  pool.Take(taken, 5);
  EXPECT_EQ(taken.size(), 3U);
  EXPECT_EQ(pool.Spares(), 0U);
}

TEST(BufferPool, KeepsNeitherTooManyNorTooLargeBuffers) {
  BufferPool pool;
  std::vector<Bytes> spent(BufferPool::kMaxSpares + 10, Bytes(16));
  spent.push_back(Bytes(BufferPool::kMaxSpareCapacity + 1));
  pool.Give(spent);
  EXPECT_EQ(pool.Spares(), BufferPool::kMaxSpares);

  std::vector<Bytes> taken;
  pool.Take(taken, BufferPool::kMaxSpares);
  for (const Bytes& buffer : taken) {
    EXPECT_LE(buffer.capacity(), BufferPool::kMaxSpareCapacity);
  }
}

}  // namespace
}  // namespace marram
