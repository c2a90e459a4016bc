#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace_feature.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/transport/connection_card.h"
#include "engine/transport/pairing_role.h"

namespace quandrel {

// Pairing as the workspace sees it: the pairing service's reports mirrored
// into the published `pairing` slice; the acceptance of an authenticated
// card as a trusted peer with its first preferences; the pairing entry
// points; the peer records (forgetting a peer, a typed address); and the
// name this device announces.
//
// Peers and preferences change in copies that are saved first; a copy is
// adopted only when every file it touches was written, and what was written
// is put back when a later file fails, so memory and files agree after
// every operation.
class PairingFeature final : public WorkspaceFeature {
public:
  static constexpr std::string_view kInitialPairingName = "Mac";

  using AuthenticationHandler =
      std::function<void(const ConnectionCard& card, PairingCoordinator::AuthenticatedReply reply)>;

  PairingFeature(WorkspaceContext& context, std::shared_ptr<PairingCoordinator> pairing, std::uint16_t pairingPort);

  // Local network access as the pairing service's browse found it.
  std::function<void(std::optional<bool> access)> onNetworkAccess;

  // The pairing service's authentication callback: accepts the card while
  // this feature lives and calls the reply exactly once, with false when it
  // is gone.
  AuthenticationHandler authenticationHandler();
  // Stores the device of an authenticated card as a trusted peer with the
  // initial preferences of the role of the pairing window opened last (or
  // refreshes a peer paired before); true when stored. A refusal leaves
  // peers, preferences and both files as they were and says why in `error`.
  bool acceptPairing(const ConnectionCard& card);
  // The role the add-device sheet offers.
  void setPairingRole(PairingRole role);
  // Opens a pairing window offering the chosen role.
  void beginPairing();
  // Closes the pairing window and cancels the exchange.
  void endPairing();
  // Cancels an outgoing attempt.
  void cancelPairingRequest();
  // Pairs with the device at a typed address: only a private or link-local
  // IPv4 address, trimmed, used in its canonical form.
  void pair(std::string_view address, std::string pin);
  // Pairs with a nearby device: at its address, or through its service when
  // the browse has not resolved it.
  void pair(const PairingCoordinator::NearbyMac& mac, std::string pin);
  // Removes a paired device from the peer and preference files (both or
  // neither) and from every lane's trust.
  void forget(const TrustedPeer& peer);
  // Stores a typed address as the peer's only host and hands it to the lanes.
  void updateAddress(const TrustedPeer& peer, std::string_view host);
  // Renames this device (saved first); the pairing service and the
  // connected peers hear the new name.
  void renameLocal(std::string_view name);

  void prepare() override;
  void listening() override;
  void runtimeStarted() override { pairing_->start(); }
  void stopped() override { pairing_->stop(); }

private:
  void nearbyChanged(const std::vector<PairingCoordinator::NearbyMac>& nearby);
  void pinChanged(const std::optional<std::string>& pin);
  void statusChanged(PairingStatus status);
  void busyChanged(bool busy);
  void completed(const Uuid& peer);
  void networkAccessChanged(std::optional<bool> access);
  bool storeAcceptedCard(const ConnectionCard& card);
  DevicePlacement firstFreeCell() const;

  std::shared_ptr<PairingCoordinator> pairing_;
  std::uint16_t pairingPort_;
  // The role of the pairing window opened last.
  PairingRole activeRole_ = PairingRole::equal;
};

}  // namespace quandrel
