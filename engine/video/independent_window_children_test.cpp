#include "engine/video/independent_window_children.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/video/testing/frame_pixels.h"
#include "platform/fake/fake_screen_capture.h"
#include "runtime/main_queue.h"

// Child windows of a captured window on the fake capture service, on virtual
// time: discovery, one stream per child, compositing and the limits.

namespace quandrel {
namespace {

using platform::CaptureChildWindow;
using platform::CaptureChildWindows;
using platform::CaptureTarget;
using platform::FakeScreenCapture;

using testing::kMenu;
using testing::kOpaqueBlack;
using testing::kOpaqueBlue;
using testing::kOpaqueRed;
using testing::kWindow;
using testing::pixelAt;

constexpr std::uint32_t kDialog = 0x2a00051;
constexpr double kInterval = IndependentWindowChildren::kDiscoveryInterval;

CaptureTarget childTarget(std::uint32_t id) { return {CaptureTarget::Kind::childWindow, id, kWindow}; }

class IndependentWindowChildrenTest : public ::testing::Test {
protected:
  IndependentWindowChildrenTest() { capture_.setListsChildWindows(true); }

  std::shared_ptr<IndependentWindowChildren> make() {
    children_ = IndependentWindowChildren::make(
        {.capture = capture_, .queue = queue_, .scheduler = scheduler_},
        platform::CaptureWindow{.id = kWindow, .frame = {0, 0, 100, 50}}, 30, [this] { ++changes_; },
        [this] { ++failures_; });
    return children_;
  }

  void list(std::vector<CaptureChildWindow> children) {
    capture_.setChildWindows(
        kWindow, CaptureChildWindows{.parentWidth = 100, .parentHeight = 50, .children = std::move(children)});
  }

  void advance(double seconds) {
    scheduler_.advance(seconds);
    queue_.drain();
  }

  // A picture of `id`'s stream, captured at `captureUptime`, delivered.
  void deliver(std::uint32_t id, std::int64_t width, std::int64_t height, std::uint32_t colour,
               double captureUptime = 10.0) {
    ASSERT_TRUE(
        capture_.deliverFrameTo(childTarget(id), FakeScreenCapture::solidFrame(width, height, colour, captureUptime)));
    queue_.drain();
  }

  int aliveChildStreams() const {
    int count = 0;
    for (const auto& stream : capture_.streams()) {
      count += stream.alive && stream.target.kind == CaptureTarget::Kind::childWindow ? 1 : 0;
    }
    return count;
  }

  DrainableMainQueue queue_;
  ManualScheduler scheduler_{10};
  FakeScreenCapture capture_{queue_};
  std::shared_ptr<IndependentWindowChildren> children_;
  int changes_ = 0;
  int failures_ = 0;
};

TEST_F(IndependentWindowChildrenTest, NothingIsMadeWhereChildWindowsCannotBeListed) {
  capture_.setListsChildWindows(false);
  EXPECT_EQ(make(), nullptr);
}

TEST_F(IndependentWindowChildrenTest, ChildPicturesAreDrawnOverTheRootAtTheirPlace) {
  list({{kMenu, {10, 5, 20, 10}}});
  make()->start();
  queue_.drain();
  auto streams = capture_.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].target, childTarget(kMenu)) << "captured as the window's child, not as a window";
  EXPECT_EQ(streams[0].configuration.width, 20);
  EXPECT_FALSE(streams[0].configuration.showsCursor);

  // The root is the window at twice its size: the child lands scaled.
  auto root = FakeScreenCapture::solidFrame(200, 100, kOpaqueBlack, 10.0);
  EXPECT_EQ(children_->render(root)->pixels, root.pixels) << "no child picture yet: the root itself";
  EXPECT_EQ(children_->layerCount(), 0);

  auto menu = FakeScreenCapture::solidFrame(20, 10, kOpaqueRed, 10.5);
  menu.displayUptime = 10.4;
  ASSERT_TRUE(capture_.deliverFrameTo(childTarget(kMenu), menu));
  queue_.drain();
  EXPECT_EQ(changes_, 1);
  auto composed = children_->render(root);
  ASSERT_TRUE(composed);
  EXPECT_EQ(children_->layerCount(), 1);
  EXPECT_EQ(pixelAt(*composed, 19, 9), kOpaqueBlack);
  EXPECT_EQ(pixelAt(*composed, 20, 10), kOpaqueRed);
  EXPECT_EQ(pixelAt(*composed, 59, 29), kOpaqueRed);
  EXPECT_EQ(pixelAt(*composed, 60, 30), kOpaqueBlack);
  EXPECT_EQ(composed->captureUptime, 10.5) << "the later of root and child";
  EXPECT_EQ(composed->displayUptime, 10.4);
  EXPECT_EQ(children_->latestDisplayUptime(), 10.4);

  // A root whose content lies in a part of the picture: children follow it.
  root.contentRect = {100, 0, 100, 50};
  composed = children_->render(root);
  EXPECT_EQ(pixelAt(*composed, 110, 5), kOpaqueRed);
  EXPECT_EQ(pixelAt(*composed, 109, 5), kOpaqueBlack);
}

// A child reaching beyond the window (a long menu) grows the picture to
// hold it whole; the content rectangle still marks the window, and what is
// neither window nor child is black.
TEST_F(IndependentWindowChildrenTest, AChildReachingBeyondTheWindowGrowsThePictureAroundIt) {
  list({{kMenu, {60, 40, 20, 30}}});
  make()->start();
  queue_.drain();
  ASSERT_TRUE(capture_.deliverFrameTo(childTarget(kMenu), FakeScreenCapture::solidFrame(20, 30, kOpaqueRed, 10.5)));
  queue_.drain();
  const auto root = FakeScreenCapture::solidFrame(100, 50, kOpaqueBlue, 10.0);
  const auto composed = children_->render(root);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->width, 100);
  EXPECT_EQ(composed->height, 70);
  EXPECT_EQ(composed->contentRect, (platform::DisplayBounds{0, 0, 100, 50}));
  EXPECT_EQ(pixelAt(*composed, 10, 10), kOpaqueBlue);
  EXPECT_EQ(pixelAt(*composed, 65, 45), kOpaqueRed);
  EXPECT_EQ(pixelAt(*composed, 65, 65), kOpaqueRed) << "beyond the window";
  EXPECT_EQ(pixelAt(*composed, 10, 65), kOpaqueBlack);

  // Above and to the left of it, the window moves down and right.
  list({{kMenu, {-11, -20, 20, 30}}});
  capture_.reportChildWindowsChanged();
  advance(kInterval);
  const auto moved = children_->render(root);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->width, 112) << "even sides, as encoders take them";
  EXPECT_EQ(moved->height, 70);
  EXPECT_EQ(moved->contentRect, (platform::DisplayBounds{11, 20, 100, 50}));
  EXPECT_EQ(pixelAt(*moved, 0, 0), kOpaqueRed);
}

// A child shown on its own elsewhere (a dialog in a window of its own) is
// left out, and drawn again once it is not.
TEST_F(IndependentWindowChildrenTest, AChildLeftOutIsNotDrawn) {
  list({{kDialog, {10, 5, 20, 10}}});
  make()->start();
  queue_.drain();
  ASSERT_TRUE(capture_.deliverFrameTo(childTarget(kDialog), FakeScreenCapture::solidFrame(20, 10, kOpaqueRed, 10.5)));
  queue_.drain();
  const auto root = FakeScreenCapture::solidFrame(100, 50, kOpaqueBlack, 10.0);
  children_->leaveOut({kDialog});
  EXPECT_EQ(pixelAt(*children_->render(root), 15, 8), kOpaqueBlack);
  EXPECT_EQ(children_->layerCount(), 0);
  children_->leaveOut({});
  EXPECT_EQ(pixelAt(*children_->render(root), 15, 8), kOpaqueRed);
}

TEST_F(IndependentWindowChildrenTest, ChildrenAreDrawnBottomToTopInTheListedOrder) {
  list({{kMenu, {0, 0, 20, 10}}, {kDialog, {10, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  deliver(kMenu, 20, 10, kOpaqueRed);
  deliver(kDialog, 20, 10, kOpaqueBlue);
  const auto root = FakeScreenCapture::solidFrame(100, 50, kOpaqueBlack, 10.0);
  auto composed = children_->render(root);
  ASSERT_TRUE(composed);
  EXPECT_EQ(pixelAt(*composed, 5, 5), kOpaqueRed);
  EXPECT_EQ(pixelAt(*composed, 15, 5), kOpaqueBlue) << "the later child is on top";
  EXPECT_EQ(pixelAt(*composed, 25, 5), kOpaqueBlue);

  // Restacked: the menu comes on top, and that alone redraws.
  changes_ = 0;
  list({{kDialog, {10, 0, 20, 10}}, {kMenu, {0, 0, 20, 10}}});
  advance(kInterval);
  EXPECT_EQ(changes_, 1);
  composed = children_->render(root);
  EXPECT_EQ(pixelAt(*composed, 15, 5), kOpaqueRed);
  EXPECT_EQ(pixelAt(*composed, 25, 5), kOpaqueBlue);
}

TEST_F(IndependentWindowChildrenTest, DiscoveryFollowsChildrenMovingResizingAndStreamsEndingByThemselves) {
  list({{kMenu, {0, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  deliver(kMenu, 20, 10, kOpaqueRed);
  changes_ = 0;

  list({{kMenu, {30, 0, 40, 10}}, {kDialog, {0, 20, 50, 20}}});
  advance(kInterval);
  EXPECT_EQ(changes_, 1) << "the drawn menu moved";
  EXPECT_EQ(aliveChildStreams(), 2);
  auto streams = capture_.streams();
  ASSERT_EQ(streams[0].updates.size(), 1u);
  EXPECT_EQ(streams[0].updates[0].width, 40) << "a resized child's stream follows it";
  EXPECT_EQ(streams[1].target, childTarget(kDialog));

  // A stream that ends by itself drops its layer at once and is replaced by
  // a new one no earlier than a second later, while the child stays listed.
  ASSERT_TRUE(capture_.stopStreamOf(childTarget(kMenu), platform::PlatformError::failed("closed")));
  queue_.drain();
  EXPECT_EQ(changes_, 2);
  children_->render(FakeScreenCapture::solidFrame(100, 50));
  EXPECT_EQ(children_->layerCount(), 0);
  advance(0.9);
  EXPECT_EQ(capture_.streams().size(), 2u);
  advance(0.15);
  ASSERT_EQ(capture_.streams().size(), 3u);
  EXPECT_EQ(capture_.streams()[2].target, childTarget(kMenu));
}

TEST_F(IndependentWindowChildrenTest, AHiddenChildKeepsItsStreamAndShowsOnlyPicturesFromAfterItWasHidden) {
  list({{kMenu, {0, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  deliver(kMenu, 20, 10, kOpaqueRed, 10.0);
  changes_ = 0;

  list({});
  advance(kInterval);  // hidden at 10.05
  EXPECT_EQ(changes_, 1) << "its picture went";
  EXPECT_EQ(aliveChildStreams(), 1) << "its stream stays";
  const auto root = FakeScreenCapture::solidFrame(100, 50, kOpaqueBlack, 10.0);
  children_->render(root);
  EXPECT_EQ(children_->layerCount(), 0);

  // Shown again within five seconds: the same stream, and nothing drawn
  // until a picture captured after the hiding arrives.
  list({{kMenu, {0, 0, 20, 10}}});
  advance(1);
  EXPECT_EQ(capture_.streams().size(), 1u);
  deliver(kMenu, 20, 10, kOpaqueBlue, 10.0);
  children_->render(root);
  EXPECT_EQ(children_->layerCount(), 0) << "captured before it was hidden";
  deliver(kMenu, 20, 10, kOpaqueBlue, 11.1);
  EXPECT_EQ(pixelAt(*children_->render(root), 5, 5), kOpaqueBlue);

  // A picture that arrives while hidden shows as soon as it is listed again.
  list({});
  advance(kInterval);
  deliver(kMenu, 20, 10, kOpaqueRed, 20.0);
  children_->render(root);
  EXPECT_EQ(children_->layerCount(), 0) << "not drawn while hidden";
  changes_ = 0;
  list({{kMenu, {0, 0, 20, 10}}});
  advance(kInterval);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(pixelAt(*children_->render(root), 5, 5), kOpaqueRed);
}

TEST_F(IndependentWindowChildrenTest, AtMostFourHiddenChildrenKeepTheirStreamsForFiveSeconds) {
  std::vector<CaptureChildWindow> five;
  for (std::uint32_t i = 0; i < 5; ++i) five.push_back({kMenu + i, {0, 0, 10, 10}});
  list(five);
  make()->start();
  queue_.drain();
  ASSERT_EQ(aliveChildStreams(), 5);
  // Hidden one after the other: the fifth hidden makes the first go.
  for (std::size_t shown = 4;; --shown) {
    list(std::vector<CaptureChildWindow>(five.begin() + std::ptrdiff_t(5 - shown), five.end()));
    advance(kInterval);
    if (shown == 0) break;
  }
  EXPECT_EQ(aliveChildStreams(), 4);
  EXPECT_FALSE(capture_.streams()[0].alive) << "hidden longest";
  advance(4.8);
  EXPECT_EQ(aliveChildStreams(), 4);
  advance(0.5);
  EXPECT_EQ(aliveChildStreams(), 0) << "hidden more than five seconds";
  list(five);
  advance(kInterval);
  EXPECT_EQ(aliveChildStreams(), 5) << "a child after its stream went gets a new one";
  EXPECT_EQ(capture_.streams().size(), 10u);
}

TEST_F(IndependentWindowChildrenTest, ChildrenThatCannotBeCapturedNowAreRetriedLater) {
  struct Case {
    const char* name;
    std::function<void(FakeScreenCapture&)> prepare;
    CaptureChildWindow child;
    double notBefore;
    std::size_t streamsMade;
  };
  const std::vector<Case> cases{
      {"gone between listing and capture",
       [](auto& c) { c.failCreate(platform::PlatformError::failed("gone")); },
       {kMenu, {0, 0, 20, 10}},
       0.5,
       0},
      {"no size yet", [](auto&) {}, {kMenu, {0, 0, 0, 10}}, 0.5, 0},
      {"stream failed to start",
       [](auto& c) { c.scriptStartResult(platform::PlatformError::failed("no")); },
       {kMenu, {0, 0, 20, 10}},
       1.0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreenCapture capture(queue_);
    capture.setListsChildWindows(true);
    c.prepare(capture);
    capture.setChildWindows(kWindow,
                            CaptureChildWindows{.parentWidth = 100, .parentHeight = 50, .children = {c.child}});
    auto children = IndependentWindowChildren::make({.capture = capture, .queue = queue_, .scheduler = scheduler_},
                                                    {.id = kWindow}, 30, nullptr, [this] { ++failures_; });
    children->start();
    queue_.drain();
    ASSERT_EQ(capture.streams().size(), c.streamsMade);
    capture.failCreate(std::nullopt);
    capture.setChildWindows(
        kWindow, CaptureChildWindows{.parentWidth = 100, .parentHeight = 50, .children = {{kMenu, {0, 0, 20, 10}}}});
    advance(c.notBefore - 0.1);
    EXPECT_EQ(capture.streams().size(), c.streamsMade) << "too early";
    advance(0.15);
    ASSERT_EQ(capture.streams().size(), c.streamsMade + 1);
    EXPECT_TRUE(capture.streams().back().running);
    children->stop();
    queue_.drain();
  }
  EXPECT_EQ(failures_, 0);
}

TEST_F(IndependentWindowChildrenTest, ARetryDueWhileTheWindowCannotBeListedWaitsForTheListing) {
  capture_.failCreate(platform::PlatformError::failed("gone"));
  list({{kMenu, {0, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  capture_.setChildWindows(kWindow, std::unexpected(platform::PlatformError::failed("closed")));
  capture_.failCreate(std::nullopt);
  advance(1);
  const int asked = capture_.childWindowsRequestCount();
  for (int i = 0; i < 20; ++i) advance(0.001);
  EXPECT_LE(capture_.childWindowsRequestCount(), asked + 1) << "listed at most every fifty milliseconds";
  EXPECT_EQ(capture_.streams().size(), 0u);
  list({{kMenu, {0, 0, 20, 10}}});
  advance(kInterval);
  EXPECT_EQ(aliveChildStreams(), 1);
}

TEST_F(IndependentWindowChildrenTest, TooManyChildrenOrPixelsFailOnceAndEndEveryChildCapture) {
  struct Case {
    const char* name;
    std::vector<CaptureChildWindow> before;
    std::vector<CaptureChildWindow> after;
  };
  std::vector<CaptureChildWindow> thirtyThree;
  for (std::uint32_t i = 0; i < 33; ++i) thirtyThree.push_back({kMenu + i, {0, 0, 10, 10}});
  std::vector<CaptureChildWindow> thirtyTwo(thirtyThree.begin(), thirtyThree.end() - 1);
  const CaptureChildWindow large{kDialog, {0, 0, 4000, 4000}};
  const std::vector<Case> cases{
      {"more than thirty-two children", thirtyTwo, thirtyThree},
      {"a new child past the pixel budget", {large}, {large, {kMenu, {0, 0, 1000, 1000}}}},
      {"a child resized past the pixel budget", {large, {kMenu, {0, 0, 10, 10}}}, {large, {kMenu, {0, 0, 1000, 1000}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failures_ = 0;
    list(c.before);
    make()->start();
    queue_.drain();
    ASSERT_EQ(aliveChildStreams(), int(c.before.size()));
    ASSERT_EQ(failures_, 0) << "within the limits";
    list(c.after);
    advance(kInterval);
    EXPECT_EQ(failures_, 1);
    EXPECT_EQ(aliveChildStreams(), 0);
    advance(2);
    EXPECT_EQ(failures_, 1) << "discovery ended";
  }
}

TEST_F(IndependentWindowChildrenTest, DiscoveryFollowsTheReportedChangesAtMostEveryFiftyMilliseconds) {
  capture_.setWatchesChildWindows(true);
  list({});
  make()->start();
  queue_.drain();
  ASSERT_EQ(capture_.childWindowWatchCount(), 1);
  list({{kMenu, {0, 0, 20, 10}}});
  advance(0.5);
  EXPECT_EQ(aliveChildStreams(), 0) << "no report, no discovery before the fallback";
  capture_.reportChildWindowsChanged();
  queue_.drain();
  EXPECT_EQ(aliveChildStreams(), 1) << "a report after a quiet time is followed at once";

  list({});
  capture_.reportChildWindowsChanged();
  queue_.drain();
  EXPECT_EQ(capture_.streams()[0].running, true);
  children_->render(FakeScreenCapture::solidFrame(100, 50));
  advance(0.04);
  list({{kMenu, {0, 0, 20, 10}}, {kDialog, {0, 0, 20, 10}}});
  advance(0.005);
  EXPECT_EQ(aliveChildStreams(), 1) << "within fifty milliseconds of the last discovery";
  advance(0.01);
  EXPECT_EQ(aliveChildStreams(), 2);

  // Without reports nothing is looked for: a still window costs no
  // discovery.
  const int asked = capture_.childWindowsRequestCount();
  list({{kMenu, {0, 0, 20, 10}}, {kDialog, {0, 0, 20, 10}}, {kDialog + 1, {0, 0, 20, 10}}});
  advance(30);
  EXPECT_EQ(aliveChildStreams(), 2);
  EXPECT_EQ(capture_.childWindowsRequestCount(), asked);
  capture_.reportChildWindowsChanged();
  queue_.drain();
  EXPECT_EQ(aliveChildStreams(), 3);

  // A hidden child's stream is retired in time without a report.
  list({{kMenu, {0, 0, 20, 10}}, {kDialog, {0, 0, 20, 10}}});
  capture_.reportChildWindowsChanged();
  queue_.drain();
  advance(kInterval);
  EXPECT_EQ(aliveChildStreams(), 3) << "kept while hidden";
  advance(ChildWindowRules::kHiddenKeptSeconds);
  advance(kInterval);
  EXPECT_EQ(aliveChildStreams(), 2);

  children_->stop();
  EXPECT_EQ(capture_.childWindowWatchCount(), 0);
}

TEST_F(IndependentWindowChildrenTest, DiscoveryFirstPicturesAndCompositionAreMeasured) {
  std::vector<std::string> lines;
  VideoTelemetry telemetry([this] { return scheduler_.now(); }, [](const std::string&) {},
                           [&](const std::string& line) { lines.push_back(line); });
  telemetry.measurements().enable(60);
  list({{kMenu, {0, 0, 20, 10}}});
  children_ = IndependentWindowChildren::make(
      {.capture = capture_, .queue = queue_, .scheduler = scheduler_, .telemetry = &telemetry}, {.id = kWindow}, 30,
      nullptr, nullptr);
  children_->start();
  queue_.drain();
  deliver(kMenu, 20, 10, kOpaqueRed, 10.0);
  children_->render(FakeScreenCapture::solidFrame(100, 50));
  telemetry.measurements().flush();
  std::vector<std::string> stages;
  for (const auto& line : lines) stages.push_back(line.substr(0, line.find(' ')));
  std::sort(stages.begin(), stages.end());
  EXPECT_EQ(stages,
            (std::vector<std::string>{"stage=child_compose", "stage=child_discovery", "stage=child_first_frame"}));
}

TEST_F(IndependentWindowChildrenTest, NothingChangesAfterStop) {
  list({{kMenu, {0, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  const auto root = FakeScreenCapture::solidFrame(100, 50, kOpaqueBlack, 10.0);
  children_->stop();
  EXPECT_EQ(aliveChildStreams(), 0);
  EXPECT_FALSE(capture_.deliverFrameTo(childTarget(kMenu), FakeScreenCapture::solidFrame(20, 10, kOpaqueRed, 11)));
  list({{kDialog, {0, 0, 10, 10}}});
  advance(2);
  EXPECT_EQ(aliveChildStreams(), 0) << "no discovery after stop";
  EXPECT_EQ(children_->render(root)->pixels, root.pixels);
  EXPECT_EQ(changes_, 0);
}

TEST_F(IndependentWindowChildrenTest, RenderRefusesAnInvalidRoot) {
  list({});
  make()->start();
  queue_.drain();
  EXPECT_EQ(children_->render(platform::ScreenFrame{}), std::nullopt);
}

}  // namespace
}  // namespace quandrel
