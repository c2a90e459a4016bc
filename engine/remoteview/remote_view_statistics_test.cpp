// Per-second viewing figures from the frames of one peer.

#include "engine/remoteview/remote_view_statistics.h"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace {

RemoteViewFrame frame(std::int64_t bytes, std::optional<RemoteViewCodec> codec = RemoteViewCodec::h264) {
  RemoteViewFrame header;
  header.sequence = 1;
  header.width = 64;
  header.height = 64;
  header.byteCount = bytes;
  header.codec = codec;
  return header;
}

TEST(RemoteViewRateCounter, FramesEveryThirtiethOfASecondGiveThirtyPerSecondInEveryWindow) {
  RemoteViewRateCounter counter;
  std::vector<RemoteViewStatistics> windows;
  // Three seconds of frames at 1/30 s steps, from t = 100.
  for (int step = 0; step <= 90; ++step) {
    if (auto statistics = counter.add(frame(12500), 100.0 + step / 30.0)) windows.push_back(*statistics);
  }
  ASSERT_EQ(windows.size(), 3u);
  for (const auto& window : windows) {
    EXPECT_NEAR(window.framesPerSecond, 30.0, 1e-6);
    EXPECT_NEAR(window.megabitsPerSecond, 30 * 12500 * 8 / 1e6, 1e-6);
    EXPECT_EQ(window.codec, RemoteViewCodec::h264);
    EXPECT_EQ(window.transport, "binary TLS");
  }
}

TEST(RemoteViewRateCounter, TheFrameThatClosesAWindowCountsInItAndTheNextStartsEmpty) {
  RemoteViewRateCounter counter;
  EXPECT_FALSE(counter.add(frame(100), 10.0));
  EXPECT_FALSE(counter.add(frame(100), 10.5));
  const auto closed = counter.add(frame(300, std::nullopt), 11.0);
  ASSERT_TRUE(closed);
  EXPECT_DOUBLE_EQ(closed->framesPerSecond, 2.0);
  EXPECT_DOUBLE_EQ(closed->megabitsPerSecond, 400 * 8 / 1e6);
  EXPECT_EQ(closed->codec, RemoteViewCodec::jpeg) << "a frame without codec counts as JPEG";
  EXPECT_EQ(counter, (RemoteViewRateCounter{11.0, 0, 0, RemoteViewCodec::jpeg}));
  // A long pause: the next frame closes a window of its own.
  const auto late = counter.add(frame(100), 15.0);
  ASSERT_TRUE(late);
  EXPECT_DOUBLE_EQ(late->framesPerSecond, 0.25);
}

TEST(RemoteViewRateCounter, ANonFiniteTimeChangesNothing) {
  RemoteViewRateCounter counter;
  counter.add(frame(100), 1.0);
  counter.add(frame(100), 1.5);
  const auto before = counter;
  for (const double now : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(counter.add(frame(100), now));
    EXPECT_EQ(counter, before);
  }
}

}  // namespace
}  // namespace quandrel
