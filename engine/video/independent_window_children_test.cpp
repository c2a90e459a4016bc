#include "engine/video/independent_window_children.h"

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
using testing::kOpaqueRed;
using testing::kWindow;
using testing::pixelAt;

constexpr std::uint32_t kDialog = 0x2a00051;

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
    capture_.setChildWindows(kWindow, CaptureChildWindows{.parentWidth = 100, .parentHeight = 50,
                                                          .children = std::move(children)});
  }

  void advance(double seconds) {
    scheduler_.advance(seconds);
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

TEST_F(IndependentWindowChildrenTest, DiscoveryFollowsChildrenComingMovingResizingAndGoing) {
  list({{kMenu, {0, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  ASSERT_TRUE(capture_.deliverFrameTo(childTarget(kMenu), FakeScreenCapture::solidFrame(20, 10, kOpaqueRed)));
  queue_.drain();
  changes_ = 0;

  list({{kMenu, {30, 0, 40, 10}}, {kDialog, {0, 20, 50, 20}}});
  advance(IndependentWindowChildren::kDiscoveryInterval);
  EXPECT_EQ(changes_, 1) << "the drawn menu moved";
  EXPECT_EQ(aliveChildStreams(), 2);
  auto streams = capture_.streams();
  ASSERT_EQ(streams[0].updates.size(), 1u);
  EXPECT_EQ(streams[0].updates[0].width, 40) << "a resized child's stream follows it";
  EXPECT_EQ(streams[1].target, childTarget(kDialog));

  // A child stream that ends (a menu closed) drops its layer at once.
  ASSERT_TRUE(capture_.stopStreamOf(childTarget(kMenu), platform::PlatformError::failed("hidden")));
  queue_.drain();
  EXPECT_EQ(changes_, 2);
  children_->render(FakeScreenCapture::solidFrame(100, 50));
  EXPECT_EQ(children_->layerCount(), 0);

  list({});
  advance(IndependentWindowChildren::kDiscoveryInterval);
  EXPECT_EQ(aliveChildStreams(), 0) << "children that left the list lose their streams";
  EXPECT_EQ(changes_, 2) << "nothing drawn went";

  children_->stop();
  list({{kDialog, {0, 0, 10, 10}}});
  advance(1);
  EXPECT_EQ(aliveChildStreams(), 0) << "no discovery after stop";
}

TEST_F(IndependentWindowChildrenTest, TooManyOrTooLargeChildrenFailOnceAndEndEveryChildCapture) {
  struct Case {
    const char* name;
    std::vector<CaptureChildWindow> children;
  };
  std::vector<CaptureChildWindow> seventeen;
  for (std::uint32_t i = 0; i < 17; ++i) seventeen.push_back({kMenu + i, {0, 0, 10, 10}});
  const std::vector<Case> cases{
      {"more than sixteen children", seventeen},
      {"more pixels than the limit", {{kMenu, {0, 0, 8000, 4000}}, {kDialog, {0, 0, 2000, 1000}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failures_ = 0;
    list({{kMenu, {0, 0, 10, 10}}});
    make()->start();
    queue_.drain();
    ASSERT_EQ(aliveChildStreams(), 1);
    list(c.children);
    advance(IndependentWindowChildren::kDiscoveryInterval);
    EXPECT_EQ(failures_, 1);
    EXPECT_EQ(aliveChildStreams(), 0);
    advance(1);
    EXPECT_EQ(failures_, 1) << "discovery ended";
  }
}

TEST_F(IndependentWindowChildrenTest, RenderRefusesAnInvalidRootAndAChildThatCannotStartIsLeftOut) {
  capture_.scriptStartResult(platform::PlatformError::failed("cannot redirect"));
  list({{kMenu, {0, 0, 20, 10}}});
  make()->start();
  queue_.drain();
  EXPECT_EQ(aliveChildStreams(), 0);
  advance(IndependentWindowChildren::kDiscoveryInterval);
  EXPECT_EQ(capture_.streams().size(), 1u) << "not retried while it stays listed";
  EXPECT_EQ(children_->render(platform::ScreenFrame{}), std::nullopt);
}

}  // namespace
}  // namespace quandrel
