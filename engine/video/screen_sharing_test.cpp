#include "engine/video/screen_sharing.h"

#include <gtest/gtest.h>

#include "engine/video/native_screen_frame_source.h"

#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

// The sharing side assembled from the fake platform's services, on one
// drainable queue and virtual time: what its sources capture and encode,
// what its preparation does, and how it behaves without a capture service.

namespace quandrel {
namespace {

using platform::FakePlatform;

class ScreenSharingTest : public ::testing::Test {
protected:
  std::shared_ptr<ScreenSharing> make() {
    std::shared_ptr<platform::JpegCodec> jpeg;
    if (auto made = platform_.createJpegCodec()) jpeg = std::move(*made);
    return ScreenSharing::make({
        .makeQueue = testing::ManualEngineQueue::factory(queue_, scheduler_, idle_, &labels_),
        .capture = [this](Executor& queue) { return platform_.createScreenCapture(queue); },
        .makeEncoder =
            [this](const platform::VideoEncoderSettings& settings) { return platform_.createVideoEncoder(settings); },
        .jpeg = std::move(jpeg),
        .recorder = recorder_,
        .telemetry = telemetry_,
        .windowDiagnostics = windowDiagnostics_,
    });
  }

  RemoteViewSourceRequest request(std::vector<RemoteViewCodec> codecs, bool includesCursor = true) const {
    return RemoteViewSourceRequest{.session = session_,
                                   .peer = peer_,
                                   .allowedCodecs = std::move(codecs),
                                   .lowLatency = true,
                                   .framesPerSecond = 30,
                                   .includesCursor = includesCursor};
  }

  void start(RemoteFrameSource& source, RemoteViewQuality quality = RemoteViewQuality::balanced) {
    source.start(
        quality, [] { return true; }, [this](CapturedRemoteFrame frame) { frames_.push_back(std::move(frame)); },
        [this](std::optional<CaptureEnd> reason) { stops_.push_back(std::move(reason)); });
    queue_.drain();
  }

  // A picture of the size the newest stream asked for.
  void deliver() {
    auto capture = platform_.screenCapture();
    const auto size = capture->streams().back().configuration;
    ASSERT_TRUE(capture->deliverFrame(platform::FakeScreenCapture::solidFrame(size.width, size.height)));
    queue_.drain();
  }

  FakePlatform platform_;
  DrainableMainQueue queue_;
  ManualScheduler scheduler_{100};
  SerialQueue idle_{"idle"};
  std::vector<std::string> labels_;
  DiagnosticRecorder recorder_;
  std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics_ = std::make_shared<SharedWindowDiagnostics>();
  VideoTelemetry telemetry_{[this] { return scheduler_.now(); }, [](const std::string&) {}, [](const std::string&) {}};
  const Uuid session_ = Uuid::random();
  const Uuid peer_ = Uuid::random();
  std::vector<CapturedRemoteFrame> frames_;
  std::vector<std::optional<CaptureEnd>> stops_;
};

TEST_F(ScreenSharingTest, SourcesCaptureTheMainDisplayOnTheCaptureQueueAsTheViewerAsked) {
  auto sharing = make();
  EXPECT_EQ(labels_, std::vector<std::string>{std::string(ScreenSharing::kCaptureQueueLabel)});
  ASSERT_TRUE(sharing->canCapture());
  const RemoteViewSource source = sharing->sourceFactory()(request({RemoteViewCodec::h264}, false));
  ASSERT_NE(source, nullptr);
  start(*source);
  const auto streams = platform_.screenCapture()->streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_FALSE(streams[0].configuration.showsCursor) << "the viewer draws the cursor itself";

  ASSERT_NO_FATAL_FAILURE(deliver());
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::h264) << "the codec the viewer named, through the platform's encoder";
  const auto encoders = platform_.videoEncoders().created();
  ASSERT_FALSE(encoders.empty());
  EXPECT_EQ(encoders.back().codec, platform::VideoCodecKind::h264);

  source->stop();
  queue_.drain();
  EXPECT_EQ(platform_.screenCapture()->aliveStreamCount(), 0);
}

TEST_F(ScreenSharingTest, PreparationListsTheDisplaysOnlyWhileEnabledAndWarmsTheAnnouncedProfile) {
  auto sharing = make();
  sharing->requestCaptureProfile(RemoteCaptureProfile{RemoteViewQuality::dataSaver}, peer_);
  queue_.drain();
  EXPECT_EQ(platform_.screenCapture()->contentRequestCount(), 0) << "off until enabled";

  sharing->setPreparationEnabled(true);
  queue_.drain();
  EXPECT_EQ(platform_.screenCapture()->contentRequestCount(), 1);
  const auto encoders = platform_.videoEncoders().created();
  ASSERT_EQ(encoders.size(), 1u) << "an encoder for the announced profile waits, parked";
  EXPECT_EQ(encoders[0].codec, platform::VideoCodecKind::hevc);

  // A session of that profile takes the parked encoder, unless it was dropped.
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "parked");
    if (drop) sharing->dropParkedEncoders();
    const auto made = platform_.videoEncoders().created().size();
    const RemoteViewSource source = sharing->makeSource(request({RemoteViewCodec::hevc}));
    ASSERT_NE(source, nullptr);
    start(*source, RemoteViewQuality::dataSaver);
    ASSERT_NO_FATAL_FAILURE(deliver());
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.back().codec, RemoteViewCodec::hevc);
    EXPECT_EQ(platform_.videoEncoders().created().size(), made + (drop ? 1 : 0));
    source->stop();
    queue_.drain();
  }
}

// The program's shared-window recorder reaches window captures: a window
// source records its accepted frames for its peer and session.
TEST_F(ScreenSharingTest, AWindowSourceRecordsItsFramesForItsPeerWhileArmed) {
  auto sharing = make();
  constexpr std::uint32_t kSharedWindow = 7;
  platform_.screenCapture()->setContent(platform::ShareableContent{
      .displays = {platform::CaptureDisplay{
          .id = 1, .pointWidth = 1440, .pointHeight = 900, .pixelWidth = 1440, .pixelHeight = 900}},
      .windows = {platform::CaptureWindow{.id = kSharedWindow, .title = "Notes", .frame = {10, 10, 800, 600}}},
      .mainDisplay = 1});
  windowDiagnostics_->configure({{peer_, 200}}, Uuid::random(), scheduler_.now());
  auto source = sharing->makeWindowSource(peer_, session_, kSharedWindow, true);
  ASSERT_NE(source, nullptr);
  start(*source);
  ASSERT_NO_FATAL_FAILURE(deliver());
  ASSERT_EQ(frames_.size(), 1u);
  const auto snapshot = windowDiagnostics_->take(peer_, scheduler_.now());
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->samples.size(), 1u);
  EXPECT_EQ(snapshot->samples[0].session, session_);
  EXPECT_EQ(snapshot->samples[0].geometry.stage, SharedWindowGeometry::Stage::capture);
  source->stop();
  queue_.drain();
}

TEST_F(ScreenSharingTest, WithoutACaptureServiceNoSourceIsMadeAndNothingIsPrepared) {
  platform_.failCreation(FakePlatform::Service::screenCapture, platform::PlatformError::unavailable("no capture here"));
  auto sharing = make();
  EXPECT_FALSE(sharing->canCapture());
  EXPECT_EQ(sharing->sourceFactory()(request({RemoteViewCodec::jpeg})), nullptr);
  sharing->requestCaptureProfile(RemoteCaptureProfile{RemoteViewQuality::best}, peer_);
  sharing->setPreparationEnabled(true);
  sharing->dropParkedEncoders();
  queue_.drain();
  EXPECT_TRUE(platform_.videoEncoders().created().empty());
}

}  // namespace
}  // namespace quandrel
