#include "platform/linux/xcb/screen_environment_source_xcb.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"

// The display part of the screen environment on a virtual display (one
// RandR output, no DPMS), watched while another client starts the screen
// saver.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using testing::XClient;

class ScreenEnvironmentSourceXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    other_.emplace(displayName());
    ASSERT_TRUE(other_->ok());
    auto connection = XcbConnection::shared(XcbRole::input, displayName());
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    auto made = ScreenEnvironmentSourceXcb::make(*connection);
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    source_ = std::move(*made);
  }
  void TearDown() override {
    source_.reset();
    other_.reset();
    XDisplayTest::TearDown();
  }

  void forceScreenSaver(std::uint8_t mode) {
    xcb_force_screen_saver(other_->get(), mode);
    other_->sync();
  }

  std::optional<XClient> other_;
  std::unique_ptr<ScreenEnvironmentSourceXcb> source_;
};

TEST_F(ScreenEnvironmentSourceXcbTest, ReadsTheConnectedDisplaysOnly) {
  const ScreenEnvironmentReading reading = source_->read();
  ASSERT_TRUE(reading.displays.has_value());
  ASSERT_EQ(reading.displays->size(), 1u);
  EXPECT_EQ(reading.displays->front(),
            (ScreenEnvironmentReading::Display{.builtIn = false, .active = true, .pixelWidth = 1280, .pixelHeight = 800}));
  EXPECT_FALSE(reading.displaysAsleep) << "this server has no DPMS";
  EXPECT_FALSE(reading.lidPresent || reading.onBattery || reading.sleepBlocked);
}

TEST_F(ScreenEnvironmentSourceXcbTest, TheScreenSaverTurningOnOrOffIsAnEventUntilTheWatchEnds) {
  std::atomic<int> events = 0;
  auto watch = source_->watch([&] { ++events; });
  ASSERT_TRUE(watch.has_value()) << watch.error().reason;
  // The watch selects the events on the pump thread: a first activation may
  // come before it does.
  ASSERT_TRUE(waitUntil([&] {
    forceScreenSaver(XCB_SCREEN_SAVER_ACTIVE);
    forceScreenSaver(XCB_SCREEN_SAVER_RESET);
    return waitUntil([&] { return events > 0; }, 200ms);
  }));
  const int before = events;
  forceScreenSaver(XCB_SCREEN_SAVER_ACTIVE);
  EXPECT_TRUE(waitUntil([&] { return events > before; }));

  watch->reset();
  const int after = events;
  forceScreenSaver(XCB_SCREEN_SAVER_RESET);
  forceScreenSaver(XCB_SCREEN_SAVER_ACTIVE);
  EXPECT_FALSE(waitUntil([&] { return events > after; }, 400ms));
}

}  // namespace
}  // namespace quandrel::platform
