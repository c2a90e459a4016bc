#pragma once

#include <memory>

#include "engine/remoteapps/remote_app_lane.h"
#include "engine/remoteview/remote_view_coordinator.h"

namespace quandrel {

// The remote view coordinator's view lane as application sharing's lane:
// the hooks become its application hooks, sends go out on its transport.
// Holds the coordinator weakly: once it is gone, sends report failure.
class RemoteViewAppLane final : public RemoteAppLane {
public:
  explicit RemoteViewAppLane(std::weak_ptr<RemoteViewCoordinator> view) : view_(std::move(view)) {}

  void install(Hooks hooks) override;
  void send(WireMessage message, const Uuid& peer, std::function<void(bool sent)> completion) override;
  void sendFrame(Bytes record, const Uuid& peer, std::function<void(bool sent)> completion) override;
  void sendInput(WireMessage message, const Uuid& peer) override;

private:
  std::weak_ptr<RemoteViewCoordinator> view_;
};

}  // namespace quandrel
