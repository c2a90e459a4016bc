#include "platform/linux/platform_linux.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

using Backend = LinuxPlatform::Backend;

TEST(LinuxPlatform, EnvironmentChoosesEachServicesBackend) {
  struct Case {
    std::map<std::string, std::string> environment;
    Backend serviceDiscovery, networkPath, hostInfo;
  };
  const Case cases[] = {
      {{}, Backend::native, Backend::native, Backend::native},
      {{{"QUANDREL_PLATFORM_SERVICE_DISCOVERY", "fake"}, {"QUANDREL_PLATFORM_HOST_INFO", "none"}},
       Backend::fake, Backend::native, Backend::none},
      {{{"QUANDREL_PLATFORM_SERVICE_DISCOVERY", "avahi"},
        {"QUANDREL_PLATFORM_NETWORK_PATH", "fake"},
        {"QUANDREL_PLATFORM_HOST_INFO", "posix"}},
       Backend::native, Backend::fake, Backend::fallback},
      {{{"QUANDREL_PLATFORM_HOST_INFO", "hostnamed"}}, Backend::native, Backend::native, Backend::native},
      // Only a service that has a fallback takes its name.
      {{{"QUANDREL_PLATFORM_NETWORK_PATH", "posix"}}, Backend::native, Backend::native, Backend::native},
      // Unknown or empty values leave the default.
      {{{"QUANDREL_PLATFORM_NETWORK_PATH", "netlink2"}, {"QUANDREL_PLATFORM_HOST_INFO", ""}},
       Backend::native, Backend::native, Backend::native},
  };
  for (const auto& c : cases) {
    const auto choices = LinuxPlatform::choicesFromEnvironment([&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(choices.serviceDiscovery, c.serviceDiscovery);
    EXPECT_EQ(choices.networkPath, c.networkPath);
    EXPECT_EQ(choices.hostInfo, c.hostInfo);
  }
}

TEST(LinuxPlatform, OverriddenServicesAreFakesOrUnavailable) {
  LinuxPlatform platform({.serviceDiscovery = Backend::fake, .networkPath = Backend::none, .hostInfo = Backend::fake});
  DrainableMainQueue queue;
  auto discovery = platform.createServiceDiscovery(queue);
  ASSERT_TRUE(discovery);
  auto published = (*discovery)->publish("_quandrel._tcp", "ABC", 1);
  EXPECT_EQ(platform.fakes().serviceDiscovery().publications().size(), 1u);

  auto path = platform.createNetworkPath(queue);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, PlatformError::Code::unavailable);

  platform.fakes().hostInfo().setComputerName("Fake Desk");
  EXPECT_EQ((*platform.createHostInfo())->computerName(), "Fake Desk");
}

TEST(LinuxPlatform, PosixHostInfoReadsTheKernelReleaseAndHostName) {
  LinuxPlatform platform({.hostInfo = Backend::fallback});
  auto host = platform.createHostInfo();
  ASSERT_TRUE(host);
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ((*host)->kernelRelease(), names.release);
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ((*host)->computerName(), name);
}

}  // namespace
}  // namespace quandrel::platform
