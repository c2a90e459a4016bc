#include "platform/linux/xcb/keyboard_capture_xcb.h"

#include <xcb/xtest.h>

#include <mutex>

#include <gtest/gtest.h>

#include "platform/linux/testing/xi_observer.h"
#include "platform/linux/xcb/x_keycodes_test_support.h"

// The keyboard grab as other programs on the display see it: keys typed
// through XTEST by a second client reach the grab and nobody else, the
// emergency chord and the grab's end give the keyboard back, and a grab held
// by another program reads as secure input.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;
using testing::XiObserver;
using F = ModifierFlag;
using V = VirtualKey;
using Field = NativeEventField;
using Outcome = KeyboardCapture::GrabOutcome;

// What a grab's handlers were told, read from the test thread.
class CaptureRecord {
public:
  KeyboardCapture::Handlers handlers() {
    return {[this](Outcome outcome) {
              std::lock_guard lock(mutex_);
              outcome_ = outcome;
            },
            [this](const NativeEvent& event) {
              std::lock_guard lock(mutex_);
              keys_.push_back(event);
            },
            [this] {
              std::lock_guard lock(mutex_);
              ++lost_;
            }};
  }
  std::optional<Outcome> outcome() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }
  std::vector<NativeEvent> keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  int lost() {
    std::lock_guard lock(mutex_);
    return lost_;
  }

private:
  std::mutex mutex_;
  std::optional<Outcome> outcome_;
  std::vector<NativeEvent> keys_;
  int lost_ = 0;
};

class KeyboardCaptureXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    typist_.emplace(displayName());
    observer_.emplace(displayName());
    ASSERT_TRUE(typist_->ok() && observer_->ok());
    auto capture = KeyboardCaptureXcb::make(displayName());
    ASSERT_TRUE(capture.has_value()) << capture.error().reason;
    capture_ = std::move(*capture);
  }
  void TearDown() override {
    capture_.reset();
    observer_.reset();
    typist_.reset();
    XDisplayTest::TearDown();
  }

  // The second client types through XTEST.
  void key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(typist_->get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    typist_->sync();
  }
  void tap(std::uint8_t keycode) {
    key(keycode, true);
    key(keycode, false);
  }
  std::unique_ptr<KeyboardCapture::Grab> grabbed(CaptureRecord& record) {
    auto grab = capture_->grab(record.handlers());
    EXPECT_TRUE(grab.has_value());
    EXPECT_TRUE(waitUntil([&] { return record.outcome().has_value(); }));
    EXPECT_EQ(record.outcome(), Outcome::grabbed);
    return grab ? std::move(*grab) : nullptr;
  }
  // The observer sees the key typed now, so nobody holds the keyboard.
  bool othersSeeKeys() {
    observer_->clear();
    tap(kXA);
    return !observer_->waitFor(2, {XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE}).empty();
  }

  std::optional<XClient> typist_;
  std::optional<XiObserver> observer_;
  std::unique_ptr<KeyboardCaptureXcb> capture_;
};

TEST_F(KeyboardCaptureXcbTest, TheGrabTakesEveryKeyAndEndingItGivesTheKeyboardBack) {
  CaptureRecord record;
  auto grab = grabbed(record);
  EXPECT_FALSE(capture_->secureInputActive());
  // One grab at a time.
  CaptureRecord second;
  EXPECT_FALSE(capture_->grab(second.handlers()).has_value());

  key(kXShiftL, true);
  tap(kXA);
  key(kXShiftL, false);
  ASSERT_TRUE(waitUntil([&] { return record.keys().size() == 4; }));
  const auto keys = record.keys();
  EXPECT_EQ(keys[0].type, NativeEvent::kFlagsChanged);
  EXPECT_EQ(keys[0].flags, F::kShift | F::kDeviceLeftShift);
  EXPECT_EQ(keys[1].type, NativeEvent::kKeyDown);
  EXPECT_EQ(keys[1].integerValue(Field::keyboardKeycode), V::kA);
  EXPECT_EQ(keys[1].flags, F::kShift | F::kDeviceLeftShift);
  EXPECT_EQ(keys[2].type, NativeEvent::kKeyUp);
  EXPECT_EQ(keys[3].flags, 0u);
  for (const auto& event : keys) EXPECT_EQ(event.integerValue(Field::sourceUserData), NativeEvent::kInjectedTag);
  // Nobody else saw them.
  EXPECT_TRUE(observer_->only({XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE}).empty());

  grab.reset();
  EXPECT_TRUE(othersSeeKeys());
  EXPECT_EQ(record.lost(), 0);
  EXPECT_EQ(record.keys().size(), 4u);
  // Released, the next grab may come.
  CaptureRecord next;
  EXPECT_TRUE(grabbed(next) != nullptr);
}

TEST_F(KeyboardCaptureXcbTest, TheEmergencyChordEndsTheGrab) {
  CaptureRecord record;
  auto grab = grabbed(record);
  for (auto modifier : {kXSuperL, kXAltL, kXControlL}) key(modifier, true);
  key(kXEscape, true);
  ASSERT_TRUE(waitUntil([&] { return record.lost() == 1; }));
  const auto keys = record.keys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys.back().integerValue(Field::keyboardKeycode), V::kEscape);
  EXPECT_EQ(keys.back().flags & (F::kControl | F::kOption | F::kCommand), F::kControl | F::kOption | F::kCommand);

  key(kXEscape, false);
  for (auto modifier : {kXSuperL, kXAltL, kXControlL}) key(modifier, false);
  EXPECT_TRUE(othersSeeKeys());
  EXPECT_EQ(record.keys().size(), 4u);
  EXPECT_EQ(record.lost(), 1);
}

TEST_F(KeyboardCaptureXcbTest, AnotherProgramsGrabIsSecureInput) {
  XClient locker(displayName());
  auto* held = xcb_grab_keyboard_reply(locker.get(),
                                       xcb_grab_keyboard(locker.get(), 0, locker.root(), XCB_CURRENT_TIME,
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                       nullptr);
  ASSERT_TRUE(held != nullptr && held->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(held);
  EXPECT_TRUE(capture_->secureInputActive());
  CaptureRecord record;
  auto grab = capture_->grab(record.handlers());
  ASSERT_TRUE(grab.has_value());
  ASSERT_TRUE(waitUntil([&] { return record.outcome().has_value(); }));
  EXPECT_EQ(record.outcome(), Outcome::secureInput);
  grab->reset();

  xcb_ungrab_keyboard(locker.get(), XCB_CURRENT_TIME);
  locker.sync();
  EXPECT_FALSE(capture_->secureInputActive());
  // The probe's own momentary grab left the keyboard to everyone.
  EXPECT_TRUE(othersSeeKeys());
}

TEST_F(KeyboardCaptureXcbTest, KeyStateReadsTheKeysDownAndTheDisplaysLossEndsTheGrab) {
  key(kXShiftL, true);
  key(kXA, true);
  EXPECT_EQ(capture_->keyState(), (KeyboardCapture::KeyState{F::kShift | F::kDeviceLeftShift, {V::kA, V::kShift}}));
  key(kXA, false);
  key(kXShiftL, false);
  EXPECT_EQ(capture_->keyState(), KeyboardCapture::KeyState{});

  CaptureRecord record;
  auto grab = grabbed(record);
  typist_.reset();
  observer_.reset();
  display().end();
  ASSERT_TRUE(waitUntil([&] { return record.lost() == 1; }));
  EXPECT_FALSE(capture_->keyState().has_value());
  EXPECT_FALSE(capture_->secureInputActive());
  grab.reset();
}

}  // namespace
}  // namespace quandrel::platform
