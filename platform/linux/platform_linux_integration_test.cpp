#include "platform/linux/platform_linux.h"

#include <stdlib.h>

#include <optional>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"
#include "platform/linux/testing/x_display_test.h"
#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

TEST(LinuxPlatform, NetworkPathReportsOnTheGivenQueue) {
  LinuxPlatform platform;
  DrainableMainQueue queue;
  auto path = platform.createNetworkPath(queue);
  ASSERT_TRUE(path);
  std::optional<NetworkPathUpdate> report;
  auto watch = (*path)->watch([&](const NetworkPathUpdate& update) {
    EXPECT_TRUE(queue.isCurrent());
    report = update;
  });
  ASSERT_TRUE(watch) << watch.error().reason;
  // The first report follows soon after the watch starts.
  for (int i = 0; i < 100 && !report; ++i) queue.waitAndDrain(0.1);
  EXPECT_TRUE(report);
}

using LinuxPlatformOnPrivateBus = testing::PrivateBusTest;

TEST_F(LinuxPlatformOnPrivateBus, HostInfoNamesTheComputerAfterHostnamedOnTheSystemBus) {
  auto hostnamed = testing::startMockHostnamed(address(), folder() / "hostnamed.log", "Study Desk");
  const char* before = ::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address().c_str(), 1);
  {
    LinuxPlatform platform;
    auto host = platform.createHostInfo();
    ASSERT_TRUE(host);
    // The first answer may come after the backend's short wait on a loaded
    // machine; it is taken up when it comes.
    EXPECT_TRUE(testing::waitUntil([&] { return (*host)->computerName() == "Study Desk"; }));
  }
  if (saved) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

using LinuxPlatformOnXDisplay = testing::XDisplayTest;

TEST_F(LinuxPlatformOnXDisplay, InputServicesRunOnTheDisplayAndReportOnTheGivenQueue) {
  using namespace std::string_view_literals;
  LinuxPlatform platform({.display = displayName()});
  DrainableMainQueue queue;
  auto poster = platform.createEventPoster();
  auto cursor = platform.createCursorControl();
  auto probe = platform.createPermissionProbe();
  ASSERT_TRUE(poster && cursor && probe);
  EXPECT_TRUE((*probe)->isTrusted());
  ASSERT_TRUE((*cursor)->warp({40, 30}));
  EXPECT_EQ((*cursor)->location(), (NativePoint{40, 30}));
  EXPECT_FALSE((*platform.createHotKeyPreferences())->symbolicHotKeys().has_value());

  auto sources = platform.createInputSources(queue);
  ASSERT_TRUE(sources);
  EXPECT_EQ((*sources)->currentID(), "xkb:us");
  bool changed = false;
  auto watch = (*sources)->watchCurrent([&] {
    EXPECT_TRUE(queue.isCurrent());
    changed = true;
  });
  ASSERT_TRUE(watch);
  // Another program names other layouts for the display.
  testing::XClient other(displayName());
  other.setRootProperty("_XKB_RULES_NAMES", "evdev\0pc105\0fr\0"sv);
  for (int i = 0; i < 100 && !changed; ++i) queue.waitAndDrain(0.1);
  EXPECT_TRUE(changed);
  EXPECT_EQ((*sources)->currentID(), "xkb:fr");

  auto capture = platform.createKeyboardCapture(queue);
  ASSERT_TRUE(capture);
  std::optional<KeyboardCapture::GrabOutcome> outcome;
  auto grab = (*capture)->grab({[&](KeyboardCapture::GrabOutcome o) {
                                  EXPECT_TRUE(queue.isCurrent());
                                  outcome = o;
                                },
                                nullptr, nullptr});
  ASSERT_TRUE(grab);
  for (int i = 0; i < 100 && !outcome; ++i) queue.waitAndDrain(0.1);
  EXPECT_EQ(outcome, KeyboardCapture::GrabOutcome::grabbed);
}

TEST_F(LinuxPlatformOnXDisplay, CursorPicturesAndTheFocusAnchorWorkOnTheDisplay) {
  LinuxPlatform platform({.display = displayName()});
  auto source = platform.createCursorShapeSource();
  ASSERT_TRUE(source) << source.error().reason;
  const auto sample = (*source)->current();
  ASSERT_TRUE(sample.has_value());
  EXPECT_GT(sample->width, 0);
  EXPECT_TRUE(sample->png(48000).has_value());

  auto anchor = platform.createFocusAnchor();
  ASSERT_TRUE(anchor) << anchor.error().reason;
  ASSERT_TRUE((*anchor)->acquire());
  const auto holder = (*anchor)->focused();
  ASSERT_TRUE(holder.has_value());
  EXPECT_TRUE((*anchor)->isOwn(*holder));
  (*anchor)->release();
  EXPECT_EQ((*anchor)->focused(), std::nullopt);
}

// DISPLAY names the test's own display while it runs.
class LinuxPlatformOnDisplay : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (const char* before = ::getenv("DISPLAY")) saved_ = before;
    ::setenv("DISPLAY", displayName().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    XDisplayTest::TearDown();
  }

private:
  std::optional<std::string> saved_;
};

TEST_F(LinuxPlatformOnDisplay, EveryPasteboardMadeIsTheOneClipboardOfTheDisplay) {
  LinuxPlatform platform;
  auto first = platform.createPasteboard();
  auto second = platform.createPasteboard();
  ASSERT_TRUE(first) << first.error().reason;
  ASSERT_TRUE(second);
  const Bytes text = {'h', 'i'};
  ASSERT_TRUE((*first)->write({{{std::string(pasteboard_type::kPlainText), text}}}));
  EXPECT_EQ((*second)->changeCount(), (*first)->changeCount());
  EXPECT_EQ((*second)->data(0, pasteboard_type::kPlainText, 10).data, text);
  EXPECT_EQ((*second)->name(), (*first)->name());
}

}  // namespace
}  // namespace quandrel::platform
