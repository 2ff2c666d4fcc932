/*
 * Checks a fixed-capacity queue between threads: order, refusal when full, waiting for room or
 * values, and how a stop request or Close ends the waiting. The threaded tests hold whichever side
 * runs first, and they join a thread before reading the locals it wrote.
 */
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
  // Whether or not the producer is already waiting, 1 was queued first and comes out first; taking
  // it makes the room that 2 needs.
  ASSERT_TRUE(testing::WaitUntil([&] { return q.Pop() == 1; }));
  EXPECT_EQ(q.Pop(), 2);
}

TEST(BoundedQueue, StopEndsWaitingPushAndPop) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.TryPush(1));
  std::stop_source stop;
  // Starts as the opposite of the expected result, like `popped` below, so the checks pass only if
  // the threads really assigned them.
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
  // The refused 2 was not stored: only the 1 from the start is left.
  EXPECT_EQ(full.Size(), 1u);
}

TEST(BoundedQueue, CloseDrainsThenEnds) {
  BoundedQueue<int> q(4);
  ASSERT_TRUE(q.TryPush(7));
  q.Close();
  // Closing twice is allowed. Afterwards pushes fail even though there is room, while the 7 queued
  // earlier can still be taken.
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

// Odd values may be given up when the queue is full; even ones wait for
// room, which a consumer taking everything at once makes.
TEST(BoundedQueue, PushAllGivesUpWhatMayBeGivenUpAndWaitsForTheRest) {
  BoundedQueue<int> q(2);
  std::vector<int> items = {2, 4, 5, 6, 7};
  std::vector<int> givenUp;
  std::vector<int> taken;
  // PopAll appends to `taken`, so the count grows over several calls until 2, 4 and 6 have
  // arrived.
  std::jthread consumer([&] {
    while (taken.size() < 3 && q.PopAll(taken)) {
    }
  });
  // The first callback tells which values must be kept, the second receives those given up.
  ASSERT_TRUE(q.PushAll(
      items, [](int v) { return v % 2 == 0; }, [&](int v) { givenUp.push_back(v); }));
  consumer.join();
  // 5 found the queue full of 2 and 4; 6 waited; 7 came after 6 or was given up.
  EXPECT_EQ(std::vector<int>(taken.begin(), taken.begin() + 3), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(givenUp.front(), 5);
  EXPECT_EQ(taken.size() + givenUp.size(), items.size());

  q.Close();
  std::vector<int> late = {8};
  // 8 must be kept, but a closed queue makes PushAll fail instead of waiting for room.
  EXPECT_FALSE(q.PushAll(
      late, [](int) { return true; }, [](int) {}));
  std::vector<int> rest;
  while (q.PopAll(rest)) {
  }
  EXPECT_EQ(taken.size() + givenUp.size() + rest.size(), items.size());
}

}  // namespace
}  // namespace marram
