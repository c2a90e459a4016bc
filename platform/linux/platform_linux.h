#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace quandrel::platform {

// The Platform of the program on Linux; the only place that chooses
// backends. Each service's backend is the Linux one unless overridden (see
// `Choices`); a backend that cannot be had is logged with its reason and its
// service's creation returns that error.
//
// Backends are shared: every ServiceDiscovery made uses one Avahi client for
// as long as any of them lives (a new one is connected when none does), and
// every NetworkPath one netlink backend; each service made wraps it in the
// queue decorator for the executor it was made for. Every HostInfo made
// reads hostnamed over the one system bus connection of the sd-bus core;
// its creation waits up to half a second for hostnamed's first answer.
class LinuxPlatform final : public Platform {
public:
  // Which backend serves a service.
  enum class Backend {
    native,    // this platform's own backend (avahi, netlink, hostnamed)
    fallback,  // the plainer backend where the service has one (posix host info)
    fake,      // the in-memory fake of FakePlatform
    none,      // none: creation reports the service unavailable
  };
  struct Choices {
    Backend serviceDiscovery = Backend::native;
    Backend networkPath = Backend::native;
    Backend hostInfo = Backend::native;
  };

  // The choices the environment names (see platform_linux.cpp); unknown
  // values are logged and leave the default. `getenv` reads one variable.
  static Choices choicesFromEnvironment(const std::function<const char*(const char*)>& getenv);

  LinuxPlatform();
  explicit LinuxPlatform(Choices choices);

  Created<ServiceDiscovery> createServiceDiscovery(Executor& queue) override;
  Created<NetworkPath> createNetworkPath(Executor& queue) override;
  Created<HostInfo> createHostInfo() override;

  // The fakes behind services whose choice is `fake`.
  FakePlatform& fakes() { return fakes_; }

private:
  Created<ServiceDiscovery> avahiServiceDiscovery(Executor& queue);

  const Choices choices_;
  FakePlatform fakes_;
  std::mutex mutex_;
  std::weak_ptr<ServiceDiscovery> avahi_;
  std::shared_ptr<NetworkPath> netlink_;
};

// The program's one entry point to the platform: FakePlatform when
// QUANDREL_PLATFORM is "fake", else a LinuxPlatform with the per-service
// choices of the environment.
std::unique_ptr<Platform> makePlatform();

}  // namespace quandrel::platform
