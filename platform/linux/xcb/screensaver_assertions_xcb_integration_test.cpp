#include "platform/linux/xcb/screensaver_assertions_xcb.h"

#include <xcb/screensaver.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"

// The X screen saver held off and reset on a virtual display, watched by
// another client that sets a one-second screen saver timeout and asks the
// server for the saver's state and the person's idle time.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using testing::XClient;

class ScreenSaverAssertionsXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    other_.emplace(displayName());
    ASSERT_TRUE(other_->ok());
    auto connection = XcbConnection::shared(XcbRole::input, displayName());
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    auto made = ScreenSaverAssertionsXcb::make(*connection);
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    assertions_ = std::move(*made);
  }
  void TearDown() override {
    assertions_.reset();
    other_.reset();
    XDisplayTest::TearDown();
  }

  // The saver starts after a second without input.
  void saveAfterOneSecond() {
    xcb_set_screen_saver(other_->get(), 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    other_->sync();
  }
  struct SaverInfo {
    bool on = false;
    std::uint32_t idleMs = 0;
  };
  SaverInfo info() {
    auto* reply = xcb_screensaver_query_info_reply(
        other_->get(), xcb_screensaver_query_info(other_->get(), other_->root()), nullptr);
    SaverInfo out;
    if (reply != nullptr) out = {reply->state == XCB_SCREENSAVER_STATE_ON, reply->ms_since_user_input};
    std::free(reply);
    return out;
  }

  std::optional<XClient> other_;
  std::unique_ptr<ScreenSaverAssertionsXcb> assertions_;
};

TEST_F(ScreenSaverAssertionsXcbTest, TheScreenSaverWaitsWhileHeldAndStartsOnceReleased) {
  EXPECT_EQ(assertions_->acquire("why"), (PowerAssertions::Held{.displayIdle = true}));
  saveAfterOneSecond();
  EXPECT_FALSE(waitUntil([&] { return info().on; }, 1500ms));

  assertions_->release();
  EXPECT_FALSE(assertions_->held().any());
  EXPECT_TRUE(waitUntil([&] { return info().on; }));
}

TEST_F(ScreenSaverAssertionsXcbTest, DestroyingReleases) {
  ASSERT_TRUE(assertions_->acquire("why").displayIdle);
  saveAfterOneSecond();
  assertions_.reset();
  EXPECT_TRUE(waitUntil([&] { return info().on; }));
}

TEST_F(ScreenSaverAssertionsXcbTest, APulseCountsAsInputAndEndsARunningScreenSaver) {
  ASSERT_TRUE(waitUntil([&] { return info().idleMs >= 600; }));
  EXPECT_TRUE(assertions_->pulse());
  EXPECT_LT(info().idleMs, 600u);

  saveAfterOneSecond();
  ASSERT_TRUE(waitUntil([&] { return info().on; }));
  EXPECT_TRUE(assertions_->pulse());
  EXPECT_FALSE(info().on);
}

}  // namespace
}  // namespace quandrel::platform
