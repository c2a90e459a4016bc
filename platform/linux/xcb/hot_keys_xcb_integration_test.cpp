#include "platform/linux/xcb/hot_keys_xcb.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/x_keycodes_test_support.h"
#include "platform/native_event.h"

// Desktop hot keys as other programs on the display see them: a chord typed
// through XTEST by a second client reaches its registration (also with caps
// lock or num lock on), a chord held by one client is refused to the other,
// and a chord given back is free again.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;
using F = ModifierFlag;
using V = VirtualKey;
using Transition = HotKeys::Transition;

class Transitions {
public:
  HotKeys::Handler handler() {
    return [this](Transition transition) {
      std::lock_guard lock(mutex_);
      seen_.push_back(transition);
    };
  }
  std::vector<Transition> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

private:
  std::mutex mutex_;
  std::vector<Transition> seen_;
};

class HotKeysXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    typist_.emplace(displayName());
    ASSERT_TRUE(typist_->ok());
    auto keys = HotKeysXcb::make(displayName());
    ASSERT_TRUE(keys.has_value()) << keys.error().reason;
    keys_ = std::move(*keys);
  }
  void TearDown() override {
    keys_.reset();
    typist_.reset();
    XDisplayTest::TearDown();
  }

  void key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(typist_->get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    typist_->sync();
  }
  void tap(std::uint8_t keycode) {
    key(keycode, true);
    key(keycode, false);
  }
  // Ctrl+Alt+<keycode>: command and option.
  void chord(std::uint8_t keycode) {
    key(kXControlL, true);
    key(kXAltL, true);
    tap(keycode);
    key(kXAltL, false);
    key(kXControlL, false);
  }
  // Another client's passive grab of Ctrl+Alt+<keycode>; true when granted.
  static bool grabByOther(XClient& other, std::uint8_t keycode) {
    auto* error = xcb_request_check(
        other.get(), xcb_grab_key_checked(other.get(), 0, other.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = error == nullptr;
    std::free(error);
    return granted;
  }

  std::optional<XClient> typist_;
  std::unique_ptr<HotKeysXcb> keys_;
};

TEST_F(HotKeysXcbTest, AChordReportsItsPressAndReleaseWhateverTheLocks) {
  Transitions seen;
  auto registration = keys_->registerHotKey(V::kA, F::kCommand | F::kOption, seen.handler());
  ASSERT_TRUE(registration.has_value()) << registration.error().reason;
  chord(kXA);
  ASSERT_TRUE(waitUntil([&] { return seen.seen().size() == 2; }));
  EXPECT_EQ(seen.seen(), (std::vector<Transition>{Transition::pressed, Transition::released}));

  tap(kXNumLock);
  tap(kXCapsLock);
  chord(kXA);
  ASSERT_TRUE(waitUntil([&] { return seen.seen().size() == 4; }));
  tap(kXCapsLock);
  tap(kXNumLock);

  // Other chords, and the key without its modifiers, are not this one.
  tap(kXA);
  chord(kXB);
  typist_->sync();
  EXPECT_FALSE(waitUntil([&] { return seen.seen().size() > 4; }, std::chrono::milliseconds(300)));
}

TEST_F(HotKeysXcbTest, AHeldChordRepeatsPressesAndReleasesOnce) {
  Transitions seen;
  auto registration = keys_->registerHotKey(V::kA, F::kCommand | F::kOption, seen.handler());
  ASSERT_TRUE(registration.has_value());
  key(kXControlL, true);
  key(kXAltL, true);
  key(kXA, true);
  // The server repeats the held key after its repeat delay.
  const bool repeated = waitUntil([&] { return seen.seen().size() >= 3; });
  key(kXA, false);
  key(kXAltL, false);
  key(kXControlL, false);
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(waitUntil([&] { return !seen.seen().empty() && seen.seen().back() == Transition::released; }));
  const auto all = seen.seen();
  EXPECT_EQ(std::count(all.begin(), all.end(), Transition::released), 1);
}

TEST_F(HotKeysXcbTest, AChordHeldByOneClientIsRefusedToTheOther) {
  XClient other(displayName());
  ASSERT_TRUE(grabByOther(other, kXB));
  Transitions seen;
  auto refused = keys_->registerHotKey(V::kB, F::kCommand | F::kOption, seen.handler());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, PlatformError::Code::failed);

  auto registration = keys_->registerHotKey(V::kA, F::kCommand | F::kOption, seen.handler());
  ASSERT_TRUE(registration.has_value());
  EXPECT_FALSE(grabByOther(other, kXA));
  // Given back, the chord is free for the other client.
  registration->reset();
  EXPECT_TRUE(grabByOther(other, kXA));
}

TEST_F(HotKeysXcbTest, AKeyWithoutAnXKeyIsUnavailable) {
  Transitions seen;
  auto refused = keys_->registerHotKey(V::kFunction, F::kCommand, seen.handler());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, PlatformError::Code::unavailable);
}

}  // namespace
}  // namespace quandrel::platform
