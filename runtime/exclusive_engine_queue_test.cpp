#include "runtime/exclusive_engine_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

using namespace std::chrono_literals;

// Waits until everything queued before it has run.
void flushQueue(ExclusiveEngineQueue& queue) {
  std::atomic<bool> done{false};
  queue.queue().async([&] { done = true; });
  while (!done) std::this_thread::sleep_for(1ms);
}

TEST(ExclusiveEngineQueueTest, RunsOnTheCallingThreadWhileTheQueueIsIdle) {
  ExclusiveEngineQueue queue(std::make_unique<SerialEngineQueue>("exclusive-test"));
  std::thread::id ranOn;
  bool current = false;
  EXPECT_TRUE(queue.runHere([&] {
    ranOn = std::this_thread::get_id();
    current = queue.queue().isCurrent();
  }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.queue().isCurrent());
}

// Queued work, timers and work run here never overlap, whichever starts first.
TEST(ExclusiveEngineQueueTest, NothingRunsBesideWorkRunHere) {
  ExclusiveEngineQueue queue(std::make_unique<SerialEngineQueue>("exclusive-test"));
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> ran{0};
  const auto probe = [&] {
    if (inside) ++overlaps;
    ++ran;
  };
  ASSERT_TRUE(queue.runHere([&] {
    inside = true;
    queue.queue().async(probe);
    queue.scheduler().after(0, probe);
    std::this_thread::sleep_for(30ms);
    inside = false;
  }));
  // Work the queue started first holds the caller off until it ends.
  std::atomic<bool> started{false};
  queue.queue().async([&] {
    started = true;
    inside = true;
    std::this_thread::sleep_for(30ms);
    inside = false;
  });
  while (!started) std::this_thread::sleep_for(1ms);
  queue.runHere(probe);
  flushQueue(queue);
  while (ran < 3) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(overlaps, 0);
}

// Work queued earlier and not yet started keeps its turn: the caller is
// told to queue its own behind it, and a release still runs at once.
TEST(ExclusiveEngineQueueTest, LeavesTheTurnToWorkQueuedEarlier) {
  DrainableMainQueue executor;
  ManualScheduler clock;
  SerialQueue idle("exclusive-idle");
  ExclusiveEngineQueue queue(std::make_unique<testing::ManualEngineQueue>(executor, clock, idle));
  std::vector<int> order;
  queue.queue().async([&] { order.push_back(1); });
  EXPECT_FALSE(queue.runHere([&] { order.push_back(2); }));
  queue.runExclusively([&] { order.push_back(3); });
  executor.drain();
  EXPECT_TRUE(queue.runHere([&] { order.push_back(4); }));
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4}));
}

}  // namespace
}  // namespace quandrel
