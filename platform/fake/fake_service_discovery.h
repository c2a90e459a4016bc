#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_discovery.h"

namespace quandrel::platform {

// A ServiceDiscovery that records what is advertised and browsed; a test plays
// browse results with `deliver` and browse states with `deliverState`, on the
// calling thread (the backend's thread).
class FakeServiceDiscovery final : public ServiceDiscovery {
public:
  struct Publication {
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
  std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName, std::uint16_t port,
                                  std::optional<TxtRecord> txt) override;
  std::unique_ptr<Handle> browse(std::string_view serviceType, BrowseCallback results,
                                 BrowseStateCallback state = nullptr) override;

  // Every publication ever made, in order, with whether it is still active.
  std::vector<Publication> publications() const;
  // Browses of `serviceType` (all types when empty) still active.
  std::size_t activeBrowseCount(std::string_view serviceType = {}) const;
  std::size_t browseCount() const;
  // Calls every active browse of `serviceType` with `results`.
  void deliver(std::string_view serviceType, const std::vector<DiscoveredService>& results);
  // Calls the state callback of every active browse of `serviceType` that
  // has one. A browse told `cancelled` stays counted as active: only its
  // handle's `stop` ends it.
  void deliverState(std::string_view serviceType, BrowseState state, bool accessDenied = false);

private:
  struct Browse {
    std::string serviceType;
    BrowseCallback callback;
    BrowseStateCallback stateCallback;
    bool active = true;
  };
  class PublicationHandle;
  class BrowseHandle;

  void stopPublication(std::size_t index);
  void updatePublicationTxt(std::size_t index, std::optional<TxtRecord> txt);
  void stopBrowse(std::size_t index);

  mutable std::mutex mutex_;
  std::vector<Publication> publications_;
  std::vector<Browse> browses_;
  // Handles may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeServiceDiscovery*> anchor_ = std::make_shared<FakeServiceDiscovery*>(this);
};

}  // namespace quandrel::platform
