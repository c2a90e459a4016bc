#include "platform/fake/fake_service_discovery.h"

#include <functional>

namespace quandrel::platform {

class FakeServiceDiscovery::FakeHandle final : public ServiceDiscovery::Handle {
public:
  FakeHandle(std::weak_ptr<FakeServiceDiscovery*> owner, std::function<void(FakeServiceDiscovery&)> onStop)
      : owner_(std::move(owner)), onStop_(std::move(onStop)) {}
  ~FakeHandle() override { stop(); }

  void stop() override {
    if (!onStop_) return;
    if (auto owner = owner_.lock()) onStop_(**owner);
    onStop_ = nullptr;
  }

private:
  std::weak_ptr<FakeServiceDiscovery*> owner_;
  std::function<void(FakeServiceDiscovery&)> onStop_;
};

std::unique_ptr<ServiceDiscovery::Handle> FakeServiceDiscovery::publish(std::string_view serviceType,
                                                                        std::string_view instanceName,
                                                                        std::uint16_t port) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = publications_.size();
    publications_.push_back({std::string(serviceType), std::string(instanceName), port, true});
  }
  return std::make_unique<FakeHandle>(anchor_, [index](FakeServiceDiscovery& self) { self.stopPublication(index); });
}

std::unique_ptr<ServiceDiscovery::Handle> FakeServiceDiscovery::browse(std::string_view serviceType,
                                                                       BrowseCallback results) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = browses_.size();
    browses_.push_back({std::string(serviceType), std::move(results), true});
  }
  return std::make_unique<FakeHandle>(anchor_, [index](FakeServiceDiscovery& self) { self.stopBrowse(index); });
}

std::vector<FakeServiceDiscovery::Publication> FakeServiceDiscovery::publications() const {
  std::lock_guard lock(mutex_);
  return publications_;
}

std::size_t FakeServiceDiscovery::activeBrowseCount(std::string_view serviceType) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& browse : browses_) {
    if (browse.active && (serviceType.empty() || browse.serviceType == serviceType)) ++count;
  }
  return count;
}

std::size_t FakeServiceDiscovery::browseCount() const {
  std::lock_guard lock(mutex_);
  return browses_.size();
}

void FakeServiceDiscovery::deliver(std::string_view serviceType, const std::vector<DiscoveredService>& results) {
  std::vector<BrowseCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& browse : browses_) {
      if (browse.active && browse.serviceType == serviceType) callbacks.push_back(browse.callback);
    }
  }
  for (const auto& callback : callbacks) callback(results);
}

void FakeServiceDiscovery::stopPublication(std::size_t index) {
  std::lock_guard lock(mutex_);
  publications_.at(index).active = false;
}

void FakeServiceDiscovery::stopBrowse(std::size_t index) {
  std::lock_guard lock(mutex_);
  browses_.at(index).active = false;
}

}  // namespace quandrel::platform
