#include "engine/transport/coordinator_lane.h"

#include <string>
#include <utility>

namespace quandrel {

PeerTransport::Options CoordinatorLane::options(const Settings& settings) {
  PeerTransport::Options lane;
  lane.kind = settings.kind;
  lane.loopbackOnly = settings.loopbackOnly;
  lane.listenPort = settings.listenPort;
  lane.discover = !settings.loopbackOnly;
  lane.serviceType = std::string(settings.serviceType);
  lane.reconnectAutomatically = true;
  lane.priority = settings.priority;
  return lane;
}

std::shared_ptr<PeerTransport> CoordinatorLane::make(std::shared_ptr<const DeviceIdentity> identity,
                                                     const Settings& settings, PeerTransport::Services services) {
  return PeerTransport::make(std::move(identity), options(settings), std::move(services));
}

}  // namespace quandrel
