#include "platform/fake/fake_service_discovery.h"

#include <functional>
#include <utility>

namespace quandrel::platform {

class FakeServiceDiscovery::PublicationHandle final : public ServiceDiscovery::Handle {
public:
  PublicationHandle(std::weak_ptr<FakeServiceDiscovery*> owner, std::size_t index)
      : owner_(std::move(owner)), index_(index) {}
  ~PublicationHandle() override { stop(); }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    if (auto owner = owner_.lock()) (*owner)->stopPublication(index_);
  }

  void updateTxt(std::optional<TxtRecord> txt) override {
    if (stopped_) return;
    if (auto owner = owner_.lock()) (*owner)->updatePublicationTxt(index_, std::move(txt));
  }

private:
  std::weak_ptr<FakeServiceDiscovery*> owner_;
  std::size_t index_;
  bool stopped_ = false;
};

class FakeServiceDiscovery::BrowseHandle final : public ServiceDiscovery::Handle {
public:
  BrowseHandle(std::weak_ptr<FakeServiceDiscovery*> owner, std::size_t index)
      : owner_(std::move(owner)), index_(index) {}
  ~BrowseHandle() override { stop(); }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    if (auto owner = owner_.lock()) (*owner)->stopBrowse(index_);
  }

  void updateTxt(std::optional<TxtRecord>) override {}

private:
  std::weak_ptr<FakeServiceDiscovery*> owner_;
  std::size_t index_;
  bool stopped_ = false;
};

std::unique_ptr<ServiceDiscovery::Handle> FakeServiceDiscovery::publish(std::string_view serviceType,
                                                                        std::string_view instanceName,
                                                                        std::uint16_t port,
                                                                        std::optional<TxtRecord> txt) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = publications_.size();
    publications_.push_back({.serviceType = std::string(serviceType),
                             .instanceName = std::string(instanceName),
                             .port = port,
                             .active = true,
                             .txt = txt,
                             .txtHistory = {txt}});
  }
  return std::make_unique<PublicationHandle>(anchor_, index);
}

std::unique_ptr<ServiceDiscovery::Handle> FakeServiceDiscovery::browse(std::string_view serviceType,
                                                                       BrowseCallback results,
                                                                       BrowseStateCallback state) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = browses_.size();
    browses_.push_back({std::string(serviceType), std::move(results), std::move(state), true});
  }
  return std::make_unique<BrowseHandle>(anchor_, index);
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
      if (browse.active && browse.serviceType == serviceType && browse.callback) callbacks.push_back(browse.callback);
    }
  }
  for (const auto& callback : callbacks) callback(results);
}

void FakeServiceDiscovery::deliverState(std::string_view serviceType, BrowseState state, bool accessDenied) {
  std::vector<BrowseStateCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& browse : browses_) {
      if (browse.active && browse.serviceType == serviceType && browse.stateCallback) {
        callbacks.push_back(browse.stateCallback);
      }
    }
  }
  for (const auto& callback : callbacks) callback(state, accessDenied);
}

void FakeServiceDiscovery::stopPublication(std::size_t index) {
  std::lock_guard lock(mutex_);
  publications_.at(index).active = false;
}

void FakeServiceDiscovery::updatePublicationTxt(std::size_t index, std::optional<TxtRecord> txt) {
  std::lock_guard lock(mutex_);
  Publication& publication = publications_.at(index);
  if (!publication.active) return;
  publication.txtHistory.push_back(txt);
  publication.txt = std::move(txt);
}

void FakeServiceDiscovery::stopBrowse(std::size_t index) {
  std::lock_guard lock(mutex_);
  browses_.at(index).active = false;
}

}  // namespace quandrel::platform
