#include "engine/clipboard/pasteboard_observation.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "engine/clipboard/clipboard_test_support.h"
#include "platform/fake/fake_pasteboard.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

class PasteboardObservationTest : public ::testing::Test {
protected:
  void advance(double seconds) {
    queue_.drain();
    clock_.advance(seconds);
    queue_.drain();
  }
  std::size_t timers() {
    std::size_t count = 99;
    observer_->readTimerCount([&](std::size_t n) { count = n; });
    queue_.drain();
    return count;
  }
  std::unique_ptr<PasteboardObservation> watch(std::vector<std::int64_t>& seen) {
    return observer_->observe(access_, queue_, [&seen](std::int64_t change) { seen.push_back(change); });
  }

  ManualScheduler clock_{10.0};
  DrainableMainQueue queue_;
  SerialQueue idle_{"observation-idle"};
  platform::FakePasteboard board_{3};
  PasteboardAccess access_{board_};
  std::shared_ptr<PasteboardObserver> observer_ =
      PasteboardObserver::make(testing::ManualEngineQueue::factory(queue_, clock_, idle_), queue_);
};

TEST_F(PasteboardObservationTest, SubscribersShareOneTimerThatDeliversTheCountEveryTickChangedOrNot) {
  std::vector<std::int64_t> a, b;
  auto first = watch(a);
  auto second = watch(b);
  queue_.drain();
  EXPECT_EQ(timers(), 1u);
  EXPECT_TRUE(a.empty()) << "nothing at subscription";
  advance(0.25);
  advance(0.25);
  board_.copyText("x");
  advance(0.25);
  EXPECT_EQ(a, (std::vector<std::int64_t>{3, 3, 4}));
  EXPECT_EQ(b, a);

  first->invalidate();
  advance(0.25);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(b.size(), 4u);
  first->invalidate();  // again: nothing
  second.reset();       // release without invalidate
  queue_.drain();
  EXPECT_EQ(timers(), 0u);

  std::vector<std::int64_t> c;
  auto third = watch(c);
  advance(0.25);
  EXPECT_EQ(timers(), 1u);
  EXPECT_EQ(c, (std::vector<std::int64_t>{4}));
}

TEST_F(PasteboardObservationTest, ACallbackThatEndsAnotherSubscriptionPreventsItsCallInTheSameTick) {
  std::vector<std::int64_t> a, b;
  std::unique_ptr<PasteboardObservation> first, second;
  // Whichever runs first ends the other.
  first = observer_->observe(access_, queue_, [&](std::int64_t change) {
    a.push_back(change);
    if (second) second->invalidate();
  });
  second = observer_->observe(access_, queue_, [&](std::int64_t change) {
    b.push_back(change);
    if (first) first->invalidate();
  });
  advance(0.25);
  EXPECT_EQ(a.size() + b.size(), 1u);
}

TEST_F(PasteboardObservationTest, TicksDeliverNothingWhileAnotherThreadHoldsThePasteboardLock) {
  std::vector<std::int64_t> seen;
  auto subscription = watch(seen);
  testing::PasteboardLockHolder holder(access_);
  advance(0.25);
  advance(0.25);
  EXPECT_TRUE(seen.empty());
  holder.release();
  advance(0.25);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{3}));
}

// Where the pasteboard reports its changes, a change is read at once (one
// read for the reports that arrive together) and nothing polls: apart from
// the reports, a subscription hears the count once, one interval after it
// was made, as by polling.
TEST_F(PasteboardObservationTest, WithAChangeWatchEachChangeIsDeliveredAtOnceWithoutPolling) {
  board_.offerChangeWatch(true);
  std::vector<std::int64_t> a, b;
  auto first = watch(a);
  auto second = watch(b);
  queue_.drain();
  EXPECT_EQ(board_.watchCount(), 1u) << "one watch for both subscribers";
  EXPECT_TRUE(a.empty()) << "nothing at subscription";
  advance(0.25);
  EXPECT_EQ(a, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(b, a);
  EXPECT_EQ(timers(), 0u);
  advance(1.0);
  EXPECT_EQ(a.size(), 1u) << "nothing more without a change";

  board_.copyText("x");
  queue_.drain();
  EXPECT_EQ(a, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(b, a);
  board_.copyText("y");
  board_.copyText("z");
  queue_.drain();
  EXPECT_EQ(a, (std::vector<std::int64_t>{3, 4, 6}));
  // A report without a change still delivers the count, changed or not.
  board_.reportChange();
  queue_.drain();
  EXPECT_EQ(a, (std::vector<std::int64_t>{3, 4, 6, 6}));

  first.reset();
  second.reset();
  queue_.drain();
  EXPECT_EQ(board_.watchCount(), 0u);
  board_.copyText("after");
  advance(1.0);
  EXPECT_EQ(a.size(), 4u);
}

TEST_F(PasteboardObservationTest, WithAChangeWatchAReadThatFindsTheLockBusyIsRetriedUntilItGetsThrough) {
  board_.offerChangeWatch(true);
  std::vector<std::int64_t> seen;
  auto subscription = watch(seen);
  queue_.drain();
  testing::PasteboardLockHolder holder(access_);
  board_.copyText("x");
  queue_.drain();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(timers(), 1u);
  advance(0.25);
  EXPECT_TRUE(seen.empty());
  holder.release();
  advance(0.25);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{4}));
  EXPECT_EQ(timers(), 0u);
}

// A subscriber asks for the count before the next change (its baseline):
// with a watch it comes at once; with polling the next tick brings it.
TEST_F(PasteboardObservationTest, ARefreshDeliversTheCurrentCountWithoutAChange) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "change watch" : "polling");
    board_.offerChangeWatch(watched);
    std::vector<std::int64_t> seen;
    auto subscription = watch(seen);
    queue_.drain();
    subscription->refresh();
    queue_.drain();
    EXPECT_EQ(seen, watched ? std::vector<std::int64_t>{3} : std::vector<std::int64_t>{});
    advance(0.25);
    EXPECT_EQ(seen, std::vector<std::int64_t>{3});
    subscription->invalidate();
    subscription->refresh();  // ended: nothing
    advance(0.25);
    EXPECT_EQ(seen.size(), 1u);
  }
}

TEST_F(PasteboardObservationTest, ReleasingTheObserverEndsItsWatchAndItsReportsAlreadyPosted) {
  board_.offerChangeWatch(true);
  std::vector<std::int64_t> seen;
  auto subscription = watch(seen);
  queue_.drain();
  board_.copyText("x");  // its report waits on the queue
  observer_.reset();
  queue_.drain();
  EXPECT_EQ(board_.watchCount(), 0u);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace quandrel
