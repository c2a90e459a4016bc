#include "engine/video/prepared_capture_encoders.h"

#include <gtest/gtest.h>

#include "engine/video/native_screen_frame_source.h"
#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"

// A frame source encoding through the program's own encoders, cache and JPEG
// codec on the fake platform: packets come out as "QDE1"/"QDH1", a working
// encoder is parked and taken again, and HEVC that cannot be made steps to
// H.264.

namespace quandrel {
namespace {

class PreparedCaptureEncodersTest : public ::testing::Test {
protected:
  PreparedCaptureEncodersTest() {
    cache_->setEnabled(true, false);
    capture_ = std::move(*platform_.createScreenCapture(queue_));
  }

  std::shared_ptr<NativeScreenFrameSource> startSource() {
    auto source = std::make_shared<NativeScreenFrameSource>(
        NativeScreenFrameSource::Services{.capture = *capture_, .queue = queue_, .scheduler = scheduler_,
                                          .encoders = encoders_},
        NativeScreenFrameSource::Options{});
    source->start(
        RemoteViewQuality::balanced, [] { return true; },
        [this](CapturedRemoteFrame f) { frames_.push_back(std::move(f)); }, [](std::optional<CaptureEnd>) {});
    queue_.drain();
    return source;
  }

  void deliver() {
    ASSERT_TRUE(platform_.screenCapture()->deliverFrame(platform::FakeScreenCapture::solidFrame(1440, 900)));
    queue_.drain();
  }

  static std::string magic(const CapturedRemoteFrame& frame) {
    return std::string(frame.data.begin(), frame.data.begin() + std::min<std::size_t>(4, frame.data.size()));
  }

  DrainableMainQueue queue_;
  ManualScheduler scheduler_{10};
  platform::FakePlatform platform_;
  std::unique_ptr<platform::ScreenCapture> capture_;
  std::shared_ptr<PreparedVideoEncoders> cache_ = PreparedVideoEncoders::make(scheduler_, [] { return true; });
  PreparedCaptureEncoders encoders_{*cache_,
                                    [this](const platform::VideoEncoderSettings& settings) {
                                      return platform_.createVideoEncoder(settings);
                                    },
                                    std::shared_ptr<platform::JpegCodec>(std::move(*platform_.createJpegCodec()))};
  std::vector<CapturedRemoteFrame> frames_;
};

TEST_F(PreparedCaptureEncodersTest, FramesAreEncodedParkedAndTakenAgain) {
  auto source = startSource();
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::hevc);
  EXPECT_EQ(magic(frames_[0]), "QDE1");
  EXPECT_TRUE(frames_[0].keyFrame);
  source->stop();
  queue_.drain();
  EXPECT_EQ(cache_->parkedCount(), 1u);

  frames_.clear();
  auto next = startSource();
  EXPECT_EQ(cache_->parkedCount(), 0u) << "taken by the next capture";
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(frames_[0].keyFrame) << "a taken encoder starts with a key frame";
  next->stop();
  queue_.drain();
}

TEST_F(PreparedCaptureEncodersTest, HevcThatCannotBeMadeStepsToH264ThenJpeg) {
  platform_.videoEncoders().failCreation(platform::VideoCodecKind::hevc, platform::PlatformError::unavailable("no"));
  auto source = startSource();
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(magic(frames_[0]), "QDH1");
  source->stop();
  queue_.drain();

  platform_.videoEncoders().failCreation(platform::VideoCodecKind::h264, platform::PlatformError::unavailable("no"));
  frames_.clear();
  cache_->setEnabled(true, true);
  auto jpeg = startSource();
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::jpeg);
  EXPECT_EQ(frames_[0].data[0], 0xFF);
  EXPECT_EQ(platform_.jpegCodec().lastQuality(), 88);
  jpeg->stop();
  queue_.drain();
}

}  // namespace
}  // namespace quandrel
