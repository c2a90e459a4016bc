#include "engine/video/native_screen_frame_source.h"

#include <gtest/gtest.h>

#include "engine/video/screen_capture_preparation.h"
#include "engine/video/screen_frame_content.h"
#include "engine/video/shared_window_diagnostics.h"
#include "engine/video/testing/fake_capture_encoders.h"
#include "engine/video/testing/frame_pixels.h"
#include "platform/fake/fake_screen_capture.h"
#include "runtime/main_queue.h"

// The frame source on a fake capture service and fake encoders, on virtual
// time: its lifecycle, its recovery budgets and the codec fall-back chain.

namespace quandrel {
namespace {

using platform::FakeScreenCapture;
using platform::PlatformError;
using Behaviour = testing::FakeCaptureEncoder::Behaviour;

using testing::kWindow;

class NativeScreenFrameSourceTest : public ::testing::Test {
protected:
  NativeScreenFrameSourceTest() { recorder_.setEnabled(true); }

  std::shared_ptr<NativeScreenFrameSource> make(NativeScreenFrameSource::Options options = {}) {
    options.diagnosticPeer = peer_;
    options.diagnosticSession = session_;
    source_ = std::make_shared<NativeScreenFrameSource>(
        NativeScreenFrameSource::Services{.capture = capture_,
                                          .queue = queue_,
                                          .scheduler = scheduler_,
                                          .encoders = encoders_,
                                          .preparation = preparation_.get(),
                                          .diagnostics = &recorder_,
                                          .telemetry = &telemetry_,
                                          .windowDiagnostics = &windowDiagnostics_,
                                          .wallClock = [] { return 1.8e9; }},
        std::move(options));
    return source_;
  }

  void start(RemoteViewQuality quality = RemoteViewQuality::balanced) {
    if (!source_) make();
    source_->start(
        quality, [this] { return gateOpen_; }, [this](CapturedRemoteFrame f) { frames_.push_back(std::move(f)); },
        [this](std::optional<CaptureEnd> reason) { stops_.push_back(std::move(reason)); });
    queue_.drain();
  }

  // A frame of the running stream, processed.
  void deliver(std::int64_t width = 1440, std::int64_t height = 900) {
    auto frame = FakeScreenCapture::solidFrame(width, height);
    frame.contentRect = {0, 0, double(width), double(height) / 2};
    ASSERT_TRUE(capture_.deliverFrame(frame));
    queue_.drain();
  }

  void advance(double seconds) {
    scheduler_.advance(seconds);
    queue_.drain();
  }

  std::vector<std::int64_t> lane(std::uint16_t number) {
    std::vector<std::int64_t> values;
    for (const auto& entry : recorder_.drain()) {
      if (entry.event.lane == number) values.push_back(entry.event.value);
    }
    return values;
  }

  void listWindow() {
    platform::ShareableContent content{
        .displays = {platform::CaptureDisplay{.id = 1, .pointWidth = 1440, .pointHeight = 900,
                                              .pixelWidth = 1440, .pixelHeight = 900}},
        .windows = {platform::CaptureWindow{.id = kWindow, .title = "Notes", .frame = {10, 10, 801, 601}}},
        .mainDisplay = 1};
    capture_.setContent(content);
  }

  DrainableMainQueue queue_;
  ManualScheduler scheduler_{100};
  FakeScreenCapture capture_{queue_};
  testing::FakeCaptureEncoders encoders_;
  DiagnosticRecorder recorder_;
  std::shared_ptr<ScreenCapturePreparation> preparation_;
  const Uuid peer_ = Uuid::random();
  const Uuid session_ = Uuid::random();
  std::vector<std::string> traced_;
  VideoTelemetry telemetry_{[this] { return scheduler_.now(); },
                            [this](const std::string& line) { traced_.push_back(line); }, [](const std::string&) {}};
  SharedWindowDiagnostics windowDiagnostics_;
  std::shared_ptr<NativeScreenFrameSource> source_;
  bool gateOpen_ = true;
  std::vector<CapturedRemoteFrame> frames_;
  std::vector<std::optional<CaptureEnd>> stops_;
};

TEST_F(NativeScreenFrameSourceTest, DisplayCaptureDeliversEncodedFramesAndStopsOnce) {
  start();
  auto streams = capture_.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].target, (platform::CaptureTarget{platform::CaptureTarget::Kind::display, 1}));
  EXPECT_EQ(streams[0].configuration.width, 1440);
  EXPECT_EQ(streams[0].configuration.framesPerSecond, 120);
  EXPECT_TRUE(streams[0].configuration.showsCursor);
  EXPECT_TRUE(streams[0].startRequested);

  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::hevc);
  EXPECT_TRUE(frames_[0].keyFrame);
  EXPECT_EQ(frames_[0].width, 1440);
  EXPECT_EQ(frames_[0].captureUptime, 100.0);
  EXPECT_EQ(frames_[0].displayUptime, std::nullopt) << "latency tracing is off";
  EXPECT_EQ(frames_[0].contentRect, std::nullopt) << "display capture carries no content rectangle";

  source_->stop();
  queue_.drain();
  EXPECT_EQ(stops_, (std::vector<std::optional<CaptureEnd>>{std::nullopt}));
  EXPECT_EQ(capture_.aliveStreamCount(), 0);
  EXPECT_FALSE(capture_.deliverFrame(FakeScreenCapture::solidFrame(4, 4)));
  source_->stop();
  queue_.drain();
  EXPECT_EQ(stops_.size(), 1u);
}

TEST_F(NativeScreenFrameSourceTest, LatencyTracingMarksTheStagesAndPassesPastDisplayTimesOn) {
  telemetry_.latency().enable(60);
  start();
  for (const std::optional<double> shown : {std::optional<double>(99.5), std::optional<double>(100.5),
                                            std::optional<double>()}) {
    auto frame = FakeScreenCapture::solidFrame(1440, 900);
    frame.displayUptime = shown;
    ASSERT_TRUE(capture_.deliverFrame(frame));
    queue_.drain();
  }
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[0].displayUptime, 99.5);
  EXPECT_EQ(frames_[1].displayUptime, std::nullopt) << "a display time after the capture is not believed";
  EXPECT_EQ(frames_[2].displayUptime, std::nullopt);
  std::string all;
  for (const auto& line : traced_) all += line + "\n";
  for (const char* stage : {"enumeration_begin", "enumeration_end", "encoder_prepare_end", "capture_start",
                            "capture_started", "sample_received", "display_timestamp_present"}) {
    EXPECT_NE(all.find(std::string("stage=") + stage + " "), std::string::npos) << stage;
  }
  EXPECT_NE(all.find("stage=compressed_output elapsedMs=0.000000 value=2"), std::string::npos) << all;
  EXPECT_NE(all.find(session_.toString()), std::string::npos);
}

TEST_F(NativeScreenFrameSourceTest, RejectedStartsReportToTheirOwnClosures) {
  start();
  std::vector<std::optional<CaptureEnd>> rejected;
  source_->start(
      RemoteViewQuality::best, [] { return true; }, [](CapturedRemoteFrame) {},
      [&](std::optional<CaptureEnd> r) { rejected.push_back(r); });
  EXPECT_EQ(rejected,
            (std::vector<std::optional<CaptureEnd>>{CaptureEnd{.reason = CaptureEnd::Reason::alreadyActive}}));
  deliver();
  EXPECT_EQ(frames_.size(), 1u) << "the first capture goes on";

  source_->stop();
  queue_.drain();
  rejected.clear();
  source_->start(
      RemoteViewQuality::best, [] { return true; }, [](CapturedRemoteFrame) {},
      [&](std::optional<CaptureEnd> r) { rejected.push_back(r); });
  source_->start(
      RemoteViewQuality::best, [] { return true; }, [](CapturedRemoteFrame) {},
      [&](std::optional<CaptureEnd> r) { rejected.push_back(r); }, false);
  queue_.drain();
  EXPECT_EQ(rejected, (std::vector<std::optional<CaptureEnd>>{std::nullopt})) << "only the notifying form reports";
  EXPECT_EQ(capture_.streams().size(), 1u);
}

TEST_F(NativeScreenFrameSourceTest, StopBeforeTheListingAnswersMakesNoStream) {
  capture_.holdContent(true);
  start();
  source_->stop();
  queue_.drain();
  capture_.releaseContent();
  queue_.drain();
  EXPECT_TRUE(capture_.streams().empty());
  EXPECT_EQ(stops_, (std::vector<std::optional<CaptureEnd>>{std::nullopt}));
}

TEST_F(NativeScreenFrameSourceTest, ListingWithoutADisplayIsRetriedFourTimesThenFails) {
  for (int i = 0; i < 5; ++i) capture_.scriptContentAnswer(platform::ShareableContent{});
  start();
  for (double delay : {0.1, 0.2, 0.4}) {
    advance(delay);
    EXPECT_TRUE(stops_.empty());
  }
  advance(0.79);
  EXPECT_EQ(capture_.contentRequestCount(), 4);
  advance(0.01);
  EXPECT_EQ(capture_.contentRequestCount(), 5);
  EXPECT_EQ(stops_,
            (std::vector<std::optional<CaptureEnd>>{CaptureEnd{.reason = CaptureEnd::Reason::displayUnavailable}}));
  auto events = recorder_.drain();
  std::vector<std::int64_t> retries, failures;
  for (const auto& e : events) (e.event.lane == 13 ? retries : failures).push_back(e.event.value);
  EXPECT_EQ(retries, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(failures.size(), 1u) << "one failure on the enumeration lane";
}

TEST_F(NativeScreenFrameSourceTest, ListingFailuresThatAreNotRetried) {
  struct Case {
    const char* name;
    bool permission;
    std::expected<platform::ShareableContent, PlatformError> answer;
    std::optional<std::uint32_t> window;
    CaptureEnd::Reason reason;
  };
  const Case cases[] = {
      {"no permission", false, platform::ShareableContent{}, std::nullopt, CaptureEnd::Reason::permissionRequired},
      {"a capability missing", true, std::unexpected(PlatformError::unavailable("none")), std::nullopt,
       CaptureEnd::Reason::displayUnavailable},
      {"window gone", true,
       platform::ShareableContent{.displays = {platform::CaptureDisplay{.id = 1}}, .mainDisplay = 1}, kWindow,
       CaptureEnd::Reason::windowClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stops_.clear();
    capture_.setPermission(c.permission);
    capture_.scriptContentAnswer(c.answer);
    const int before = capture_.contentRequestCount();
    source_.reset();
    make({.windowID = c.window});
    start();
    advance(2);
    EXPECT_EQ(capture_.contentRequestCount(), before + 1);
    EXPECT_EQ(stops_, (std::vector<std::optional<CaptureEnd>>{CaptureEnd{.reason = c.reason}}));
  }
}

TEST_F(NativeScreenFrameSourceTest, RequestedFrameRateOutsideOneTo120IsIgnored) {
  const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
      {0, 120}, {-5, 120}, {121, 120}, {1, 1}, {120, 120}, {std::nullopt, 120}};
  for (const auto& [requested, used] : cases) {
    source_.reset();
    make({.requestedFramesPerSecond = requested});
    start();
    EXPECT_EQ(capture_.streams().back().configuration.framesPerSecond, used) << requested.value_or(-1);
    source_->stop();
    queue_.drain();
  }
}

TEST_F(NativeScreenFrameSourceTest, FailedStartIsRestartedOnceForATransientError) {
  capture_.scriptStartResult(PlatformError::failed("the display is waking"));
  start();
  auto streams = capture_.streams();
  ASSERT_EQ(streams.size(), 2u) << "one restart";
  EXPECT_FALSE(streams[0].alive) << "the failed stream is ended";
  EXPECT_TRUE(streams[1].running);
  EXPECT_TRUE(stops_.empty());
  deliver();
  EXPECT_EQ(frames_.size(), 1u) << "the restarted capture delivers to the same closures";
  EXPECT_EQ(lane(11).size(), 1u);

  // The budget lasts the life of the source: a second failure ends it.
  source_->stop();
  queue_.drain();
  source_.reset();
  stops_.clear();
  capture_.scriptStartResult(PlatformError::failed("waking"));
  capture_.scriptStartResult(PlatformError::failed("still waking"));
  start();
  EXPECT_EQ(stops_, (std::vector<std::optional<CaptureEnd>>{
                        CaptureEnd{.reason = CaptureEnd::Reason::couldNotStart, .detail = "still waking"}}));
  EXPECT_EQ(capture_.aliveStreamCount(), 0);
}

TEST_F(NativeScreenFrameSourceTest, FailedStartWithoutRestart) {
  struct Case {
    const char* name;
    PlatformError error;
    std::optional<std::uint32_t> window;
  };
  const Case cases[] = {{"lasting error", PlatformError::unavailable("no capture"), std::nullopt},
                        {"window capture", PlatformError::failed("busy"), kWindow}};
  listWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stops_.clear();
    const auto before = capture_.streams().size();
    capture_.scriptStartResult(c.error);
    source_.reset();
    make({.windowID = c.window});
    start();
    EXPECT_EQ(capture_.streams().size(), before + 1);
    EXPECT_EQ(stops_, (std::vector<std::optional<CaptureEnd>>{
                          CaptureEnd{.reason = CaptureEnd::Reason::couldNotStart, .detail = c.error.reason}}));
    EXPECT_EQ(capture_.aliveStreamCount(), 0) << "a failed capture leaves no stream running";
  }
}

TEST_F(NativeScreenFrameSourceTest, SystemStopEndsTheCaptureAndItsStream) {
  start();
  ASSERT_TRUE(capture_.stopStream(PlatformError::failed("the display went away")));
  queue_.drain();
  EXPECT_EQ(stops_, (std::vector<std::optional<CaptureEnd>>{
                        CaptureEnd{.reason = CaptureEnd::Reason::stoppedBySystem, .detail = "the display went away"}}));
  EXPECT_EQ(capture_.aliveStreamCount(), 0);
  EXPECT_EQ(lane(12).size(), 1u);
  EXPECT_EQ(encoders_.lastMade()->invalidated, true);

  // A capture that failed may be started again.
  start();
  EXPECT_EQ(capture_.aliveStreamCount(), 1);
}

TEST_F(NativeScreenFrameSourceTest, StopParksAWorkingEncoderOnlyAfterItDelivered) {
  start();
  deliver();
  auto encoder = encoders_.lastMade();
  source_->stop();
  queue_.drain();
  EXPECT_EQ(encoders_.puts, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(encoders_.parked.size(), 1u);
  EXPECT_FALSE(encoder->invalidated);

  // The next source takes it instead of making one, bound to itself.
  source_.reset();
  frames_.clear();
  start();
  EXPECT_EQ(encoders_.made.size(), 1u);
  EXPECT_EQ(encoder->rebinds, 1);
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(frames_[0].keyFrame);

  source_.reset();
  make({.useLowLatencyPreparation = false});
  start();
  source_->stop();
  queue_.drain();
  EXPECT_TRUE(encoders_.lastMade()->invalidated) << "nothing delivered: not parked";
}

TEST_F(NativeScreenFrameSourceTest, CodecChosenAtSetUpStepsDownWhenOneCannotBeMade) {
  struct Case {
    std::set<RemoteViewCodec> unavailable;
    std::vector<RemoteViewCodec> allowed;
    RemoteViewCodec delivered;
  };
  using C = RemoteViewCodec;
  const Case cases[] = {
      {{}, {C::hevc, C::h264, C::jpeg}, C::hevc},
      {{C::hevc}, {C::hevc, C::h264, C::jpeg}, C::h264},
      {{C::hevc, C::h264}, {C::hevc, C::h264, C::jpeg}, C::jpeg},
      {{}, {C::jpeg}, C::jpeg},
      {{}, {}, C::jpeg},
      {{}, {C::h264, C::hevc}, C::h264},
  };
  for (const auto& c : cases) {
    encoders_.unavailableCodecs = c.unavailable;
    frames_.clear();
    source_.reset();
    make({.allowedCodecs = c.allowed, .useLowLatencyPreparation = false});
    start();
    deliver();
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].codec, c.delivered);
    source_->stop();
    queue_.drain();
  }
}

TEST_F(NativeScreenFrameSourceTest, StalledEncoderStepsDownAndTheLastPictureIsSentAgain) {
  encoders_.behaviours[RemoteViewCodec::hevc] = Behaviour::stall;
  encoders_.behaviours[RemoteViewCodec::h264] = Behaviour::stall;
  start();
  deliver();
  deliver();
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(encoders_.lastMade()->submitted, 1) << "one picture in flight: the second is dropped";

  advance(NativeScreenFrameSource::kStallCheckDelay);
  EXPECT_TRUE(encoders_.made[0]->invalidated);
  ASSERT_EQ(encoders_.made.size(), 2u);
  EXPECT_EQ(encoders_.made[1]->codec(), RemoteViewCodec::h264);
  EXPECT_EQ(encoders_.made[1]->submitted, 1) << "the last picture is offered at once";
  advance(NativeScreenFrameSource::kStallCheckDelay);
  EXPECT_EQ(encoders_.made.size(), 2u) << "no second check for the replacement";

  // A stalled H.264 encoder leaves JPEG.
  source_->stop();
  queue_.drain();
  source_.reset();
  frames_.clear();
  make({.allowedCodecs = {RemoteViewCodec::h264, RemoteViewCodec::jpeg}, .useLowLatencyPreparation = false});
  start();
  deliver();
  advance(NativeScreenFrameSource::kStallCheckDelay);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::jpeg);
}

TEST_F(NativeScreenFrameSourceTest, StallCheckDoesNothingOnceAFrameWasDelivered) {
  start();
  deliver();
  advance(NativeScreenFrameSource::kStallCheckDelay);
  EXPECT_EQ(encoders_.made.size(), 1u);
  EXPECT_FALSE(encoders_.made[0]->invalidated);
}

TEST_F(NativeScreenFrameSourceTest, EncoderRefusingAPictureBlocksItsKeyAndTheSamePictureGoesOutAsH264) {
  encoders_.behaviours[RemoteViewCodec::hevc] = Behaviour::refuse;
  start();
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::h264);
  EXPECT_EQ(encoders_.failedKeys, (std::vector<std::string>{"hevc:1440:900:120:20000000"}));
  EXPECT_DOUBLE_EQ(encoders_.made[1]->lastDuration, 1.0 / 120);
  deliver();
  EXPECT_EQ(frames_.back().codec, RemoteViewCodec::h264);

  // Both refusing: JPEG, and later pictures go straight to JPEG.
  source_->stop();
  queue_.drain();
  source_.reset();
  frames_.clear();
  encoders_.behaviours[RemoteViewCodec::h264] = Behaviour::refuse;
  make({.useLowLatencyPreparation = false});
  start();
  deliver();
  deliver();
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::jpeg);
  EXPECT_EQ(frames_[1].codec, RemoteViewCodec::jpeg);
}

TEST_F(NativeScreenFrameSourceTest, OwnerCodecRequests) {
  start();
  source_->disableHEVC();
  queue_.drain();
  EXPECT_TRUE(frames_.empty());
  deliver();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::jpeg) << "no picture yet when HEVC went: no encoder made";

  source_->disableHEVC();
  queue_.drain();
  ASSERT_EQ(frames_.size(), 2u) << "with a last picture, a new H.264 encoder re-sends it";
  EXPECT_EQ(frames_[1].codec, RemoteViewCodec::h264);
  EXPECT_TRUE(frames_[1].keyFrame);

  source_->fallBackToJPEG();
  queue_.drain();
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[2].codec, RemoteViewCodec::jpeg);
  source_->disableHEVC();
  queue_.drain();
  EXPECT_EQ(frames_.back().codec, RemoteViewCodec::h264) << "H.264 again after JPEG";
}

TEST_F(NativeScreenFrameSourceTest, ClosedGateDropsPicturesAndAKeyFrameRequestOffersTheLastAgain) {
  gateOpen_ = false;
  start();
  deliver();
  deliver();
  EXPECT_TRUE(frames_.empty());
  gateOpen_ = true;
  source_->requestKeyFrame();
  queue_.drain();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(frames_[0].keyFrame);
  source_->requestKeyFrame();
  queue_.drain();
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_TRUE(frames_[1].keyFrame) << "a forced key frame";
}

// The stream reports a picture only when the screen changes: the last one
// refused, by the gate or by a busy encoder, is offered again each frame
// interval until it is taken, so a screen that changed once and then rests
// still reaches the viewer.
TEST_F(NativeScreenFrameSourceTest, TheLastRefusedPictureIsOfferedAgainUntilTaken) {
  const double interval = 1.0 / 120;
  gateOpen_ = false;
  start();
  deliver();
  advance(interval * 3);
  EXPECT_TRUE(frames_.empty()) << "the gate stays closed";
  gateOpen_ = true;
  advance(interval);
  ASSERT_EQ(frames_.size(), 1u) << "the refused picture once the gate opened";
  advance(interval * 3);
  EXPECT_EQ(frames_.size(), 1u) << "a picture taken is not offered again";

  // Refused while the encoder still works on the previous one.
  encoders_.behaviours[RemoteViewCodec::hevc] = Behaviour::stall;
  source_->stop();
  queue_.drain();
  source_.reset();
  frames_.clear();
  make({.useLowLatencyPreparation = false});
  start();
  deliver();
  deliver();
  EXPECT_EQ(encoders_.lastMade()->submitted, 1);
  encoders_.lastMade()->behaviour = Behaviour::deliver;
  encoders_.lastMade()->finishStalled();
  advance(interval);
  EXPECT_EQ(encoders_.lastMade()->submitted, 2) << "the second picture follows the first";
}

// Pictures refused while the encoder works hand their change reports on, so
// the picture it takes next says what changed since the one it took last.
TEST_F(NativeScreenFrameSourceTest, PicturesNeverTakenPassTheirChangesOnToTheNextOne) {
  encoders_.behaviours[RemoteViewCodec::hevc] = Behaviour::stall;
  make({.useLowLatencyPreparation = false});
  start();
  const auto numbered = [](std::uint64_t sequence, std::uint64_t since, platform::PixelRect changed) {
    auto frame = FakeScreenCapture::solidFrame(1440, 900);
    frame.sequence = sequence;
    frame.changedSince = since;
    frame.changed = {changed};
    return frame;
  };
  ASSERT_TRUE(capture_.deliverFrame(numbered(10, 9, {0, 0, 1, 1})));
  queue_.drain();
  ASSERT_TRUE(capture_.deliverFrame(numbered(11, 10, {2, 2, 2, 2})));
  queue_.drain();
  ASSERT_TRUE(capture_.deliverFrame(numbered(12, 11, {8, 8, 4, 4})));
  queue_.drain();
  auto encoder = encoders_.lastMade();
  ASSERT_EQ(encoder->submitted, 1);
  encoder->behaviour = Behaviour::deliver;
  encoder->finishStalled();
  advance(1.0 / 120);
  ASSERT_EQ(encoder->submitted, 2);
  ASSERT_TRUE(encoder->lastPicture);
  EXPECT_EQ(encoder->lastPicture->sequence, 12u);
  EXPECT_EQ(encoder->lastPicture->changedSince, 10u) << "against the picture taken last";
  EXPECT_EQ(encoder->lastPicture->changed, (std::vector<platform::PixelRect>{{2, 2, 2, 2}, {8, 8, 4, 4}}));

  // The same picture offered again (a key frame request) keeps its report.
  source_->requestKeyFrame();
  queue_.drain();
  ASSERT_EQ(encoder->submitted, 3);
  EXPECT_EQ(encoder->lastPicture->changedSince, 10u);
}

TEST_F(NativeScreenFrameSourceTest, JpegFramesAreBoundedAtEightMillionBytes) {
  const std::pair<std::optional<std::size_t>, bool> cases[] = {
      {NativeScreenFrameSource::kMaximumFrameBytes, true},
      {NativeScreenFrameSource::kMaximumFrameBytes + 1, false},
      {std::nullopt, false},
  };
  for (const auto& [size, delivered] : cases) {
    encoders_.jpegSize = size;
    frames_.clear();
    source_.reset();
    make({.allowedCodecs = {RemoteViewCodec::jpeg}});
    start();
    deliver();
    EXPECT_EQ(frames_.size(), delivered ? 1u : 0u);
    deliver();
    EXPECT_EQ(frames_.size(), delivered ? 2u : 0u) << "the next picture is tried again";
    source_->stop();
    queue_.drain();
  }
  EXPECT_DOUBLE_EQ(encoders_.jpegQualities.front(), 0.88);
}

TEST_F(NativeScreenFrameSourceTest, WindowCaptureFollowsTheListedWindow) {
  listWindow();
  make({.useLowLatencyPreparation = false, .windowID = kWindow});
  start();
  auto streams = capture_.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].target, (platform::CaptureTarget{platform::CaptureTarget::Kind::window, kWindow}));
  EXPECT_EQ(streams[0].configuration.width, 802);
  EXPECT_EQ(streams[0].configuration.height, 602);
  EXPECT_FALSE(streams[0].configuration.showsCursor);
  deliver(802, 602);
  ASSERT_EQ(frames_.size(), 1u);
  ASSERT_TRUE(frames_[0].contentRect);
  EXPECT_DOUBLE_EQ(frames_[0].contentRect->height, 0.5);

  // A picture of another size brings an encoder of that size.
  deliver(400, 300);
  EXPECT_EQ(encoders_.made.size(), 2u);
  EXPECT_EQ(frames_.back().width, 400);
}

TEST_F(NativeScreenFrameSourceTest, WindowResizesApplyTheNewestSizeOneUpdateAtATime) {
  listWindow();
  make({.windowID = kWindow});
  start();
  source_->resizeWindow({0, 0, 500, 400});
  source_->resizeWindow({0, 0, 600, 400});
  source_->resizeWindow({0, 0, 700, 400});
  source_->resizeWindow({0, 0, -1, 400});  // invalid: ignored
  queue_.drain();
  auto updates = capture_.streams()[0].updates;
  ASSERT_EQ(updates.size(), 2u) << "the first, then the newest once the first completed";
  EXPECT_EQ(updates[0].width, 500);
  EXPECT_EQ(updates[1].width, 700);
  EXPECT_EQ(updates[1].sourceRect, (platform::DisplayBounds{0, 0, 700, 400}));

  source_->resizeWindow({5, 5, 700, 400});
  queue_.drain();
  EXPECT_EQ(capture_.streams()[0].updates.size(), 2u) << "the same size: no update";

  capture_.failUpdates(PlatformError::failed("refused"));
  source_->resizeWindow({0, 0, 300, 200});
  queue_.drain();
  capture_.failUpdates(std::nullopt);
  source_->resizeWindow({0, 0, 300, 200});
  queue_.drain();
  EXPECT_EQ(capture_.streams()[0].updates.size(), 4u) << "after a failure the same size is tried again";
}

TEST_F(NativeScreenFrameSourceTest, DisplayCaptureIgnoresResizes) {
  start();
  source_->resizeWindow({0, 0, 500, 400});
  queue_.drain();
  EXPECT_TRUE(capture_.streams()[0].updates.empty());
}

TEST_F(NativeScreenFrameSourceTest, PreparedDisplaySkipsTheListingAndAFailedStartListsAfresh) {
  preparation_ = std::make_shared<ScreenCapturePreparation>(capture_, encoders_);
  preparation_->setEnabled(true);
  queue_.drain();
  const int listings = capture_.contentRequestCount();
  capture_.scriptStartResult(PlatformError::unavailable("no capture source"));
  start();
  EXPECT_EQ(capture_.streams().size(), 2u) << "a prepared display may be restarted whatever the error";
  EXPECT_EQ(capture_.contentRequestCount(), listings + 1) << "the restart lists afresh";
}

}  // namespace
}  // namespace quandrel

namespace quandrel {
namespace {

using testing::kMenu;
using testing::kOpaqueBlack;
using testing::kOpaqueRed;
using testing::pixelAt;

const platform::CaptureTarget kMenuTarget{platform::CaptureTarget::Kind::childWindow, kMenu, kWindow};

// Window capture with the window's child windows drawn over it.
class WindowChildrenSourceTest : public NativeScreenFrameSourceTest {
protected:
  void listChildren(std::vector<platform::CaptureChildWindow> children) {
    capture_.setListsChildWindows(true);
    capture_.setChildWindows(kWindow, platform::CaptureChildWindows{.parentWidth = 801, .parentHeight = 601,
                                                                    .children = std::move(children)});
  }

  void startWindow(bool excludeChildWindows = false) {
    listWindow();
    make({.allowedCodecs = {RemoteViewCodec::jpeg},
          .useLowLatencyPreparation = false,
          .windowID = kWindow,
          .excludeChildWindows = excludeChildWindows});
    start();
  }

  // A whole window picture (its content fills it).
  void deliverWindow(double captureUptime = 100) {
    ASSERT_TRUE(capture_.deliverFrame(FakeScreenCapture::solidFrame(801, 601, kOpaqueBlack, captureUptime)));
    queue_.drain();
  }
};

TEST_F(WindowChildrenSourceTest, ChildrenAreDrawnOverTheWindowAndAChildChangeOffersTheLastWindowPictureAgain) {
  listChildren({{kMenu, {10, 10, 20, 20}}});
  startWindow();
  auto streams = capture_.streams();
  ASSERT_EQ(streams.size(), 2u) << "the window's stream, then its child's once the window's started";
  EXPECT_EQ(streams[1].target, kMenuTarget);

  deliverWindow();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(pixelAt(encoders_.jpegPictures.back(), 15, 15), kOpaqueBlack);

  // The window stays still; the menu's picture comes.
  auto menu = FakeScreenCapture::solidFrame(20, 20, kOpaqueRed, 100.25);
  ASSERT_TRUE(capture_.deliverFrameTo(kMenuTarget, menu));
  queue_.drain();
  ASSERT_EQ(frames_.size(), 2u);
  const auto& composed = encoders_.jpegPictures.back();
  EXPECT_EQ(pixelAt(composed, 15, 15), kOpaqueRed);
  EXPECT_EQ(pixelAt(composed, 35, 35), kOpaqueBlack);
  EXPECT_EQ(composed.captureUptime, 100.25) << "the child's newer capture time";

  // While the gate refuses, the picture is offered again once per frame
  // interval; the first acceptance ends the cycle.
  gateOpen_ = false;
  ASSERT_TRUE(capture_.deliverFrameTo(kMenuTarget, FakeScreenCapture::solidFrame(20, 20, kOpaqueBlack, 100.3)));
  queue_.drain();
  advance(0.02);
  advance(0.02);
  EXPECT_EQ(frames_.size(), 2u);
  gateOpen_ = true;
  advance(0.02);
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(pixelAt(encoders_.jpegPictures.back(), 15, 15), kOpaqueBlack);
  advance(0.1);
  advance(0.1);
  EXPECT_EQ(frames_.size(), 3u) << "nothing changed since the last accepted picture";

  source_->stop();
  queue_.drain();
  EXPECT_EQ(capture_.aliveStreamCount(), 0) << "child streams end with the capture";
}

TEST_F(WindowChildrenSourceTest, WhenChildWindowsAreCapturedAndTheScaleRounding) {
  struct Case {
    const char* name;
    bool listsChildren;
    bool exclude;
    double expectedScale;
    std::size_t expectedStreams;
  };
  const Case cases[] = {
      {"children captured: whole pixels per point", true, false, 2.0, 2},
      {"children excluded by the owner", true, true, 1.5, 1},
      {"children cannot be listed here", false, false, 1.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.setListsChildWindows(c.listsChildren);
    capture_.setChildWindows(kWindow, platform::CaptureChildWindows{.parentWidth = 801, .parentHeight = 601,
                                                                    .children = {{kMenu, {0, 0, 10, 10}}}});
    platform::ShareableContent content{
        .displays = {platform::CaptureDisplay{.id = 1, .pointWidth = 1440, .pointHeight = 900,
                                              .pixelWidth = 2160, .pixelHeight = 1350}},
        .windows = {platform::CaptureWindow{.id = kWindow, .title = "Notes", .frame = {0, 0, 801, 601}}},
        .mainDisplay = 1};
    capture_.setContent(content);
    const auto before = capture_.streams().size();
    make({.useLowLatencyPreparation = false, .windowID = kWindow, .excludeChildWindows = c.exclude});
    start();
    const auto streams = capture_.streams();
    ASSERT_EQ(streams.size() - before, c.expectedStreams);
    const auto expected = ScreenFrameContent::windowDimensions(801, 601, c.expectedScale,
                                                               RemoteCaptureProfile(RemoteViewQuality::balanced));
    EXPECT_EQ(streams[before].configuration.width, expected.width);
    EXPECT_EQ(streams[before].configuration.height, expected.height);
    source_->stop();
    queue_.drain();
  }
}

TEST_F(WindowChildrenSourceTest, AWindowResizedBeyondTheOutputIsScaledToFitOnlyWithChildren) {
  for (const bool exclude : {false, true}) {
    SCOPED_TRACE(exclude ? "children excluded" : "children drawn");
    listChildren({});
    const auto before = capture_.streams().size();
    startWindow(exclude);
    source_->resizeWindow({0, 0, 5000, 3000});
    queue_.drain();
    const auto updates = capture_.streams()[before].updates;
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_LT(updates[0].width, 5000) << "the profile's limit";
    EXPECT_EQ(updates[0].scalesToFit, !exclude);
    source_->stop();
    queue_.drain();
  }
}

TEST_F(WindowChildrenSourceTest, TooManyChildWindowsEndTheCapture) {
  std::vector<platform::CaptureChildWindow> many;
  for (std::uint32_t i = 0; i < 33; ++i) many.push_back({kMenu + i, {0, 0, 10, 10}});
  listChildren(many);
  startWindow();
  EXPECT_EQ(stops_,
            (std::vector<std::optional<CaptureEnd>>{CaptureEnd{.reason = CaptureEnd::Reason::tooManyChildWindows}}));
  EXPECT_EQ(capture_.aliveStreamCount(), 0);
}

TEST_F(WindowChildrenSourceTest, AnIncompleteWindowPictureIsDroppedWithAndWithoutChildren) {
  for (const bool children : {true, false}) {
    SCOPED_TRACE(children ? "with children" : "without");
    int asked = 0;
    listChildren({});
    listWindow();
    make({.allowedCodecs = {RemoteViewCodec::jpeg}, .windowID = kWindow, .excludeChildWindows = !children});
    frames_.clear();
    source_->start(
        RemoteViewQuality::balanced, [&] { return ++asked, true; },
        [this](CapturedRemoteFrame f) { frames_.push_back(std::move(f)); }, [](std::optional<CaptureEnd>) {});
    queue_.drain();
    auto broken = FakeScreenCapture::solidFrame(801, 601);
    broken.stride = 10;
    ASSERT_TRUE(capture_.deliverFrame(broken));
    queue_.drain();
    EXPECT_TRUE(frames_.empty());
    EXPECT_EQ(asked, 0) << "never offered to the gate";
    deliverWindow();
    EXPECT_EQ(frames_.size(), 1u);
    source_->stop();
    queue_.drain();
  }
}

TEST_F(WindowChildrenSourceTest, AcceptedFramesAreRecordedWithCountedNumbersWhileThePeerIsArmed) {
  listChildren({});
  startWindow();
  deliverWindow();  // not armed yet: neither recorded nor counted
  const Uuid generation = Uuid::random();
  windowDiagnostics_.configure({{peer_, 110}}, generation, 100);
  deliverWindow();
  gateOpen_ = false;
  deliverWindow();  // refused by the gate: not recorded until accepted
  advance(0.02);
  ASSERT_EQ(frames_.size(), 2u);
  gateOpen_ = true;
  advance(0.02);  // offered again one frame interval later, accepted
  deliverWindow();
  ASSERT_EQ(frames_.size(), 4u);
  auto snapshot = windowDiagnostics_.take(peer_, 100);
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->samples.size(), 1u);
  const auto& run = snapshot->samples.front();
  EXPECT_EQ(run.session, session_);
  EXPECT_EQ(run.frames, 3);
  EXPECT_EQ(run.firstSequence, 1u);
  EXPECT_EQ(run.lastSequence, 3u);
  EXPECT_EQ(run.minimumBytes, 0);
  EXPECT_EQ(run.maximumBytes, 0);
  EXPECT_EQ(run.firstAt, 1.8e9);
  SharedWindowGeometry expected{.stage = SharedWindowGeometry::Stage::capture,
                                .width = 801,
                                .height = 601,
                                .content = RemoteFrameContentRect{0, 0, 1, 1},
                                .configuredWidth = 802,
                                .configuredHeight = 602,
                                .scalesToFit = false,
                                .independentChildren = true,
                                .childWindowCount = 0,
                                .rawContentRect = std::array<double, 4>{0, 0, 801, 601},
                                .sourceSize = std::array<double, 2>{801, 601},
                                .codec = RemoteViewCodec::jpeg};
  EXPECT_EQ(run.geometry, expected);
}

// Whether a frame is recorded follows the recorder at that frame: its
// deadline, its generation and the peers it has armed. A frame not recorded
// takes no number.
TEST_F(WindowChildrenSourceTest, RecordingFollowsTheRecordersArmingFrameByFrame) {
  listChildren({});
  startWindow();
  const Uuid generation = Uuid::random();
  windowDiagnostics_.configure({{peer_, 110}}, generation, 100);
  deliverWindow();
  ASSERT_TRUE(windowDiagnostics_.take(peer_, 100).has_value());

  struct Step {
    const char* what;
    std::map<Uuid, double> deadlines;
    bool newGeneration;
    double advanceBy;
  };
  const Step steps[] = {
      {"deadline passed", {{peer_, 110}}, false, 11},
      {"another peer armed", {{Uuid::random(), 200}}, false, 0},
      {"no peer armed", {}, true, 0},
  };
  Uuid current = generation;
  std::uint64_t expectedNumber = 2;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.newGeneration) current = Uuid::random();
    windowDiagnostics_.configure(step.deadlines, current, scheduler_.now());
    advance(step.advanceBy);
    const std::size_t before = frames_.size();
    deliverWindow();
    ASSERT_EQ(frames_.size(), before + 1) << "the frame itself is sent";
    // Armed again (under whichever generation is current): the next
    // recorded frame takes the next number.
    windowDiagnostics_.configure({{peer_, scheduler_.now() + 10}}, current, scheduler_.now());
    deliverWindow();
    const auto snapshot = windowDiagnostics_.take(peer_, scheduler_.now());
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->samples.size(), 1u);
    EXPECT_EQ(snapshot->samples.front().frames, 1);
    EXPECT_EQ(snapshot->samples.front().firstSequence, expectedNumber);
    ++expectedNumber;
  }
}

// A display capture never records shared-window diagnostics.
TEST_F(NativeScreenFrameSourceTest, ADisplayCaptureRecordsNoWindowDiagnostics) {
  windowDiagnostics_.configure({{peer_, 110}}, Uuid::random(), 100);
  start();
  deliver();
  ASSERT_FALSE(frames_.empty());
  EXPECT_FALSE(windowDiagnostics_.take(peer_, 100).has_value());
}

// A picture of the running stream whose changes since `since` (a picture
// delivered before) are `changed`; its sequence number.
std::uint64_t deliverChange(FakeScreenCapture& capture, DrainableMainQueue& queue, std::uint64_t since,
                            std::vector<platform::PixelRect> changed) {
  auto frame = FakeScreenCapture::solidFrame(1440, 900);
  frame.sequence = platform::nextScreenFrameSequence();
  frame.changedSince = since;
  frame.changed = std::move(changed);
  EXPECT_TRUE(capture.deliverFrame(frame));
  queue.drain();
  return frame.sequence;
}

// With a viewer that takes partial frames, a small change goes as a JPEG of
// the changed part, cut at even pixels, past the video encoder
// (which is told); a large change, a change not told against the picture
// taken before, and the first picture after a key-frame request go whole.
TEST_F(NativeScreenFrameSourceTest, SmallChangesGoAsPartialFramesPastTheEncoder) {
  encoders_.jpegSize = 100;
  make({.partialFrames = true});
  start();
  const auto first = deliverChange(capture_, queue_, 0, {});
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::hevc) << "the first picture goes whole";
  const auto encoder = encoders_.lastMade();
  ASSERT_NE(encoder, nullptr);

  const auto small = deliverChange(capture_, queue_, first, {{101, 100, 50, 40}, {170, 120, 9, 10}});
  ASSERT_EQ(frames_.size(), 2u);
  const CapturedRemoteFrame& part = frames_[1];
  EXPECT_EQ(part.codec, RemoteViewCodec::jpeg);
  EXPECT_FALSE(part.keyFrame);
  EXPECT_EQ(part.width, 1440);
  EXPECT_EQ(part.height, 900);
  ASSERT_TRUE(part.contentRect.has_value());
  EXPECT_DOUBLE_EQ(part.contentRect->x * 1440, 100);
  EXPECT_DOUBLE_EQ(part.contentRect->y * 900, 100);
  EXPECT_DOUBLE_EQ(part.contentRect->width * 1440, 80) << "100...180: both changes, from and to even pixels";
  EXPECT_DOUBLE_EQ(part.contentRect->height * 900, 40);
  ASSERT_FALSE(encoders_.jpegPictures.empty());
  EXPECT_EQ(encoders_.jpegPictures.back().width, 80);
  EXPECT_EQ(encoders_.jpegPictures.back().height, 40);
  EXPECT_EQ(encoder->submitted, 1);
  EXPECT_EQ(encoder->skippedPictures, std::vector<std::uint64_t>{small});

  // A sixteenth of the screen at most goes alone.
  deliverChange(capture_, queue_, small, {{0, 0, 720, 200}});
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[2].codec, RemoteViewCodec::hevc);
  EXPECT_EQ(encoder->submitted, 2);

  const auto stray = deliverChange(capture_, queue_, first, {{0, 0, 16, 16}});
  ASSERT_EQ(frames_.size(), 4u);
  EXPECT_EQ(frames_[3].codec, RemoteViewCodec::hevc) << "changes told against another picture";

  // A key-frame request offers the last picture again, whole.
  frames_.clear();
  source_->requestKeyFrame();
  queue_.drain();
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].codec, RemoteViewCodec::hevc);
  EXPECT_TRUE(frames_[0].keyFrame);
  deliverChange(capture_, queue_, stray, {{0, 0, 16, 16}});
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[1].codec, RemoteViewCodec::jpeg) << "then small changes go alone again";
}

TEST_F(NativeScreenFrameSourceTest, WithoutPartialFramesEveryChangeGoesWhole) {
  encoders_.jpegSize = 100;
  start();
  const auto first = deliverChange(capture_, queue_, 0, {});
  deliverChange(capture_, queue_, first, {{100, 100, 16, 16}});
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[1].codec, RemoteViewCodec::hevc);
  EXPECT_EQ(frames_[1].contentRect, std::nullopt);
  EXPECT_TRUE(encoders_.lastMade()->skippedPictures.empty());
}

}  // namespace
}  // namespace quandrel
