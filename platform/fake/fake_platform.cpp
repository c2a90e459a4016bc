#include "platform/fake/fake_platform.h"

#include <utility>

#include "platform/queued_services.h"

namespace quandrel::platform {

namespace {

// Answers from the shared fake, so that knobs set later are seen.
class SharedHostInfo final : public HostInfo {
public:
  explicit SharedHostInfo(std::shared_ptr<const HostInfo> fake) : fake_(std::move(fake)) {}
  std::string computerName() const override { return fake_->computerName(); }
  std::string kernelRelease() const override { return fake_->kernelRelease(); }

private:
  std::shared_ptr<const HostInfo> fake_;
};

}  // namespace

Created<ServiceDiscovery> FakePlatform::createServiceDiscovery(Executor& queue) {
  if (auto error = take(Service::serviceDiscovery)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedServiceDiscovery>(serviceDiscovery_, queue);
}

Created<NetworkPath> FakePlatform::createNetworkPath(Executor& queue) {
  if (auto error = take(Service::networkPath)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedNetworkPath>(networkPath_, queue);
}

Created<HostInfo> FakePlatform::createHostInfo() {
  if (auto error = take(Service::hostInfo)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedHostInfo>(hostInfo_);
}

void FakePlatform::failCreation(Service service, std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failures_[static_cast<int>(service)] = std::move(error);
}

int FakePlatform::creationCount(Service service) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<int>(service)];
}

std::optional<PlatformError> FakePlatform::take(Service service) {
  std::lock_guard lock(mutex_);
  ++counts_[static_cast<int>(service)];
  return failures_[static_cast<int>(service)];
}

}  // namespace quandrel::platform
