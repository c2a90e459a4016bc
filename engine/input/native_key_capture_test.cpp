#include "engine/input/native_key_capture.h"

#include <gtest/gtest.h>

#include "engine/wire/records/native_input_codec.h"
#include "platform/fake/fake_keyboard_capture.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using platform::KeyboardCapture;
using platform::NativeEvent;
using platform::NativeEventField;

NativeEvent keyEvent(std::uint32_t type, std::uint16_t code, std::uint64_t flags = 0) {
  NativeEvent event(type);
  event.setIntegerValue(NativeEventField::keyboardKeycode, code);
  event.flags = flags;
  event.location = {300, 400};
  return event;
}

class KeyCaptureTest : public ::testing::Test {
public:
  std::shared_ptr<NativeKeyCapture> make() {
    auto made = NativeKeyCapture::make({capture, permissions, clock, queue});
    made->onPacket = [this](const InputPacket& packet) { packets.push_back(packet); };
    made->onStopped = [this] { ++stopped; };
    return made;
  }
  std::optional<bool> start(NativeKeyCapture& made) {
    std::optional<bool> result;
    made.start([&result](bool started) { result = started; });
    queue.drain();
    return result;
  }
  void advance(double seconds) {
    clock.advance(seconds);
    queue.drain();
  }

  platform::FakeKeyboardCapture capture;
  platform::FakePermissionProbe permissions;
  ManualScheduler clock;
  DrainableMainQueue queue;
  std::vector<InputPacket> packets;
  int stopped = 0;
};

TEST_F(KeyCaptureTest, RefusesToStartWhileTheKeyboardIsBusyOrUntrusted) {
  struct Case {
    const char* name;
    std::function<void(KeyCaptureTest&)> arrange;
  };
  const Case cases[] = {
      {"shift held", [](auto& t) { t.capture.setKeyState(KeyboardCapture::KeyState{.flags = 0x20000}); }},
      {"a key down", [](auto& t) { t.capture.setKeyState(KeyboardCapture::KeyState{.keysDown = {0}}); }},
      {"a key without code down",
       [](auto& t) { t.capture.setKeyState(KeyboardCapture::KeyState{.otherKeyDown = true}); }},
      {"state unreadable", [](auto& t) { t.capture.setKeyState(std::nullopt); }},
      {"secure input", [](auto& t) { t.capture.setSecureInput(true); }},
      {"not trusted", [](auto& t) { t.permissions.setTrusted(false); }},
      {"grab refused", [](auto& t) { t.capture.setGrabOutcome(KeyboardCapture::GrabOutcome::failed); }},
      {"grab impossible",
       [](auto& t) { t.capture.failGrabs(platform::PlatformError{platform::PlatformError::Code::unavailable, ""}); }},
  };
  for (const auto& c : cases) {
    capture.setKeyState(KeyboardCapture::KeyState{});
    capture.setSecureInput(false);
    capture.setGrabOutcome(KeyboardCapture::GrabOutcome::grabbed);
    capture.failGrabs(std::nullopt);
    permissions.setAll(true);
    c.arrange(*this);
    auto made = make();
    EXPECT_EQ(start(*made), false) << c.name;
    EXPECT_EQ(capture.heldCount(), 0) << c.name;
  }
  EXPECT_EQ(stopped, 0);
}

TEST_F(KeyCaptureTest, ReportsKeysAtTheOriginAndIgnoresTaggedOnes) {
  auto made = make();
  ASSERT_EQ(start(*made), true);
  capture.type(keyEvent(NativeEvent::kKeyDown, 4, 0x20000 | 0x2));
  auto tagged = keyEvent(NativeEvent::kKeyDown, 5);
  tagged.setIntegerValue(NativeEventField::sourceUserData, NativeEvent::kInjectedTag);
  capture.type(tagged);
  capture.type(keyEvent(NativeEvent::kKeyDown, NativeKeyCapture::kEscapeKey, 0xC0000));  // control+option only: reported
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].key, 4);
  EXPECT_EQ(packets[0].flags, 0x20000u | 0x2);
  EXPECT_EQ(packets[0].x, 0);
  EXPECT_EQ(packets[0].y, 0);
  // A used object never starts again.
  made->stop();
  queue.drain();
  EXPECT_EQ(start(*made), false);
}

TEST_F(KeyCaptureTest, TheEmergencyChordEndsTheCapture) {
  auto made = make();
  ASSERT_EQ(start(*made), true);
  capture.type(keyEvent(NativeEvent::kKeyDown, NativeKeyCapture::kEscapeKey, 0x1C0000 | 0x20000));
  queue.drain();
  EXPECT_TRUE(packets.empty());
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(capture.heldCount(), 0);
}

TEST_F(KeyCaptureTest, EndsAfterThirtySecondsOnSecureInputLostTrustOrALostGrab) {
  const std::function<void(KeyCaptureTest&)> endings[] = {
      [](auto& t) { t.advance(NativeKeyCapture::kLifetime); },
      [](auto& t) {
        t.capture.setSecureInput(true);
        t.advance(NativeKeyCapture::kWatchdogInterval);
      },
      [](auto& t) {
        t.permissions.setTrusted(false);
        t.advance(NativeKeyCapture::kTrustCheckInterval);
      },
      [](auto& t) {
        t.capture.loseGrabs();
        t.queue.drain();
      },
  };
  for (std::size_t i = 0; i < std::size(endings); ++i) {
    stopped = 0;
    permissions.setAll(true);
    capture.setSecureInput(false);
    auto made = make();
    ASSERT_EQ(start(*made), true) << i;
    endings[i](*this);
    EXPECT_EQ(stopped, 1) << i;
    EXPECT_EQ(capture.heldCount(), 0) << i;
  }
}

TEST_F(KeyCaptureTest, StoppingBeforeTheGrabStartedReportsFailureAndStillStops) {
  capture.deferStarts(true);
  auto made = make();
  std::optional<bool> result;
  made->start([&](bool started) { result = started; });
  made->stop();
  capture.finishStarts();
  queue.drain();
  EXPECT_EQ(result, false);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(capture.heldCount(), 0);
}

}  // namespace
}  // namespace quandrel
