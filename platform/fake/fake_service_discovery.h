#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_discovery.h"

namespace quandrel::platform {

// A ServiceDiscovery that records what is advertised, browsed and resolved; a
// test plays browse results with `deliver`, browse states with
// `deliverState` and resolution outcomes with `completeResolution`. Used bare,
// callbacks run on the calling thread (the backend's thread); through
// FakePlatform they are posted to the service's executor.
class FakeServiceDiscovery final : public ServiceDiscovery {
public:
  struct PublicationRecord {
    std::string serviceType;
    std::string instanceName;
    std::uint16_t port = 0;
    bool active = true;
    // The TXT record advertised now (the last one while active).
    std::optional<TxtRecord> txt;
    // Every TXT record this publication advertised, in order: the one it was
    // published with, then each `updateTxt` made while it was active.
    std::vector<std::optional<TxtRecord>> txtHistory;
  };

  using ServiceDiscovery::publish;
  std::unique_ptr<Publication> publish(std::string_view serviceType, std::string_view instanceName,
                                       std::uint16_t port, std::optional<TxtRecord> txt) override;
  std::unique_ptr<Browse> browse(std::string_view serviceType, BrowseCallback results,
                                 BrowseStateCallback state = nullptr) override;
  std::unique_ptr<Resolution> resolve(const ServiceInstance& instance, ResolveCallback outcome) override;

  // Every publication ever made, in order, with whether it is still active.
  std::vector<PublicationRecord> publications() const;
  // Browses of `serviceType` (all types when empty) still active.
  std::size_t activeBrowseCount(std::string_view serviceType = {}) const;
  std::size_t browseCount() const;
  // Calls every active browse of `serviceType` with `results`.
  void deliver(std::string_view serviceType, const std::vector<DiscoveredService>& results);
  // Calls the state callback of every active browse of `serviceType` that
  // has one. A browse told `cancelled` stays counted as active: only
  // destroying its handle ends it.
  void deliverState(std::string_view serviceType, BrowseState state, bool accessDenied = false);

  // From now on, every active browse of `serviceType` also sees the active
  // publications of that type whose name begins with `namePrefix`, whenever
  // one of them starts or such a browse starts: a machine that finds its own
  // advertisement on the network.
  void seeOwnPublications(std::string_view serviceType, std::string_view namePrefix);

  // The instances of the resolutions still waiting for their outcome, in the
  // order they were asked for.
  std::vector<ServiceInstance> pendingResolutions() const;
  // Reports `outcome` to every pending resolution of `instance` (each then
  // ends); returns how many there were.
  std::size_t completeResolution(const ServiceInstance& instance,
                                 const std::expected<ResolvedService, PlatformError>& outcome);

private:
  struct BrowseRecord {
    std::string serviceType;
    BrowseCallback callback;
    BrowseStateCallback stateCallback;
    bool active = true;
  };
  struct ResolutionRecord {
    ServiceInstance instance;
    ResolveCallback callback;
    bool pending = true;
  };
  template <typename Base>
  class EndOnDestroy;
  class FakePublication;
  class FakeBrowse;
  class FakeResolution;

  void stopPublication(std::size_t index);
  void updatePublicationTxt(std::size_t index, std::optional<TxtRecord> txt);
  void stopBrowse(std::size_t index);
  void cancelResolution(std::size_t index);
  // The echoed publications of `serviceType` (under the lock).
  std::vector<DiscoveredService> ownPublications(std::string_view serviceType) const;

  struct Echo {
    std::string serviceType;
    std::string namePrefix;
  };

  mutable std::mutex mutex_;
  std::vector<PublicationRecord> publications_;
  std::vector<BrowseRecord> browses_;
  std::vector<ResolutionRecord> resolutions_;
  std::vector<Echo> echoes_;
  // Handles may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeServiceDiscovery*> anchor_ = std::make_shared<FakeServiceDiscovery*>(this);
};

}  // namespace quandrel::platform
