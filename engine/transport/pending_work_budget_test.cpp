#include "engine/transport/pending_work_budget.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using namespace std::chrono_literals;

// Generous: these bound how long a broken build hangs, they time nothing.
constexpr auto kPatience = 10s;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool finished(const std::future<bool>& result) { return result.wait_for(kPatience) == std::future_status::ready; }

// Producers calling `reserve` on threads of their own. Leaving the scope
// stops the budget before joining them, so a failed test cannot hang on a
// producer that is still blocked.
class Producers {
public:
  explicit Producers(PendingWorkBudget& budget) : budget_(budget) {}
  ~Producers() { budget_.stop(); }

  std::future<bool>& reserve(std::int64_t bytes) {
    return started_.emplace_back(
        std::async(std::launch::async, [this, bytes] { return budget_.reserve(bytes); }));
  }

private:
  PendingWorkBudget& budget_;
  std::deque<std::future<bool>> started_;
};

TEST(PendingWorkBudgetTest, CountLimit) {
  PendingWorkBudget budget(2, 100);
  EXPECT_TRUE(budget.tryReserve(1));
  EXPECT_TRUE(budget.reserve(1));
  EXPECT_FALSE(budget.tryReserve(1));
  budget.release(1);
  EXPECT_TRUE(budget.tryReserve(1));
  EXPECT_EQ(budget.count(), 2);
  EXPECT_EQ(budget.bytes(), 2);
}

TEST(PendingWorkBudgetTest, ByteLimit) {
  PendingWorkBudget budget(10, 100);
  EXPECT_TRUE(budget.tryReserve(100));  // exactly the limit fits an empty budget
  budget.release(100);
  EXPECT_TRUE(budget.tryReserve(1));
  EXPECT_FALSE(budget.tryReserve(100));  // not while any byte is outstanding
  EXPECT_TRUE(budget.tryReserve(99));
  EXPECT_FALSE(budget.tryReserve(1));
  EXPECT_TRUE(budget.tryReserve(0));  // no bytes left, but a 0-byte item needs none
  EXPECT_EQ(budget.count(), 3);       // and counts as one item
  EXPECT_EQ(budget.bytes(), 100);
}

TEST(PendingWorkBudgetTest, SizesThatCanNeverFitAreRefusedWithoutWaiting) {
  PendingWorkBudget budget(1, 100);
  ASSERT_TRUE(budget.tryReserve(50));  // full by count: a fitting size would block
  for (std::int64_t size : {std::int64_t{101}, std::int64_t{-1}, INT64_MAX, INT64_MIN}) {
    EXPECT_FALSE(budget.reserve(size)) << size;
    EXPECT_FALSE(budget.tryReserve(size)) << size;
  }
  budget.release(50);
  EXPECT_FALSE(budget.reserve(101));  // also on an empty budget
  EXPECT_EQ(budget.count(), 0);
}

TEST(PendingWorkBudgetTest, BlockedProducerContinuesWhenRoomIsReleased) {
  PendingWorkBudget budget(4, 10);
  ASSERT_TRUE(budget.reserve(6));
  ASSERT_TRUE(budget.reserve(3));
  Producers producers(budget);
  auto& producer = producers.reserve(5);
  ASSERT_TRUE(eventually([&] { return budget.waiters() == 1; }));
  budget.release(3);  // 4 bytes free: not yet enough
  ASSERT_TRUE(eventually([&] { return budget.waiters() == 1; }));
  EXPECT_EQ(producer.wait_for(0s), std::future_status::timeout);
  budget.release(6);
  ASSERT_TRUE(finished(producer));
  EXPECT_TRUE(producer.get());
  EXPECT_EQ(budget.count(), 1);
  EXPECT_EQ(budget.bytes(), 5);
  EXPECT_EQ(budget.waiters(), 0);
}

TEST(PendingWorkBudgetTest, StopWakesEveryBlockedProducerWithFalse) {
  PendingWorkBudget budget(1, 10);
  ASSERT_TRUE(budget.reserve(1));
  Producers producers(budget);
  std::vector<std::future<bool>*> blocked;
  for (int i = 0; i < 3; ++i) blocked.push_back(&producers.reserve(1));
  ASSERT_TRUE(eventually([&] { return budget.waiters() == 3; }));
  budget.stop();
  for (auto* producer : blocked) {
    ASSERT_TRUE(finished(*producer));
    EXPECT_FALSE(producer->get());
  }
  // Outstanding work still drains after the stop, but nobody gets in again.
  budget.release(1);
  EXPECT_EQ(budget.count(), 0);
  EXPECT_EQ(budget.bytes(), 0);
  EXPECT_FALSE(budget.reserve(1));
  EXPECT_FALSE(budget.tryReserve(0));
  EXPECT_TRUE(budget.isStopped());
}

// A release must reach the waiter that fits, even when another waiter that
// does not fit is asleep too.
TEST(PendingWorkBudgetTest, ReleaseReachesTheWaiterThatFits) {
  PendingWorkBudget budget(10, 10);
  ASSERT_TRUE(budget.reserve(9));
  ASSERT_TRUE(budget.reserve(1));
  Producers producers(budget);
  auto& large = producers.reserve(10);  // asleep first, so a single wake-up would pick it
  ASSERT_TRUE(eventually([&] { return budget.waiters() == 1; }));
  auto& small = producers.reserve(1);
  ASSERT_TRUE(eventually([&] { return budget.waiters() == 2; }));
  budget.release(1);
  ASSERT_TRUE(finished(small));
  EXPECT_TRUE(small.get());
  EXPECT_EQ(large.wait_for(0s), std::future_status::timeout);
  budget.release(9);
  budget.release(1);
  ASSERT_TRUE(finished(large));
  EXPECT_TRUE(large.get());
  EXPECT_EQ(budget.bytes(), 10);
}

// Several producers push through a small budget while one consumer releases:
// every item gets through and everything is returned at the end.
TEST(PendingWorkBudgetTest, SeveralProducersThroughASmallBudget) {
  constexpr int kProducers = 6;
  constexpr int kItemsEach = 2000;
  PendingWorkBudget budget(3, 64);

  std::mutex mutex;
  std::condition_variable queued;
  std::vector<std::int64_t> queue;

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItemsEach; ++i) {
        const std::int64_t size = (p * 7 + i) % 40;
        ASSERT_TRUE(budget.reserve(size));
        std::lock_guard lock(mutex);
        queue.push_back(size);
        queued.notify_one();
      }
    });
  }
  int consumed = 0;
  std::thread consumer([&] {
    while (consumed < kProducers * kItemsEach) {
      std::unique_lock lock(mutex);
      if (!queued.wait_for(lock, kPatience, [&] { return !queue.empty(); })) return;
      const std::int64_t size = queue.back();
      queue.pop_back();
      lock.unlock();
      budget.release(size);
      ++consumed;
    }
  });
  for (auto& producer : producers) producer.join();
  consumer.join();
  EXPECT_EQ(consumed, kProducers * kItemsEach);
  EXPECT_EQ(budget.count(), 0);
  EXPECT_EQ(budget.bytes(), 0);
  EXPECT_EQ(budget.waiters(), 0);
}

using PendingWorkBudgetDeathTest = ::testing::Test;

TEST_F(PendingWorkBudgetDeathTest, MisuseEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(PendingWorkBudget(0, 1), "limits");
  EXPECT_DEATH(PendingWorkBudget(1, -1), "limits");
  EXPECT_DEATH(
      {
        PendingWorkBudget budget(2, 10);
        budget.release(0);
      },
      "release");
  EXPECT_DEATH(
      {
        PendingWorkBudget budget(2, 10);
        ASSERT_TRUE(budget.tryReserve(3));
        budget.release(4);
      },
      "release");
  EXPECT_DEATH(
      {
        PendingWorkBudget budget(2, 10);
        ASSERT_TRUE(budget.tryReserve(3));
        budget.release(-1);
      },
      "release");
}

}  // namespace
}  // namespace quandrel
