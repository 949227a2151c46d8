// Turns on a user's tab: one holder at a time, given in arrival order, and a waiter that gives
// up leaves the queue without holding up the ones behind it; and the slots of browser work that
// all users share.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "browser/turn.h"
#include "browser/users.h"
#include "support/eventually.h"

namespace rvl::browser {
namespace {

using namespace std::chrono_literals;
using rvl::testing::eventually;

TEST(TurnQueue, OneHolderAtATimeInArrivalOrder) {
  TurnQueue queue;
  auto first = queue.wait(1s);
  ASSERT_TRUE(first);

  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      auto turn = queue.wait(30s);
      ASSERT_TRUE(turn) << turn.error().message;
      std::lock_guard lock(mu);
      order.push_back(i);
    });
    // Waiter i queues up before the next one arrives.
    EXPECT_TRUE(eventually([&] { return queue.queued() == static_cast<std::size_t>(i) + 2; }));
  }
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(order.empty());
  }
  first->reset();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(TurnQueue, AWaiterThatGivesUpLeavesTheQueue) {
  TurnQueue queue;
  auto holder = queue.wait(1s);
  ASSERT_TRUE(holder);
  auto late = queue.wait(50ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "the browser is busy: no turn on it within 0.05 seconds");
  EXPECT_TRUE(late.error().timedOut());
  holder->reset();
  EXPECT_TRUE(queue.wait(50ms));
}

TEST(WorkSlots, AtMostTheCountAtOnceAndAWaiterGivesUpAtItsLimit) {
  WorkSlots slots(2);
  auto a = slots.wait(1s);
  auto b = slots.wait(1s);
  ASSERT_TRUE(a && b);
  auto c = slots.wait(50ms);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "the browser is busy: no turn on it within 0.05 seconds");
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = slots.wait(30s).has_value(); });
  EXPECT_TRUE(eventually([&] { return slots.waiting() == 1; }));
  EXPECT_FALSE(got);
  a->reset();
  waiter.join();
  EXPECT_TRUE(got);
  // No cap at all.
  WorkSlots unlimited(0);
  std::vector<std::unique_ptr<WorkSlot>> held;
  for (int i = 0; i < 10; ++i) held.push_back(std::move(*unlimited.wait(0ms)));
}

// A request's slot, set down and taken again any number of times, is one slot: never two, never
// given back twice, and back with the slots when the request goes. Waiting for it comes out of
// the turn's budget.
TEST(WorkHold, OneSlotSetDownAndTakenAgainWithinTheTurnsBudget) {
  WorkSlots slots(1);
  auto free = [&] { return slots.wait(0ms).has_value(); };
  {
    WorkHold mine(slots, 30s);
    ASSERT_TRUE(mine.take());
    ASSERT_TRUE(mine.take());
    EXPECT_TRUE(mine.held());
    EXPECT_FALSE(free());
    mine.setDown();
    mine.setDown();
    auto other = slots.wait(0ms);
    ASSERT_TRUE(other);
    EXPECT_FALSE(free()) << "the slot went back twice";
    EXPECT_FALSE(mine.takeWithin(50ms));
    std::thread giver([&] {
      EXPECT_TRUE(eventually([&] { return slots.waiting() == 1; }));
      other->reset();
    });
    EXPECT_TRUE(mine.take());
    giver.join();
    EXPECT_FALSE(free());
  }
  EXPECT_TRUE(free());

  // The whole turn limit spent waiting for the turn: a busy slot is not waited for at all...
  auto other = slots.wait(0ms);
  WorkHold late(slots, 60s, 60s);
  const auto start = std::chrono::steady_clock::now();
  Status st = late.take();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "the browser is busy: no turn on it within 60 seconds");
  // ... but a free one is still taken.
  other->reset();
  EXPECT_TRUE(late.take());
}


}  // namespace
}  // namespace rvl::browser
