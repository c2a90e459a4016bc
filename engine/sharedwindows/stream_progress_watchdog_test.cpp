#include "engine/sharedwindows/stream_progress_watchdog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quandrel {
namespace {

struct StreamProgressWatchdogTest : ::testing::Test {
  ManualScheduler scheduler;
  bool blocked = true;
  std::vector<double> expiries;
  std::shared_ptr<StreamProgressWatchdog> watchdog = std::make_shared<StreamProgressWatchdog>(
      5.0, scheduler, [this] { return blocked; }, [this] { expiries.push_back(scheduler.now()); });
};

TEST_F(StreamProgressWatchdogTest, ExpiresFiveSecondsAfterTheLastProgressWhileBlocked) {
  watchdog->noteProgress();
  scheduler.advance(3);
  watchdog->noteProgress();
  scheduler.advance(4.9);
  EXPECT_TRUE(expiries.empty());
  scheduler.advance(0.2);
  EXPECT_EQ(expiries, std::vector<double>{8.0});
  scheduler.advance(20);
  EXPECT_EQ(expiries.size(), 1u);
}

TEST_F(StreamProgressWatchdogTest, AnUnblockedStreamOrAStoppedWatchdogNeverExpires) {
  scheduler.advance(60);  // no progress yet: never armed
  blocked = false;
  watchdog->noteProgress();
  scheduler.advance(6);
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // stood down until the next progress
  blocked = true;
  watchdog->noteProgress();
  watchdog->stop();
  scheduler.advance(10);
  EXPECT_TRUE(expiries.empty());
  watchdog->noteProgress();  // armed afresh
  scheduler.advance(5);
  EXPECT_EQ(expiries.size(), 1u);
}

}  // namespace
}  // namespace quandrel
