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
