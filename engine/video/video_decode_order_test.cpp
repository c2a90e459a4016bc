#include "engine/video/video_decode_order.h"

#include <gtest/gtest.h>

#include "engine/video/testing/video_test_support.h"

namespace quandrel {
namespace {

using testing::kSession;

enum class Kind { key, delta, jpeg, unflagged, part };

RemoteViewFrame frame(std::uint64_t sequence, Kind kind) {
  RemoteViewFrame f;
  f.session = kSession;
  f.sequence = sequence;
  f.codec = kind == Kind::jpeg || kind == Kind::part ? RemoteViewCodec::jpeg : RemoteViewCodec::h264;
  if (kind == Kind::key) f.keyFrame = true;
  if (kind == Kind::delta || kind == Kind::part) f.keyFrame = false;
  return f;
}

TEST(VideoDecodeOrderTest, FollowsTheTable) {
  const struct {
    std::uint64_t sequence;
    Kind kind;
    bool admitted;
    VideoDecodeOrder after;
  } steps[] = {
      {1, Kind::delta, false, {0, true}},     // a delta frame cannot start
      {7, Kind::key, true, {7, false}},
      {7, Kind::key, false, {7, false}},      // not above `last`: nothing changes
      {8, Kind::delta, true, {8, false}},
      {10, Kind::delta, false, {8, true}},    // a gap
      {11, Kind::delta, false, {8, true}},
      {8, Kind::key, false, {8, true}},       // equal to last: needsKey kept
      {11, Kind::key, true, {11, false}},
      {12, Kind::jpeg, true, {12, false}},
      {14, Kind::unflagged, true, {14, false}},  // an absent flag counts as a key frame
      {15, Kind::delta, true, {15, false}},
  };
  VideoDecodeOrder order;
  for (const auto& step : steps) {
    EXPECT_EQ(order.admit(frame(step.sequence, step.kind)), step.admitted) << step.sequence;
    EXPECT_EQ(order, step.after) << step.sequence;
  }
}

// Partial frames take their place in the sequence, so a delta frame right
// after one still follows its own predecessor; a gap before a partial frame
// may have lost a delta frame, and only a key frame repairs that.
TEST(VideoDecodeOrderTest, PartialFramesPassButRepairNothing) {
  const struct {
    std::uint64_t sequence;
    Kind kind;
    bool admitted;
    VideoDecodeOrder after;
  } steps[] = {
      {1, Kind::part, true, {1, true}},  // drawn, but no delta frame may follow yet
      {2, Kind::delta, false, {1, true}}, {3, Kind::key, true, {3, false}}, {4, Kind::part, true, {4, false}},
      {5, Kind::delta, true, {5, false}},  // its predecessor, 4, was a partial frame
      {7, Kind::part, true, {7, true}},    // 6 never came: it may have been a delta frame
      {8, Kind::delta, false, {7, true}}, {9, Kind::part, true, {9, true}}, {9, Kind::part, false, {9, true}},  // stale
      {10, Kind::key, true, {10, false}},
  };
  VideoDecodeOrder order;
  for (const auto& step : steps) {
    EXPECT_EQ(order.admit(frame(step.sequence, step.kind)), step.admitted) << step.sequence;
    EXPECT_EQ(order, step.after) << step.sequence;
  }
}

TEST(VideoDecodeOrderTest, HevcDeltaFramesAreGatedAndJpegWithAFalseFlagIsNot) {
  VideoDecodeOrder order;
  RemoteViewFrame hevc = frame(1, Kind::delta);
  hevc.codec = RemoteViewCodec::hevc;
  EXPECT_FALSE(order.admit(hevc));
  RemoteViewFrame jpeg = frame(2, Kind::delta);
  jpeg.codec = RemoteViewCodec::jpeg;
  EXPECT_TRUE(order.admit(jpeg));
  RemoteViewFrame noCodec = frame(3, Kind::delta);
  noCodec.codec.reset();
  EXPECT_TRUE(order.admit(noCodec)) << "no codec counts as JPEG";
}

}  // namespace
}  // namespace quandrel
