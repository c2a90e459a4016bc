#include "engine/remoteview/remote_view_stall_watch.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Change = RemoteViewStallWatch::Change;

TEST(RemoteViewStallWatchTest, AGapOfTwoSecondsIsAStallAndTheNextFrameItsReturn) {
  RemoteViewStallWatch watch;
  EXPECT_EQ(watch.check(100), std::nullopt) << "nothing before the first frame";
  watch.started(10);
  EXPECT_EQ(watch.frame(10.9), std::nullopt);
  EXPECT_EQ(watch.check(12.8), std::nullopt) << "1.9 s after the last frame";
  EXPECT_EQ(watch.check(12.9), Change::stalled);
  EXPECT_EQ(watch.check(20), std::nullopt) << "said once";
  EXPECT_TRUE(watch.stalled());
  EXPECT_EQ(watch.frame(21), Change::resumed);
  EXPECT_EQ(watch.frame(21.5), std::nullopt);
  EXPECT_EQ(watch.check(23.4), std::nullopt);
  EXPECT_EQ(watch.check(23.5), Change::stalled) << "a second stall is told again";
}

TEST(RemoteViewStallWatchTest, AnEndedViewIsNotWatchedUntilTheNextStart) {
  RemoteViewStallWatch watch;
  watch.started(0);
  watch.stopped();
  EXPECT_EQ(watch.check(10), std::nullopt);
  EXPECT_EQ(watch.frame(11), std::nullopt);
  watch.started(30);
  EXPECT_EQ(watch.check(31), std::nullopt) << "a new view starts afresh";
  EXPECT_EQ(watch.check(32), Change::stalled);
  watch.started(40);
  EXPECT_FALSE(watch.stalled()) << "and forgets an old stall";
}

}  // namespace
}  // namespace quandrel
