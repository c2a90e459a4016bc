#include "runtime/main_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace quandrel {
namespace {

TEST(DrainableMainQueue, DrainsWorkFromSeveralThreadsKeepingEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  DrainableMainQueue queue;
  std::map<int, std::vector<int>> seen;  // touched only while draining
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        queue.async([&, t, i] {
          EXPECT_TRUE(queue.isCurrent());
          seen[t].push_back(i);
        });
    });
  }
  // Drain while the posters are still running, then once more after them.
  std::size_t ran = 0;
  while (ran < std::size_t{kThreads * kPerThread}) {
    std::size_t before = ran;
    queue.waitAndDrain(5);
    ran = 0;
    for (auto& [t, list] : seen) ran += list.size();
    if (ran == before) break;  // timed out: let the checks below report it
  }
  for (auto& poster : posters) poster.join();
  queue.drain();

  ASSERT_EQ(seen.size(), std::size_t{kThreads});
  for (auto& [t, list] : seen) {
    ASSERT_EQ(list.size(), std::size_t{kPerThread}) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(list[i], i);
  }
  EXPECT_FALSE(queue.isCurrent());
}

TEST(DrainableMainQueue, DrainRunsWorkQueuedWhileDrainingAndCountsIt) {
  DrainableMainQueue queue;
  std::vector<int> order;
  queue.async([&] {
    order.push_back(1);
    queue.async([&] { order.push_back(3); });
  });
  queue.async([&] { order.push_back(2); });
  EXPECT_EQ(queue.pendingCount(), 2u);
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(queue.drain(), 0u);
}

TEST(DrainableMainQueue, IsCurrentOnlyOnTheDrainingThread) {
  DrainableMainQueue queue;
  DrainableMainQueue other;
  bool here = false, elsewhere = true, otherQueue = true;
  queue.async([&] {
    here = queue.isCurrent();
    otherQueue = other.isCurrent();
    std::thread([&] { elsewhere = queue.isCurrent(); }).join();
  });
  EXPECT_FALSE(queue.isCurrent());
  queue.drain();
  EXPECT_TRUE(here);
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(otherQueue);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(DrainableMainQueue, WaitAndDrainTimesOutEmptyAndWakesForLateWork) {
  DrainableMainQueue queue;
  EXPECT_FALSE(queue.waitAndDrain(0.01));

  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.async([&] { ran = true; });
  });
  EXPECT_TRUE(queue.waitAndDrain(10));
  EXPECT_TRUE(ran);
  poster.join();
}

}  // namespace
}  // namespace quandrel
