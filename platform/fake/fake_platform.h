#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/fake/fake_host_info.h"
#include "platform/fake/fake_network_path.h"
#include "platform/fake/fake_service_discovery.h"
#include "platform/platform.h"

namespace quandrel::platform {

// The Platform of tests (and of QUANDREL_PLATFORM=fake): every service is an
// in-memory fake that the test reaches through the accessors below. Services
// made for different executors share one fake of each kind, wrapped in the
// same queue decorators as the Linux backends, so callbacks a test plays
// (FakeServiceDiscovery::deliver, FakeNetworkPath::push) arrive posted to the
// executor each service was made for.
class FakePlatform final : public Platform {
public:
  enum class Service { serviceDiscovery, networkPath, hostInfo };

  Created<ServiceDiscovery> createServiceDiscovery(Executor& queue) override;
  Created<NetworkPath> createNetworkPath(Executor& queue) override;
  Created<HostInfo> createHostInfo() override;

  // Knob: while set, creating `service` fails with `error`.
  void failCreation(Service service, std::optional<PlatformError> error);
  // How many times `service` was asked for, failed requests included.
  int creationCount(Service service) const;

  FakeServiceDiscovery& serviceDiscovery() { return *serviceDiscovery_; }
  FakeNetworkPath& networkPath() { return *networkPath_; }
  FakeHostInfo& hostInfo() { return *hostInfo_; }

private:
  std::optional<PlatformError> take(Service service);

  mutable std::mutex mutex_;
  std::optional<PlatformError> failures_[3];
  int counts_[3] = {};
  std::shared_ptr<FakeServiceDiscovery> serviceDiscovery_ = std::make_shared<FakeServiceDiscovery>();
  std::shared_ptr<FakeNetworkPath> networkPath_ = std::make_shared<FakeNetworkPath>();
  std::shared_ptr<FakeHostInfo> hostInfo_ = std::make_shared<FakeHostInfo>();
};

}  // namespace quandrel::platform
