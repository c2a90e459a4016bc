#include "platform/fake/fake_service_discovery.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace quandrel::platform {

// Calls `end(index)` on the fake, if it still exists, as the handle goes.
template <typename Base>
class FakeServiceDiscovery::EndOnDestroy : public Base {
public:
  EndOnDestroy(std::weak_ptr<FakeServiceDiscovery*> owner, std::size_t index, std::function<void(FakeServiceDiscovery&, std::size_t)> end)
      : owner_(std::move(owner)), index_(index), end_(std::move(end)) {}
  ~EndOnDestroy() override {
    if (auto owner = owner_.lock()) end_(**owner, index_);
  }

protected:
  std::weak_ptr<FakeServiceDiscovery*> owner_;
  std::size_t index_;

private:
  std::function<void(FakeServiceDiscovery&, std::size_t)> end_;
};

class FakeServiceDiscovery::FakePublication final : public EndOnDestroy<Publication> {
public:
  FakePublication(std::weak_ptr<FakeServiceDiscovery*> owner, std::size_t index)
      : EndOnDestroy(std::move(owner), index, [](FakeServiceDiscovery& fake, std::size_t i) { fake.stopPublication(i); }) {}

  void updateTxt(std::optional<TxtRecord> txt) override {
    if (auto owner = owner_.lock()) (*owner)->updatePublicationTxt(index_, std::move(txt));
  }
};

class FakeServiceDiscovery::FakeBrowse final : public EndOnDestroy<Browse> {
public:
  FakeBrowse(std::weak_ptr<FakeServiceDiscovery*> owner, std::size_t index)
      : EndOnDestroy(std::move(owner), index, [](FakeServiceDiscovery& fake, std::size_t i) { fake.stopBrowse(i); }) {}
};

class FakeServiceDiscovery::FakeResolution final : public EndOnDestroy<Resolution> {
public:
  FakeResolution(std::weak_ptr<FakeServiceDiscovery*> owner, std::size_t index)
      : EndOnDestroy(std::move(owner), index,
                     [](FakeServiceDiscovery& fake, std::size_t i) { fake.cancelResolution(i); }) {}
};

std::unique_ptr<ServiceDiscovery::Publication> FakeServiceDiscovery::publish(std::string_view serviceType,
                                                                           std::string_view instanceName,
                                                                           std::uint16_t port,
                                                                           std::optional<TxtRecord> txt) {
  std::vector<BrowseCallback> callbacks;
  std::vector<DiscoveredService> seen;
  std::unique_ptr<Publication> handle;
  {
    std::lock_guard lock(mutex_);
    publications_.push_back({.serviceType = std::string(serviceType),
                             .instanceName = std::string(instanceName),
                             .port = port,
                             .active = true,
                             .txt = txt,
                             .txtHistory = {txt}});
    handle = std::make_unique<FakePublication>(anchor_, publications_.size() - 1);
    seen = ownPublications(serviceType);
    const bool echoed = std::any_of(seen.begin(), seen.end(),
                                    [&](const auto& service) { return service.instanceName == instanceName; });
    for (const auto& browse : browses_) {
      if (echoed && browse.active && browse.serviceType == serviceType && browse.callback) {
        callbacks.push_back(browse.callback);
      }
    }
  }
  for (const auto& callback : callbacks) callback(seen);
  return handle;
}

void FakeServiceDiscovery::seeOwnPublications(std::string_view serviceType, std::string_view namePrefix) {
  std::lock_guard lock(mutex_);
  echoes_.push_back({std::string(serviceType), std::string(namePrefix)});
}

std::vector<DiscoveredService> FakeServiceDiscovery::ownPublications(std::string_view serviceType) const {
  std::vector<DiscoveredService> seen;
  for (const auto& publication : publications_) {
    if (!publication.active || publication.serviceType != serviceType) continue;
    const bool echoed = std::any_of(echoes_.begin(), echoes_.end(), [&](const Echo& echo) {
      return echo.serviceType == serviceType && publication.instanceName.starts_with(echo.namePrefix);
    });
    if (!echoed) continue;
    DiscoveredService service;
    service.instanceName = publication.instanceName;
    service.serviceType = publication.serviceType;
    service.domain = "local.";
    service.port = publication.port;
    service.txt = publication.txt;
    seen.push_back(std::move(service));
  }
  return seen;
}

std::unique_ptr<ServiceDiscovery::Browse> FakeServiceDiscovery::browse(std::string_view serviceType,
                                                                     BrowseCallback results,
                                                                     BrowseStateCallback state) {
  std::vector<DiscoveredService> seen;
  BrowseCallback callback;
  std::unique_ptr<Browse> handle;
  {
    std::lock_guard lock(mutex_);
    browses_.push_back({std::string(serviceType), std::move(results), std::move(state), true});
    handle = std::make_unique<FakeBrowse>(anchor_, browses_.size() - 1);
    seen = ownPublications(serviceType);
    if (!seen.empty()) callback = browses_.back().callback;
  }
  if (callback) callback(seen);
  return handle;
}

std::unique_ptr<ServiceDiscovery::Resolution> FakeServiceDiscovery::resolve(const ServiceInstance& instance,
                                                                          ResolveCallback outcome) {
  std::lock_guard lock(mutex_);
  resolutions_.push_back({instance, std::move(outcome), true});
  return std::make_unique<FakeResolution>(anchor_, resolutions_.size() - 1);
}

std::vector<FakeServiceDiscovery::PublicationRecord> FakeServiceDiscovery::publications() const {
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

std::vector<ServiceInstance> FakeServiceDiscovery::pendingResolutions() const {
  std::lock_guard lock(mutex_);
  std::vector<ServiceInstance> pending;
  for (const auto& resolution : resolutions_)
    if (resolution.pending) pending.push_back(resolution.instance);
  return pending;
}

std::size_t FakeServiceDiscovery::completeResolution(const ServiceInstance& instance,
                                                     const std::expected<ResolvedService, PlatformError>& outcome) {
  std::vector<ResolveCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (auto& resolution : resolutions_) {
      if (!resolution.pending || resolution.instance != instance) continue;
      // Reported once: the resolution ends as it reports.
      resolution.pending = false;
      callbacks.push_back(std::move(resolution.callback));
    }
  }
  for (const auto& callback : callbacks)
    if (callback) callback(outcome);
  return callbacks.size();
}

void FakeServiceDiscovery::stopPublication(std::size_t index) {
  std::lock_guard lock(mutex_);
  publications_.at(index).active = false;
}

void FakeServiceDiscovery::updatePublicationTxt(std::size_t index, std::optional<TxtRecord> txt) {
  std::lock_guard lock(mutex_);
  PublicationRecord& publication = publications_.at(index);
  if (!publication.active) return;
  publication.txtHistory.push_back(txt);
  publication.txt = std::move(txt);
}

void FakeServiceDiscovery::stopBrowse(std::size_t index) {
  std::lock_guard lock(mutex_);
  browses_.at(index).active = false;
}

void FakeServiceDiscovery::cancelResolution(std::size_t index) {
  std::lock_guard lock(mutex_);
  resolutions_.at(index).pending = false;
  resolutions_.at(index).callback = nullptr;
}

}  // namespace quandrel::platform
