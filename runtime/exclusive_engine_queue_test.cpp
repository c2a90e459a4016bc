#include "runtime/exclusive_engine_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// A queue on the test's executor: queued work runs when the test drains it.
struct ManualExclusiveQueue {
  DrainableMainQueue executor;
  ManualScheduler clock;
  SerialQueue idle{"exclusive-idle"};
  ExclusiveEngineQueue queue{std::make_unique<testing::ManualEngineQueue>(executor, clock, idle)};
};

// Work is run here only while nothing of the queue runs or waits; a call
// from inside the section (nested) is told to queue its work instead.
TEST(ExclusiveEngineQueueTest, RunsIfIdleOnlyWhenNothingRunsOrWaits) {
  struct Case {
    std::string name;
    // Calls `attempt` the way the case needs; `attempt` answers runIfIdle's.
    std::function<void(ManualExclusiveQueue&, const std::function<void()>& attempt)> around;
    bool runsHere;
  };
  const std::vector<Case> cases{
      {"idle", [](ManualExclusiveQueue&, const auto& attempt) { attempt(); }, true},
      {"queued work waits",
       [](ManualExclusiveQueue& q, const auto& attempt) {
         q.queue.queue().async([] {});
         attempt();
       },
       false},
      {"inside work run if idle",
       [](ManualExclusiveQueue& q, const auto& attempt) { ASSERT_TRUE(q.queue.runIfIdle(attempt)); }, false},
      {"inside work run here",
       [](ManualExclusiveQueue& q, const auto& attempt) { ASSERT_TRUE(q.queue.runHere(attempt)); }, false},
      {"inside queued work",
       [](ManualExclusiveQueue& q, const auto& attempt) {
         q.queue.queue().async(attempt);
         q.executor.drain();
       },
       false},
      {"inside a timer",
       [](ManualExclusiveQueue& q, const auto& attempt) {
         q.queue.scheduler().after(1, attempt);
         q.clock.advance(1);
         q.executor.drain();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualExclusiveQueue q;
    std::optional<bool> ran;
    bool workRan = false;
    c.around(q, [&] { ran = q.queue.runIfIdle([&] { workRan = true; }); });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(*ran, c.runsHere);
    EXPECT_EQ(workRan, c.runsHere);
  }
}

// Work the queue runs on its own thread holds a caller off without waiting.
TEST(ExclusiveEngineQueueTest, RunIfIdleDoesNotWaitForRunningWork) {
  ExclusiveEngineQueue queue(std::make_unique<SerialEngineQueue>("exclusive-test"));
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  queue.queue().async([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (!started) std::this_thread::sleep_for(1ms);
  bool ran = false;
  EXPECT_FALSE(queue.runIfIdle([&] { ran = true; }));
  release = true;
  flushQueue(queue);
  EXPECT_FALSE(ran);
  std::thread::id ranOn;
  EXPECT_TRUE(queue.runIfIdle([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Work run here and work queued keep one order, whichever way each went:
// what work run here queues follows it at once, here, unless work queued by
// another thread meanwhile waits: then it follows that.
TEST(ExclusiveEngineQueueTest, RunIfIdleKeepsTheQueueOrder) {
  ManualExclusiveQueue q;
  std::vector<std::string> order;
  const auto step = [&](std::string name) { return [&order, name] { order.push_back(name); }; };
  ASSERT_TRUE(q.queue.runIfIdle([&] {
    order.push_back("here 1");
    q.queue.queue().async([&] {
      order.push_back("queued by here 1");
      q.queue.queue().async(step("queued by that"));
    });
    q.queue.queue().async(step("queued second by here 1"));
  }));
  EXPECT_EQ(q.executor.pendingCount(), 0u);
  q.queue.queue().async(step("queued"));
  EXPECT_FALSE(q.queue.runIfIdle(step("not here")));
  q.executor.drain();
  ASSERT_TRUE(q.queue.runIfIdle([&] {
    order.push_back("here 2");
    q.queue.queue().async(step("queued by here 2"));
    std::thread([&] { q.queue.queue().async(step("queued by another thread")); }).join();
  }));
  q.executor.drain();
  EXPECT_EQ(order, (std::vector<std::string>{"here 1", "queued by here 1", "queued second by here 1", "queued by that",
                                             "queued", "here 2", "queued by another thread", "queued by here 2"}));
}

}  // namespace
}  // namespace quandrel
