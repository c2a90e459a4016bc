// The viewing machine's keyboard focus of watched windows and the input the
// person makes in them, forwarded to the sharing peer.

#include "engine/remoteapps/remote_application_coordinator.h"

namespace quandrel {

void RemoteApplicationCoordinator::focus(std::uint32_t, const Uuid&) {}

void RemoteApplicationCoordinator::blur(std::optional<std::uint32_t>, std::optional<Uuid>) {}

void RemoteApplicationCoordinator::input(const InputPacket&, std::uint32_t, const Uuid&,
                                         const std::optional<std::string>&) {}

void RemoteApplicationCoordinator::keyboardLayout(const std::optional<std::string>&, std::set<Uuid>) {}

void RemoteApplicationCoordinator::setPasteSharingPeers(std::set<Uuid>) {}

void RemoteApplicationCoordinator::yieldIncomingInput(std::function<void()> completion) {
  if (completion) completion();
}

}  // namespace quandrel
