#include "engine/clipboard/pasteboard_observation.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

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
  std::promise<void> locked, release;
  std::thread holder([&] {
    auto held = access_.lock();
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  advance(0.25);
  advance(0.25);
  EXPECT_TRUE(seen.empty());
  release.set_value();
  holder.join();
  advance(0.25);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{3}));
}

}  // namespace
}  // namespace quandrel
