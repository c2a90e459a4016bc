#include "engine/video/remote_video_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

constexpr std::uint64_t kThrowingSequence = 99;

// Decodes every frame into a BGRA picture of its header's size whose first
// byte is the frame's sequence; fails the sequences listed in `failing`.
class ScriptedDecoder final : public RemoteFrameDecoder {
public:
  struct Log {
    std::vector<std::uint64_t> decoded;
    int resets = 0;
  };
  ScriptedDecoder(std::shared_ptr<Log> log, std::vector<std::pair<std::uint64_t, bool>> failing)
      : log_(std::move(log)), failing_(std::move(failing)) {}

  std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                   std::span<const std::uint8_t>) override {
    log_->decoded.push_back(frame.sequence);
    if (frame.sequence == kThrowingSequence) throw std::bad_alloc();
    for (auto [sequence, codecFailure] : failing_) {
      if (sequence == frame.sequence) return std::unexpected(FrameDecodeFailure{codecFailure});
    }
    auto picture = platform::VideoPicture::bgra(static_cast<int>(frame.width), static_cast<int>(frame.height));
    picture.luma[0] = static_cast<std::uint8_t>(frame.sequence);
    return picture;
  }
  void reset() override { ++log_->resets; }

private:
  std::shared_ptr<Log> log_;
  std::vector<std::pair<std::uint64_t, bool>> failing_;
};

// Keeps every draw until the test completes it, as a view would after painting.
class RecordingSurface final : public RemoteVideoSurface {
public:
  struct Pending {
    Draw draw;
    Completion completion;
  };
  bool present(Draw draw, Completion completion) override {
    if (!hasDrawable) return false;
    pending.push_back({std::move(draw), std::move(completion)});
    return true;
  }
  // Completes the oldest draw the way a view does: not drawn when no longer current.
  void paintNext(bool gpuCompleted = true) {
    Pending next = std::move(pending.front());
    pending.erase(pending.begin());
    const bool current = next.draw.isCurrent();
    std::optional<SharedWindowGeometry> geometry;
    if (current && next.draw.wantsGeometry) {
      geometry = SharedWindowGeometry{};
      geometry->stage = SharedWindowGeometry::Stage::presented;
      geometry->drawableWidth = 800;
    }
    next.completion(current && gpuCompleted, geometry);
  }
  bool hasDrawable = true;
  std::vector<Pending> pending;
};

class RendererTest : public ::testing::Test {
protected:
  void SetUp() override { build({}); }

  void build(std::vector<std::pair<std::uint64_t, bool>> failing) {
    decodeLog = std::make_shared<ScriptedDecoder::Log>();
    surface = std::make_shared<RecordingSurface>();
    renderer = RemoteVideoRenderer::make(
        std::make_unique<ScriptedDecoder>(decodeLog, std::move(failing)), surface, decodeQueue, mainQueue,
        [this] { return now; }, telemetry);
    renderer->setOnPresented([this](const RemoteViewFrame& frame, const std::optional<SharedWindowPresentationProbe>& p) {
      presented.push_back(frame.sequence);
      probes.push_back(p);
      EXPECT_TRUE(mainQueue.isCurrent());
    });
    renderer->setOnFailure([this](const RemoteViewFrame& frame, bool codecFailure) {
      failures.push_back({frame.sequence, codecFailure});
      failureThreads.push_back(mainQueue.isCurrent() ? "main" : decodeQueue.isCurrent() ? "decode" : "caller");
    });
  }

  RemoteViewFrame frame(std::uint64_t sequence, std::optional<RemoteViewCodec> codec, bool key,
                        const Uuid& id = Uuid()) {
    RemoteViewFrame f;
    f.id = Uuid::random();
    f.session = id.isNil() ? session : id;
    f.sequence = sequence;
    f.width = 64;
    f.height = 48;
    f.byteCount = 4;
    f.codec = codec;
    if (codec && codec != RemoteViewCodec::jpeg) f.keyFrame = key;
    return f;
  }
  void submit(const RemoteViewFrame& f, std::optional<SharedWindowPresentationProbe> probe = std::nullopt) {
    renderer->submit(f, {1, 2, 3, 4}, std::move(probe));
  }
  // Decodes everything queued, paints every draw and delivers the reports.
  void runAll() {
    while (decodeQueue.drain() > 0 || !surface->pending.empty()) {
      while (!surface->pending.empty()) surface->paintNext();
    }
    mainQueue.drain();
  }

  double now = 100;
  // The lines of the renderer's measurements and latency stages.
  std::vector<std::string> telemetryLines;
  VideoTelemetry telemetry{[this] { return now; }, [this](const std::string& line) { telemetryLines.push_back(line); },
                           [this](const std::string& line) { telemetryLines.push_back(line); }};
  Uuid session = Uuid::random();
  DrainableMainQueue decodeQueue;
  DrainableMainQueue mainQueue;
  std::shared_ptr<ScriptedDecoder::Log> decodeLog;
  std::shared_ptr<RecordingSurface> surface;
  std::shared_ptr<RemoteVideoRenderer> renderer;
  std::vector<std::uint64_t> presented;
  std::vector<std::optional<SharedWindowPresentationProbe>> probes;
  std::vector<std::pair<std::uint64_t, bool>> failures;
  std::vector<std::string> failureThreads;
};

TEST_F(RendererTest, PresentsAKeyFrameAndKeepsItsPicture) {
  submit(frame(1, RemoteViewCodec::h264, true));
  runAll();
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1}));
  ASSERT_NE(renderer->snapshot(), nullptr);
  EXPECT_EQ(renderer->snapshot()->luma[0], 1);
  EXPECT_EQ(renderer->snapshot()->width, 64);
  EXPECT_TRUE(failures.empty());
}

TEST_F(RendererTest, DecodeAndDisplayTimesGoToTheTelemetryItWasGiven) {
  telemetry.measurements().enable(60);
  telemetry.latency().enable(60);
  submit(frame(1, RemoteViewCodec::h264, true));
  runAll();
  telemetry.measurements().flush();
  auto has = [this](std::string_view text) {
    return std::ranges::any_of(telemetryLines,
                               [text](const std::string& line) { return line.find(text) != line.npos; });
  };
  EXPECT_TRUE(has("stage=decode count=1")) << ::testing::PrintToString(telemetryLines);
  EXPECT_TRUE(has("stage=arrival_to_gpu count=1"));
  EXPECT_TRUE(has("stage=pixel_decoded"));
  EXPECT_TRUE(has("stage=display_ready"));
}

TEST_F(RendererTest, ThirdCompressedFrameWhileBusyIsRefusedOnTheSubmittingThread) {
  submit(frame(1, RemoteViewCodec::hevc, true));
  submit(frame(2, RemoteViewCodec::hevc, false));
  submit(frame(3, RemoteViewCodec::hevc, false));
  submit(frame(4, RemoteViewCodec::hevc, false));
  EXPECT_EQ(failures, (std::vector<std::pair<std::uint64_t, bool>>{{4, false}}));
  EXPECT_EQ(failureThreads, (std::vector<std::string>{"caller"}));
  runAll();
  EXPECT_EQ(decodeLog->decoded, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(RendererTest, OnlyTheNewestJpegWaits) {
  submit(frame(1, RemoteViewCodec::jpeg, true));
  submit(frame(2, RemoteViewCodec::hevc, true));
  submit(frame(3, std::nullopt, true));
  submit(frame(4, RemoteViewCodec::jpeg, true));
  runAll();
  EXPECT_EQ(decodeLog->decoded, (std::vector<std::uint64_t>{1, 4}));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1, 4}));
  EXPECT_TRUE(failures.empty());
}

// A partial frame of the 16 x 12 pixels at (16, 8) of the 64 x 48 picture.
RemoteViewFrame partial(RemoteViewFrame f) {
  f.keyFrame = false;
  f.contentRect = RemoteFrameContentRect{16.0 / 64, 8.0 / 48, 16.0 / 64, 12.0 / 48};
  return f;
}

// A partial frame's picture is drawn over the picture before it into a whole
// one; the surface hears that only that part changed, against the picture
// it was handed last, and the header it gets names no part. Partial frames
// wait in order behind the frame being decoded (each needs the ones before
// it), where a whole JPEG frame would replace them.
TEST_F(RendererTest, PartialFramesAreDrawnOverThePictureBeforeThem) {
  submit(frame(1, RemoteViewCodec::jpeg, true));
  submit(partial(frame(2, RemoteViewCodec::jpeg, true)));
  submit(partial(frame(3, RemoteViewCodec::jpeg, true)));
  decodeQueue.drain();
  ASSERT_EQ(surface->pending.size(), 3u);
  const auto& base = surface->pending[0].draw;
  const auto& second = surface->pending[1].draw;
  const auto& third = surface->pending[2].draw;
  EXPECT_EQ(base.changed, std::nullopt);
  EXPECT_EQ(second.previous, base.picture);
  EXPECT_EQ(second.changed, (platform::PictureRect{16, 8, 16, 12}));
  EXPECT_EQ(third.previous, second.picture);
  EXPECT_EQ(second.frame.contentRect, std::nullopt);
  ASSERT_EQ(third.picture->width, 64);
  ASSERT_EQ(third.picture->height, 48);
  const auto byteAt = [&](int x, int y) { return third.picture->luma[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
  EXPECT_EQ(byteAt(0, 0), 1) << "outside the part: the whole frame's picture";
  EXPECT_EQ(byteAt(16, 8), 3) << "the part's first pixel: the newest partial frame's";
  EXPECT_EQ(base.picture->luma[(8 * 64 + 16) * 4], 0) << "pictures handed on are never written again";
  runAll();
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(renderer->snapshot()->luma[(8 * 64 + 16) * 4], 3) << "the snapshot is whole";
}

TEST_F(RendererTest, APartialFrameWithNothingToDrawOverFails) {
  submit(partial(frame(1, RemoteViewCodec::jpeg, true)));
  RemoteViewFrame outside = partial(frame(3, RemoteViewCodec::jpeg, true));
  outside.contentRect.reset();
  runAll();
  submit(frame(2, RemoteViewCodec::jpeg, true));
  submit(outside);
  runAll();
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(failures, (std::vector<std::pair<std::uint64_t, bool>>{{1, false}, {3, false}}));
}

TEST_F(RendererTest, NewSessionSkipsOldFramesAndMustStartWithAKeyFrame) {
  const Uuid other = Uuid::random();
  submit(frame(1, RemoteViewCodec::h264, true));
  submit(frame(2, RemoteViewCodec::h264, false));
  submit(frame(3, RemoteViewCodec::h264, false, other));  // delta first in the new session
  runAll();
  submit(frame(4, RemoteViewCodec::h264, true, other));
  runAll();
  // Frames 1 and 2 of the old session were skipped without decoding.
  EXPECT_EQ(decodeLog->decoded, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(decodeLog->resets, 1);
  EXPECT_EQ(failures, (std::vector<std::pair<std::uint64_t, bool>>{{3, false}}));
  EXPECT_EQ(failureThreads, (std::vector<std::string>{"decode"}));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{4}));
}

TEST_F(RendererTest, FrameInFlightAtResetIsNotPresented) {
  submit(frame(1, RemoteViewCodec::h264, true));
  runAll();
  submit(frame(2, RemoteViewCodec::h264, false));
  decodeQueue.drain();  // decoded and handed to the surface, not yet painted
  renderer->reset();
  EXPECT_EQ(renderer->snapshot(), nullptr);
  runAll();
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(renderer->snapshot(), nullptr);
}

TEST_F(RendererTest, DecoderFailuresAreReportedAndTheNextFrameStillRuns) {
  build({{2, true}, {3, false}});
  for (auto [sequence, codec] : {std::pair{1, RemoteViewCodec::hevc}, std::pair{2, RemoteViewCodec::hevc},
                                  std::pair{3, RemoteViewCodec::jpeg}, std::pair{4, RemoteViewCodec::hevc}}) {
    submit(frame(sequence, codec, true));
    runAll();
  }
  EXPECT_EQ(failures, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}, {3, false}}));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1, 4}));

  // A decoder that throws fails its frame and leaves the renderer working.
  submit(frame(kThrowingSequence, RemoteViewCodec::jpeg, true));
  runAll();
  submit(frame(kThrowingSequence + 1, RemoteViewCodec::jpeg, true));
  runAll();
  EXPECT_EQ(failures.back(), (std::pair<std::uint64_t, bool>{kThrowingSequence, false}));
  EXPECT_EQ(presented.back(), kThrowingSequence + 1);
}

TEST_F(RendererTest, InvalidHeaderIsRefusedBeforeDecoding) {
  RemoteViewFrame huge = frame(1, RemoteViewCodec::h264, true);
  huge.width = 100000;
  submit(huge);
  runAll();
  EXPECT_TRUE(decodeLog->decoded.empty());
  EXPECT_EQ(failures, (std::vector<std::pair<std::uint64_t, bool>>{{1, false}}));
}

TEST_F(RendererTest, NoDrawableAndUndrawnPicturesFail) {
  surface->hasDrawable = false;
  submit(frame(1, RemoteViewCodec::h264, true));
  decodeQueue.drain();
  surface->hasDrawable = true;
  submit(frame(2, RemoteViewCodec::h264, true));
  decodeQueue.drain();
  surface->paintNext(false);  // the surface could not draw it
  mainQueue.drain();
  EXPECT_EQ(failures, (std::vector<std::pair<std::uint64_t, bool>>{{1, false}, {2, false}}));
  EXPECT_EQ(failureThreads, (std::vector<std::string>{"decode", "main"}));
  EXPECT_EQ(renderer->snapshot(), nullptr);
}

TEST_F(RendererTest, ProbeIsPassedOnOnlyWhileItsDeadlineLiesAhead) {
  SharedWindowPresentationProbe probe;
  probe.deadline = now + 10;
  probe.generation = Uuid::random();
  probe.geometry.viewSize = std::vector<double>{400, 300};
  submit(frame(1, RemoteViewCodec::h264, true), probe);
  runAll();
  ASSERT_EQ(probes.size(), 1u);
  ASSERT_TRUE(probes[0].has_value());
  EXPECT_EQ(probes[0]->generation, probe.generation);
  EXPECT_EQ(probes[0]->geometry.drawableWidth, 800);                                  // the draw's geometry
  EXPECT_EQ(probes[0]->geometry.viewSize, (std::vector<double>{400, 300}));          // the view's fact kept

  submit(frame(2, RemoteViewCodec::h264, false), probe);  // still valid when drawn, expired at the callback
  decodeQueue.drain();
  EXPECT_TRUE(surface->pending.front().draw.wantsGeometry);
  surface->paintNext();
  now += 11;
  mainQueue.drain();
  probe.deadline = now - 1;  // already expired at presentation
  submit(frame(3, RemoteViewCodec::h264, false), probe);
  decodeQueue.drain();
  EXPECT_FALSE(surface->pending.front().draw.wantsGeometry);
  runAll();
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_FALSE(probes[1].has_value());
  EXPECT_FALSE(probes[2].has_value());
}

TEST_F(RendererTest, PreviewShowsAStillWithoutCallbacksOrSnapshot) {
  submit(frame(1, RemoteViewCodec::h264, true));
  runAll();
  auto before = renderer->snapshot();
  renderer->showPreview(platform::VideoPicture::bgra(5000, 10));
  decodeQueue.drain();
  EXPECT_TRUE(surface->pending.empty());

  renderer->showPreview(platform::VideoPicture::bgra(1920, 1080));
  decodeQueue.drain();
  ASSERT_EQ(surface->pending.size(), 1u);
  EXPECT_EQ(surface->pending.front().draw.picture->width, 1920);
  runAll();
  EXPECT_EQ(renderer->snapshot(), before);
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(failures.empty());
}

TEST_F(RendererTest, PreviewHidesFramesOfTheLiveSessionQueuedBeforeIt) {
  submit(frame(1, RemoteViewCodec::h264, true));
  submit(frame(2, RemoteViewCodec::h264, false));
  renderer->showPreview(platform::VideoPicture::bgra(32, 32));
  runAll();
  EXPECT_TRUE(presented.empty());
  // The next live frame of a session replaces the still.
  submit(frame(1, RemoteViewCodec::jpeg, true, Uuid::random()));
  runAll();
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1}));
}

TEST_F(RendererTest, IntegralPixelsReachTheSurface) {
  renderer->setPreservesIntegralPixels(true);
  EXPECT_TRUE(renderer->preservesIntegralPixels());
  submit(frame(1, RemoteViewCodec::jpeg, true));
  decodeQueue.drain();
  ASSERT_EQ(surface->pending.size(), 1u);
  EXPECT_TRUE(surface->pending.front().draw.integralPixels);
}

TEST_F(RendererTest, StepsScheduledBeforeTheRendererWentAwayDoNothing) {
  submit(frame(1, RemoteViewCodec::h264, true));
  renderer.reset();
  decodeQueue.drain();
  EXPECT_TRUE(decodeLog->decoded.empty());
  EXPECT_TRUE(surface->pending.empty());
}

// Completes every draw at once on the decode queue's thread.
class ImmediateSurface final : public RemoteVideoSurface {
public:
  bool present(Draw draw, Completion completion) override {
    completion(draw.isCurrent(), std::nullopt);
    return true;
  }
};

TEST(RendererThreadsTest, EveryFrameOfOneSessionIsReportedOnceWhateverTheThreads) {
  constexpr int kFramesPerThread = 150;
  SerialQueue decodeQueue(RemoteVideoRenderer::kQueueLabel);
  DrainableMainQueue mainQueue;
  VideoTelemetry telemetry(
      uptimeNow, [](const std::string&) {}, [](const std::string&) {});
  auto log = std::make_shared<ScriptedDecoder::Log>();
  auto renderer = RemoteVideoRenderer::make(
      std::make_unique<ScriptedDecoder>(log, std::vector<std::pair<std::uint64_t, bool>>{}),
      std::make_shared<ImmediateSurface>(), decodeQueue, mainQueue, uptimeNow, telemetry);
  std::atomic<int> presented{0};
  std::atomic<int> refused{0};
  std::atomic<int> codecFailures{0};
  renderer->setOnPresented([&](const RemoteViewFrame&, const auto&) { ++presented; });
  renderer->setOnFailure([&](const RemoteViewFrame&, bool codecFailure) { ++(codecFailure ? codecFailures : refused); });
  const Uuid session = Uuid::random();
  auto submitter = [&](std::uint64_t first) {
    for (std::uint64_t i = 0; i < kFramesPerThread; ++i) {
      RemoteViewFrame frame = RemoteViewFrame::make(Uuid::random(), session, first + i, 16, 16, 1,
                                                    RemoteViewCodec::jpeg, true);
      renderer->submit(frame, {1});
    }
  };
  std::thread a(submitter, 1);
  std::thread b(submitter, 1000);
  a.join();
  b.join();
  // JPEG frames replace each other while busy without a report; a frame older
  // than one already shown is refused by the decode order; every decoded
  // frame is presented exactly once.
  // Each processed frame schedules at most the one that waits behind it.
  for (int round = 0; round < 4; ++round) decodeQueue.sync([] {});
  mainQueue.drain();
  std::size_t decoded = 0;
  decodeQueue.sync([&] { decoded = log->decoded.size(); });
  EXPECT_GT(decoded, 0u);
  EXPECT_LE(decoded, std::size_t{2 * kFramesPerThread});
  EXPECT_EQ(static_cast<std::size_t>(presented.load()), decoded);
  EXPECT_EQ(codecFailures.load(), 0);
  EXPECT_LE(presented.load() + refused.load(), 2 * kFramesPerThread);
  renderer.reset();
}

}  // namespace
}  // namespace quandrel
