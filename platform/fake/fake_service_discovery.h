#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service_discovery.h"

namespace quandrel::platform {

// A ServiceDiscovery that records what is advertised and browsed; a test plays
// browse results with `deliver`, on the calling thread (the backend's thread).
class FakeServiceDiscovery final : public ServiceDiscovery {
public:
  struct Publication {
    std::string serviceType;
    std::string instanceName;
    std::uint16_t port = 0;
    bool active = true;
  };

  std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName,
                                  std::uint16_t port) override;
  std::unique_ptr<Handle> browse(std::string_view serviceType, BrowseCallback results) override;

  // Every publication ever made, in order, with whether it is still active.
  std::vector<Publication> publications() const;
  // Browses of `serviceType` (all types when empty) still active.
  std::size_t activeBrowseCount(std::string_view serviceType = {}) const;
  std::size_t browseCount() const;
  // Calls every active browse of `serviceType` with `results`.
  void deliver(std::string_view serviceType, const std::vector<DiscoveredService>& results);

private:
  struct Browse {
    std::string serviceType;
    BrowseCallback callback;
    bool active = true;
  };
  class FakeHandle;

  void stopPublication(std::size_t index);
  void stopBrowse(std::size_t index);

  mutable std::mutex mutex_;
  std::vector<Publication> publications_;
  std::vector<Browse> browses_;
  // Handles may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeServiceDiscovery*> anchor_ = std::make_shared<FakeServiceDiscovery*>(this);
};

}  // namespace quandrel::platform
