#include "engine/video/prepared_video_encoders.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_screen_capture.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

class PreparedVideoEncodersTest : public ::testing::Test {
protected:
  std::shared_ptr<H264LowLatencyEncoder> encoder(RemoteViewCodec codec, int width = 64) {
    return H264LowLatencyEncoder::make(width, 32, 30, 1000000, codec, [](Bytes, bool) {}, [] {},
                                       [this](const platform::VideoEncoderSettings& s) {
                                         return platform.createVideoEncoder(s);
                                       });
  }
  std::shared_ptr<PreparedVideoEncoders> cache() {
    auto made = PreparedVideoEncoders::make(scheduler, [this] { return permitted; });
    made->setEnabled(true, false);
    return made;
  }

  platform::FakePlatform platform;
  ManualScheduler scheduler{100};
  bool permitted = true;
};

TEST_F(PreparedVideoEncodersTest, ParksAndHandsOutByKeyUntilTheParkExpires) {
  auto prepared = cache();
  auto h264 = encoder(RemoteViewCodec::h264);
  prepared->put(h264, prepared->generation());
  scheduler.advance(119);
  EXPECT_EQ(prepared->take("hevc:64:32:30:1000000"), nullptr);
  auto taken = prepared->take(h264->resourceKey());
  EXPECT_EQ(taken, h264);
  scheduler.advance(1);
  EXPECT_TRUE(taken->isValid()) << "the expiry finds a taken encoder gone and leaves it";

  auto other = encoder(RemoteViewCodec::h264);
  prepared->put(other, prepared->generation());
  scheduler.advance(120);
  EXPECT_FALSE(other->isValid());
  EXPECT_EQ(prepared->parkedCount(), 0u);
}

TEST_F(PreparedVideoEncodersTest, ASecondParkUnderTheSameKeyReplacesTheFirst) {
  auto prepared = cache();
  auto first = encoder(RemoteViewCodec::h264);
  prepared->put(first, prepared->generation());
  scheduler.advance(60);
  auto second = encoder(RemoteViewCodec::h264);
  prepared->put(second, prepared->generation());
  EXPECT_FALSE(first->isValid());
  scheduler.advance(60);  // the first park's expiry finds another token
  EXPECT_TRUE(second->isValid());
  EXPECT_EQ(prepared->take(second->resourceKey()), second);
}

TEST_F(PreparedVideoEncodersTest, AThirdKeyEvictsTheSmallestKeyWhateverItsAge) {
  auto prepared = cache();
  auto hevc = encoder(RemoteViewCodec::hevc);
  auto h264 = encoder(RemoteViewCodec::h264);
  auto wide = encoder(RemoteViewCodec::hevc, 128);
  prepared->put(hevc, prepared->generation());
  prepared->put(h264, prepared->generation());
  prepared->put(wide, prepared->generation());
  EXPECT_FALSE(h264->isValid()) << "h264:… sorts before hevc:…";
  EXPECT_TRUE(hevc->isValid());
  EXPECT_EQ(prepared->parkedCount(), 2u);
}

TEST_F(PreparedVideoEncodersTest, RefusedParksInvalidateTheEncoder) {
  auto prepared = cache();
  const std::uint64_t beforeWake = prepared->generation();
  prepared->setEnabled(true, true);  // a wake empties the cache
  auto late = encoder(RemoteViewCodec::hevc);
  prepared->put(late, beforeWake);
  EXPECT_FALSE(late->isValid());

  permitted = false;
  auto unpermitted = encoder(RemoteViewCodec::hevc);
  prepared->put(unpermitted, prepared->generation());
  EXPECT_FALSE(unpermitted->isValid());
  permitted = true;

  prepared->setEnabled(false, false);
  auto whileOff = encoder(RemoteViewCodec::hevc);
  prepared->put(whileOff, prepared->generation());
  EXPECT_FALSE(whileOff->isValid());
}

TEST_F(PreparedVideoEncodersTest, SwitchingOffEmptiesAndSwitchingOnAgainKeeps) {
  auto prepared = cache();
  auto parked = encoder(RemoteViewCodec::hevc);
  prepared->put(parked, prepared->generation());
  prepared->setEnabled(true, false);
  EXPECT_EQ(prepared->generation(), 0u);
  EXPECT_EQ(prepared->parkedCount(), 1u);
  prepared->failed("h264:64:32:30:1000000");
  prepared->setEnabled(false, false);
  EXPECT_EQ(prepared->generation(), 1u);
  EXPECT_FALSE(parked->isValid());
  EXPECT_FALSE(prepared->isUnavailable("h264:64:32:30:1000000")) << "blocked keys go with the cache";
  permitted = false;
  prepared->setEnabled(true, false);
  auto fresh = encoder(RemoteViewCodec::hevc);
  permitted = true;
  prepared->put(fresh, 1);
  permitted = false;
  EXPECT_EQ(prepared->take(fresh->resourceKey()), nullptr) << "nothing is handed out without the grant";
}

TEST_F(PreparedVideoEncodersTest, FailedKeysAreBlockedForSixtySeconds) {
  auto prepared = cache();
  prepared->failed("hevc:1920:1080:60:12000000");
  scheduler.advance(59.9);
  EXPECT_TRUE(prepared->isUnavailable("hevc:1920:1080:60:12000000"));
  EXPECT_FALSE(prepared->isUnavailable("h264:1920:1080:60:12000000"));
  scheduler.advance(0.1);
  EXPECT_FALSE(prepared->isUnavailable("hevc:1920:1080:60:12000000"));
}

}  // namespace
}  // namespace quandrel

namespace quandrel {
namespace {

// The grant comes from the capture service's preflight; a cache without a
// check keeps nothing.
TEST_F(PreparedVideoEncodersTest, TheCaptureServicesGrantDecidesAndNoCheckDenies) {
  DrainableMainQueue queue;
  platform::FakeScreenCapture capture(queue);
  auto prepared = PreparedVideoEncoders::make(scheduler, PreparedVideoEncoders::permissionOf(capture));
  prepared->setEnabled(true, false);
  auto kept = encoder(RemoteViewCodec::hevc);
  prepared->put(kept, prepared->generation());
  EXPECT_EQ(prepared->parkedCount(), 1u);

  capture.setPermission(false);
  EXPECT_EQ(prepared->take(kept->resourceKey()), nullptr) << "nothing is handed out without the grant";
  auto refused = encoder(RemoteViewCodec::h264);
  prepared->put(refused, prepared->generation());
  EXPECT_FALSE(refused->isValid()) << "nor kept";
  capture.setPermission(true);
  EXPECT_EQ(prepared->take(kept->resourceKey()), kept);

  auto unchecked = PreparedVideoEncoders::make(scheduler, nullptr);
  unchecked->setEnabled(true, false);
  auto dropped = encoder(RemoteViewCodec::hevc);
  unchecked->put(dropped, unchecked->generation());
  EXPECT_FALSE(dropped->isValid());
  EXPECT_EQ(unchecked->parkedCount(), 0u);
}

}  // namespace
}  // namespace quandrel
