#include "platform/linux/platform_linux.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/avahi/service_discovery_avahi.h"
#include "platform/linux/dbus/host_info_hostnamed.h"
#include "platform/linux/host_info_posix.h"
#include "platform/linux/netlink/network_path_netlink.h"
#include "platform/queued_services.h"
#include "runtime/logger.h"

// Environment:
//   QUANDREL_PLATFORM=fake                   every service is a fake (FakePlatform)
//   QUANDREL_PLATFORM=linux, or unset        the Linux backends, with these overrides:
//   QUANDREL_PLATFORM_SERVICE_DISCOVERY=avahi|fake|none
//   QUANDREL_PLATFORM_NETWORK_PATH=netlink|fake|none
//   QUANDREL_PLATFORM_HOST_INFO=hostnamed|posix|fake|none
// A service's variable is named after its interface in upper snake case; its
// value is the Linux backend's name, the name of its plainer fallback where
// it has one, "fake", or "none" (the service is then unavailable, as on a
// machine without it).

namespace quandrel::platform {

namespace {

constexpr const char* kPlatformVariable = "QUANDREL_PLATFORM";

const Logger& logger() {
  static const Logger instance("platform");
  return instance;
}

PlatformError skipped(std::string_view service, std::string_view backend, PlatformError error) {
  logger().notice("{} backend {} skipped: {}", {pub(service), pub(backend), pub(error.reason)});
  return error;
}

PlatformError switchedOff(std::string_view service, std::string_view variable) {
  return skipped(service, "(any)", PlatformError::unavailable(std::string(variable) + " is \"none\""));
}

struct ServiceVariable {
  const char* variable;
  const char* linuxName;
  LinuxPlatform::Backend LinuxPlatform::Choices::*choice;
  // The fallback backend's name, where the service has one.
  const char* fallbackName = nullptr;
};

constexpr ServiceVariable kServiceVariables[] = {
    {"QUANDREL_PLATFORM_SERVICE_DISCOVERY", "avahi", &LinuxPlatform::Choices::serviceDiscovery},
    {"QUANDREL_PLATFORM_NETWORK_PATH", "netlink", &LinuxPlatform::Choices::networkPath},
    {"QUANDREL_PLATFORM_HOST_INFO", "hostnamed", &LinuxPlatform::Choices::hostInfo, "posix"},
};

}  // namespace

LinuxPlatform::Choices LinuxPlatform::choicesFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  Choices choices;
  for (const auto& service : kServiceVariables) {
    const char* value = getenv(service.variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view text(value);
    if (text == service.linuxName) {
      choices.*service.choice = Backend::native;
    } else if (service.fallbackName != nullptr && text == service.fallbackName) {
      choices.*service.choice = Backend::fallback;
    } else if (text == "fake") {
      choices.*service.choice = Backend::fake;
    } else if (text == "none") {
      choices.*service.choice = Backend::none;
    } else {
      logger().error("{} names no backend; using {}", {pub(service.variable), pub(service.linuxName)});
    }
  }
  return choices;
}

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Choices{}) {}

LinuxPlatform::LinuxPlatform(Choices choices)
    : choices_(choices), netlink_(std::make_shared<NetworkPathNetlink>()) {}

Created<ServiceDiscovery> LinuxPlatform::createServiceDiscovery(Executor& queue) {
  switch (choices_.serviceDiscovery) {
    case Backend::fake:
      return fakes_.createServiceDiscovery(queue);
    case Backend::none:
      return std::unexpected(switchedOff("Service discovery", kServiceVariables[0].variable));
    case Backend::native:
    case Backend::fallback:
      break;
  }
  return avahiServiceDiscovery(queue);
}

Created<ServiceDiscovery> LinuxPlatform::avahiServiceDiscovery(Executor& queue) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<ServiceDiscovery> backend = avahi_.lock();
  if (!backend) {
    auto made = ServiceDiscoveryAvahi::make();
    if (!made) return std::unexpected(skipped("Service discovery", "avahi", made.error()));
    backend = std::shared_ptr<ServiceDiscovery>(std::move(*made));
    avahi_ = backend;
  }
  return std::make_unique<QueuedServiceDiscovery>(std::move(backend), queue);
}

Created<NetworkPath> LinuxPlatform::createNetworkPath(Executor& queue) {
  switch (choices_.networkPath) {
    case Backend::fake:
      return fakes_.createNetworkPath(queue);
    case Backend::none:
      return std::unexpected(switchedOff("Network path", kServiceVariables[1].variable));
    case Backend::native:
    case Backend::fallback:
      break;
  }
  return std::make_unique<QueuedNetworkPath>(netlink_, queue);
}

Created<HostInfo> LinuxPlatform::createHostInfo() {
  switch (choices_.hostInfo) {
    case Backend::fake:
      return fakes_.createHostInfo();
    case Backend::none:
      return std::unexpected(switchedOff("Host info", kServiceVariables[2].variable));
    case Backend::fallback:
      return std::make_unique<HostInfoPosix>();
    case Backend::native:
      break;
  }
  return HostInfoHostnamed::make(DbusConnection::shared(DbusBus::system), std::make_unique<HostInfoPosix>());
}

std::unique_ptr<Platform> makePlatform() {
  const char* platform = std::getenv(kPlatformVariable);
  if (platform != nullptr && std::string_view(platform) == "fake") {
    logger().notice("Using the fake platform ({}=fake)", {pub(kPlatformVariable)});
    return std::make_unique<FakePlatform>();
  }
  if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "linux") {
    logger().error("{} names no platform; using linux", {pub(kPlatformVariable)});
  }
  return std::make_unique<LinuxPlatform>(
      LinuxPlatform::choicesFromEnvironment([](const char* name) { return std::getenv(name); }));
}

}  // namespace quandrel::platform
