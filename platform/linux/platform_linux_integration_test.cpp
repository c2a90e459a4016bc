#include "platform/linux/platform_linux.h"

#include <optional>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quandrel::platform
