#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

TEST(ManualScheduler, RunsDueItemsInDeadlineOrderThenSchedulingOrder) {
  ManualScheduler scheduler;
  std::vector<std::string> ran;
  std::vector<double> times;
  auto record = [&](std::string name) {
    return [&, name] {
      ran.push_back(name);
      times.push_back(scheduler.now());
    };
  };
  scheduler.after(3, record("c"));
  scheduler.after(1, record("a1"));
  scheduler.after(2, record("b"));
  scheduler.after(1, record("a2"));
  scheduler.after(10, record("late"));

  scheduler.advance(2.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "b"}));
  // Each item sees its own deadline as the time; afterwards time is the span's end.
  EXPECT_EQ(times, (std::vector<double>{1, 1, 2}));
  EXPECT_DOUBLE_EQ(scheduler.now(), 2.5);
  EXPECT_EQ(scheduler.pendingCount(), 2u);

  scheduler.advance(0.5);
  EXPECT_EQ(ran.back(), "c");
  EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(ManualScheduler, StartsAtTheGivenTime) {
  ManualScheduler scheduler(100);
  bool ran = false;
  scheduler.after(5, [&] { ran = true; });
  scheduler.advance(4.999);
  EXPECT_FALSE(ran);
  scheduler.advance(0.001);
  EXPECT_TRUE(ran);
  EXPECT_DOUBLE_EQ(scheduler.now(), 105);
}

TEST(ManualScheduler, CancelledItemsNeverRun) {
  ManualScheduler scheduler;
  int ran = 0;
  auto first = scheduler.after(1, [&] { ++ran; });
  auto second = scheduler.after(2, [&] { ++ran; });
  // A running item cancels a later one that is due within the same span.
  scheduler.after(1.5, [&] { second->cancel(); });
  first->cancel();
  EXPECT_EQ(scheduler.pendingCount(), 2u);

  scheduler.advance(5);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, ItemsScheduledWhileAdvancingRunWhenTheyFallInsideTheSpan) {
  ManualScheduler scheduler;
  std::vector<std::pair<std::string, double>> ran;
  scheduler.after(1, [&] {
    ran.emplace_back("outer", scheduler.now());
    scheduler.after(0, [&] { ran.emplace_back("zero", scheduler.now()); });
    scheduler.after(2, [&] {
      ran.emplace_back("inner", scheduler.now());
      scheduler.after(5, [&] { ran.emplace_back("beyond", scheduler.now()); });
    });
  });
  scheduler.after(2, [&] { ran.emplace_back("between", scheduler.now()); });

  scheduler.advance(4);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, double>>{
                     {"outer", 1}, {"zero", 1}, {"between", 2}, {"inner", 3}}));
  EXPECT_EQ(scheduler.pendingCount(), 1u);

  scheduler.advance(4);
  EXPECT_EQ(ran.back(), (std::pair<std::string, double>{"beyond", 8}));
}

TEST(ManualScheduler, RunDueRunsOnlyWhatIsDueNow) {
  ManualScheduler scheduler;
  std::vector<int> ran;
  scheduler.after(0, [&] {
    ran.push_back(1);
    scheduler.after(0, [&] { ran.push_back(2); });
    scheduler.after(1, [&] { ran.push_back(3); });
  });
  scheduler.runDue();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_DOUBLE_EQ(scheduler.now(), 0);
  EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(ManualScheduler, NegativeAndNaNDelaysCountAsZero) {
  ManualScheduler scheduler(10);
  int ran = 0;
  scheduler.after(-5, [&] { ++ran; });
  scheduler.after(std::nan(""), [&] { ++ran; });
  scheduler.after(std::numeric_limits<double>::infinity(), [&] { ++ran; });
  scheduler.advance(-3);  // time never goes back
  EXPECT_DOUBLE_EQ(scheduler.now(), 10);
  EXPECT_EQ(ran, 2);
  scheduler.advance(1e12);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(ManualScheduler, NestedAdvanceInsideAnItemKeepsTimeMonotonic) {
  ManualScheduler scheduler;
  std::vector<double> times;
  scheduler.after(1, [&] {
    scheduler.advance(5);  // runs the item at 3 from inside this one
    times.push_back(scheduler.now());
  });
  scheduler.after(3, [&] { times.push_back(scheduler.now()); });
  scheduler.after(4, [&] { times.push_back(scheduler.now()); });
  scheduler.advance(2);
  EXPECT_EQ(times, (std::vector<double>{3, 4, 6}));
  EXPECT_DOUBLE_EQ(scheduler.now(), 6);
}

TEST(QueueScheduler, FiresOnItsQueueAfterTheDelay) {
  SerialQueue queue("test.scheduler");
  QueueScheduler scheduler(queue);
  double start = scheduler.now();
  std::promise<std::pair<bool, double>> fired;
  auto cancelled = scheduler.after(0.01, [] { ADD_FAILURE() << "cancelled item ran"; });
  cancelled->cancel();
  scheduler.after(0.05, [&] { fired.set_value({queue.isCurrent(), scheduler.now()}); });
  auto [onQueue, when] = fired.get_future().get();
  EXPECT_TRUE(onQueue);
  EXPECT_GE(when - start, 0.05);
}

}  // namespace
}  // namespace quandrel
