#include "app/control_channel.h"

namespace quandrel {

void ControlChannel::send(const Uuid& peer, WireMessage message, std::function<void(bool)> sent) {
  lane_->send(std::move(message), peer, std::move(sent));
}

void ControlChannel::sendWhileCurrent(const Uuid& peer, const Uuid& epoch, WireMessage message) {
  if (isCurrent(peer, epoch)) send(peer, std::move(message));
}

std::optional<Uuid> ControlChannel::epoch(const Uuid& peer) const {
  auto found = epochs_.find(peer);
  if (found == epochs_.end()) return std::nullopt;
  return found->second;
}

bool ControlChannel::isCurrent(const Uuid& peer, const Uuid& epoch) const {
  auto found = epochs_.find(peer);
  return found != epochs_.end() && found->second == epoch;
}

}  // namespace quandrel
