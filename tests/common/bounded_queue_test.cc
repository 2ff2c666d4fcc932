#include "common/bounded_queue.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/wait.h"

namespace marram {
namespace {

TEST(BoundedQueue, TryPushRefusesWhenFullAndKeepsOrder) {
  BoundedQueue<int> q(2);
  EXPECT_TRUE(q.TryPush(1));
  EXPECT_TRUE(q.TryPush(2));
  EXPECT_FALSE(q.TryPush(3));
  EXPECT_EQ(q.Pop(), 1);
  EXPECT_TRUE(q.TryPush(3));
  EXPECT_EQ(q.Pop(), 2);
  EXPECT_EQ(q.Pop(), 3);
  EXPECT_EQ(q.TryPop(), std::nullopt);
}

TEST(BoundedQueue, PushWaitsForRoom) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.TryPush(1));
  std::jthread producer([&] { EXPECT_TRUE(q.Push(2)); });
  ASSERT_TRUE(testing::WaitUntil([&] { return q.Pop() == 1; }));
  EXPECT_EQ(q.Pop(), 2);
}

TEST(BoundedQueue, StopEndsWaitingPushAndPop) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.TryPush(1));
  std::stop_source stop;
  bool pushed = true;
  std::jthread producer([&] { pushed = full.Push(2, stop.get_token()); });
  BoundedQueue<int> empty(1);
  std::optional<int> popped = 0;
  std::jthread consumer([&] { popped = empty.Pop(stop.get_token()); });
  stop.request_stop();
  producer.join();
  consumer.join();
  EXPECT_FALSE(pushed);
  EXPECT_EQ(popped, std::nullopt);
  EXPECT_EQ(full.Size(), 1u);
}

TEST(BoundedQueue, CloseDrainsThenEnds) {
  BoundedQueue<int> q(4);
  ASSERT_TRUE(q.TryPush(7));
  q.Close();
  q.Close();
  EXPECT_FALSE(q.TryPush(8));
  EXPECT_FALSE(q.Push(8));
  EXPECT_EQ(q.Pop(), 7);
  EXPECT_EQ(q.Pop(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesWaitingConsumer) {
  BoundedQueue<int> q(1);
  std::optional<int> popped = 0;
  std::jthread consumer([&] { popped = q.Pop(); });
  q.Close();
  consumer.join();
  EXPECT_EQ(popped, std::nullopt);
}

}  // namespace
}  // namespace marram
