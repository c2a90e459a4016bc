#include "engine/video/screen_capture_preparation.h"

#include <gtest/gtest.h>

#include "engine/video/testing/fake_capture_encoders.h"
#include "platform/fake/fake_screen_capture.h"
#include "runtime/main_queue.h"

// Preparation ahead of view requests on a fake capture service: tokens keep
// late answers harmless and only the selected profile's encoder is parked.

namespace quandrel {
namespace {

using platform::FakeScreenCapture;

class ScreenCapturePreparationTest : public ::testing::Test {
protected:
  void SetUp() override {
    capture_.setContent({.displays = {platform::CaptureDisplay{.id = 7, .pointWidth = 1280, .pointHeight = 800,
                                                               .pixelWidth = 2560, .pixelHeight = 1600}},
                         .mainDisplay = 7});
  }

  std::vector<std::string> parkedKeys() {
    std::vector<std::string> keys;
    for (const auto& [key, encoder] : encoders_.parked) keys.push_back(key);
    return keys;
  }

  DrainableMainQueue queue_;
  FakeScreenCapture capture_{queue_};
  testing::FakeCaptureEncoders encoders_;
  std::shared_ptr<ScreenCapturePreparation> preparation_ =
      std::make_shared<ScreenCapturePreparation>(capture_, encoders_);
  const RemoteCaptureProfile saver_{RemoteViewQuality::dataSaver};
  const RemoteCaptureProfile best_{RemoteViewQuality::best};
};

TEST_F(ScreenCapturePreparationTest, KeepsTheMainDisplayAndParksAnEncoderForTheSelectedProfile) {
  EXPECT_FALSE(preparation_->preparedDisplay());
  preparation_->requestProfile(saver_, Uuid::random());
  preparation_->setEnabled(true);
  queue_.drain();
  ASSERT_TRUE(preparation_->preparedDisplay());
  EXPECT_EQ(preparation_->preparedDisplay()->id, 7u);
  EXPECT_TRUE(preparation_->state().prepared);
  EXPECT_EQ(parkedKeys(), (std::vector<std::string>{"hevc:1280:800:30:4000000"}))
      << "the native 2560 pixels scaled to the profile's width";

  preparation_->setEnabled(true);
  queue_.drain();
  EXPECT_EQ(capture_.contentRequestCount(), 1) << "already prepared";

  preparation_->setEnabled(false);
  EXPECT_FALSE(preparation_->preparedDisplay());
  EXPECT_FALSE(encoders_.enabled);
}

TEST_F(ScreenCapturePreparationTest, NothingIsPreparedWithoutPermission) {
  capture_.setPermission(false);
  preparation_->setEnabled(true);
  queue_.drain();
  EXPECT_EQ(capture_.contentRequestCount(), 0);
  EXPECT_FALSE(preparation_->preparedDisplay());
  EXPECT_FALSE(encoders_.enabled);
}

TEST_F(ScreenCapturePreparationTest, SelectionChangingDuringAPreparationStartsANewOne) {
  preparation_->setEnabled(true);
  queue_.drain();
  capture_.holdContent(true);
  preparation_->requestProfile(saver_, Uuid::random());
  preparation_->requestProfile(best_, Uuid::random());
  EXPECT_EQ(capture_.contentRequestCount(), 2) << "the second request waits for the one in flight";
  capture_.holdContent(false);
  capture_.releaseContent();
  queue_.drain();
  ASSERT_EQ(encoders_.made.size(), 2u);
  EXPECT_TRUE(encoders_.made[0]->invalidated) << "made for a selection that changed";
  EXPECT_EQ(parkedKeys(), (std::vector<std::string>{"hevc:2560:1600:120:60000000"}));
  EXPECT_TRUE(preparation_->state().prepared);
}

TEST_F(ScreenCapturePreparationTest, SleepDuringAPreparationLeavesItWithoutEffect) {
  preparation_->requestProfile(saver_, Uuid::random());
  capture_.holdContent(true);
  preparation_->setEnabled(true);
  preparation_->willSleep();
  capture_.releaseContent();
  queue_.drain();
  EXPECT_FALSE(preparation_->preparedDisplay());
  EXPECT_TRUE(parkedKeys().empty());
  EXPECT_FALSE(preparation_->state().prepared);
}

TEST_F(ScreenCapturePreparationTest, WakeDuringAPreparationMakesTheCacheRefuseItsEncoder) {
  preparation_->requestProfile(saver_, Uuid::random());
  capture_.holdContent(true);
  preparation_->setEnabled(true);
  preparation_->systemChanged();
  capture_.releaseContent();
  queue_.drain();
  EXPECT_TRUE(preparation_->state().prepared);
  EXPECT_TRUE(parkedKeys().empty()) << "the generation moved on";
  ASSERT_FALSE(encoders_.made.empty());
  EXPECT_TRUE(encoders_.made[0]->invalidated);
}

TEST_F(ScreenCapturePreparationTest, WithdrawingTheLastProfileDropsParkedEncoders) {
  const Uuid peer = Uuid::random();
  preparation_->requestProfile(saver_, peer);
  preparation_->setEnabled(true);
  queue_.drain();
  ASSERT_EQ(parkedKeys().size(), 1u);
  preparation_->requestProfile(std::nullopt, peer);
  queue_.drain();
  EXPECT_TRUE(parkedKeys().empty());
  EXPECT_TRUE(preparation_->preparedDisplay()) << "the display stays prepared";
}

TEST_F(ScreenCapturePreparationTest, SleepingOrInactiveDisplayIsNotHandedOut) {
  for (const auto& [active, asleep] : {std::pair{false, false}, std::pair{true, true}}) {
    capture_.setContent({.displays = {platform::CaptureDisplay{.id = 7, .pointWidth = 1280, .pointHeight = 800,
                                                               .pixelWidth = 1280, .pixelHeight = 800,
                                                               .active = active, .asleep = asleep}},
                         .mainDisplay = 7});
    preparation_->systemChanged();
    preparation_->setEnabled(true);
    queue_.drain();
    EXPECT_FALSE(preparation_->preparedDisplay());
  }
}

}  // namespace
}  // namespace quandrel
