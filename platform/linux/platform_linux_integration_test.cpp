#include "platform/linux/platform_linux.h"

#include <stdlib.h>

#include <optional>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"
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

}  // namespace
}  // namespace quandrel::platform
